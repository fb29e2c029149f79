// The C++ calls the Python module makes, on the sample object file, one call per
// iteration: bench/python_bench.py takes the module's overhead over these.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <vector>

#include "Translate.hpp"
#include "Views.hpp"

namespace {

const std::vector<std::uint8_t>& Sample()
{
    static const std::vector<std::uint8_t> bytes = [] {
        std::ifstream f(SAMPLE_ZEB, std::ios::binary);
        return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(f), {});
    }();
    return bytes;
}

void Translate(benchmark::State& state)
{
    yavu::Translator t;
    for (auto _ : state) {
        yavu::Result r = t.Translate(Sample());
        if (!r)
            state.SkipWithError("the sample does not translate");
        benchmark::DoNotOptimize(r);
    }
}

void Check(benchmark::State& state)
{
    yavu::inspect::Inspector inspector;
    for (auto _ : state) {
        yavu::inspect::Report r = inspector.Check(Sample());
        benchmark::DoNotOptimize(r);
    }
}

// What inspect() makes before Python parses the document.
void Json(benchmark::State& state)
{
    yavu::inspect::Inspector inspector;
    for (auto _ : state) {
        yavu::dump::Out out;
        yavu::dump::Json(out, inspector.Describe("sample.ZEB", Sample()));
        benchmark::DoNotOptimize(out.text().data());
    }
}

}  // namespace

BENCHMARK(Translate);
BENCHMARK(Check);
BENCHMARK(Json);
BENCHMARK_MAIN();

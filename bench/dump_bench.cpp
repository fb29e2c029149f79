// zeqdump's cost in-process on its two speed cases, the largest valid image and a 1 MiB
// image of one-byte instructions: each view with the description it is made from, and
// beside them a copy of the text output (bytes per second count output bytes). Then what
// a VM pays to check the largest image with yavu::inspect before it loads it, beside the
// translation of the object file it was made from, which it should cost at most twice.
// --write-inputs DIR writes the two images for whole-process comparisons
// (bench/dump_compare.py).
#include <benchmark/benchmark.h>

#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <vector>

#include "ImageFormat.hpp"
#include "Instr.hpp"
#include "Translate.hpp"
#include "Inspect.hpp"
#include "Views.hpp"
#include "Zeb.hpp"
#include "Inputs.hpp"

using namespace yavu;

namespace {

using bench::Bytes;

// A 1 MiB image file of one-byte instructions under one procedure.
Bytes OneByte()
{
    const std::uint32_t size = 1 << 20;
    Bytes f(size, 0);
    std::uint8_t* img = f.data() + zeq::kFileHeader;
    const std::uint32_t imgLen = size - zeq::kFileHeader, pt = imgLen - zeq::kEntry.width;
    format::Put(img, zeq::kProcTab, pt);
    std::memset(img + zeq::CodeStart(0), 80, pt - zeq::CodeStart(0));
    format::Put(img + pt, zeq::kEntry, zeq::CodeStart(0) - std::uint64_t{pt});
    zeq::Seal(f.data(), imgLen);
    return f;
}

const Bytes& Input(int which)
{
    static const Bytes largest = bench::Largest(), oneByte = OneByte();
    return which == 0 ? largest : oneByte;
}

// The bytes a view writes for the input.
template <typename View>
std::size_t OutputSize(int which, View view)
{
    dump::Out o;
    view(o, Input(which));
    return o.size();
}

// A view written as zeqdump writes it: into one buffer that goes to a descriptor in
// blocks, here /dev/null.
template <typename View>
void Run(benchmark::State& state, int which, View view)
{
    static const int devnull = open("/dev/null", O_WRONLY);
    const std::size_t size = OutputSize(which, view);
    dump::Out o(devnull);
    o.Reserve(1 << 20);
    for (auto _ : state) {
        view(o, Input(which));
        o.Flush();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(size));
    state.counters["output"] = static_cast<double>(size);
}

inspect::Inspector inspector;  // zeqdump's one, made once

void Text(benchmark::State& state, int which)
{
    Run(state, which, [](dump::Out& o, const Bytes& f) { dump::Text(o, inspector.Describe("f", f), {}); });
}

void Json(benchmark::State& state, int which)
{
    Run(state, which, [](dump::Out& o, const Bytes& f) { dump::Json(o, inspector.Describe("f", f)); });
}

void Findings(benchmark::State& state, int which)
{
    Run(state, which, [](dump::Out& o, const Bytes& f) { dump::FindingLines(o, inspector.Describe("f", f, {false, false})); });
}

// The floor: copying the text output that Text makes.
void CopyOutput(benchmark::State& state, int which)
{
    dump::Out o;
    dump::Text(o, inspector.Describe("f", Input(which)), {});
    std::string text(o.text()), to(text.size(), '\0');
    for (auto _ : state) {
        std::memcpy(to.data(), text.data(), text.size());
        benchmark::DoNotOptimize(to.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

// A VM's check of the largest valid image, and the translation it is measured against;
// bytes per second count the image's bytes in both.
void Check(benchmark::State& state)
{
    const Bytes& image = Input(0);
    for (auto _ : state) {
        inspect::Report r = inspector.Check(image);
        if (!r)
            state.SkipWithError("the largest image does not check");
        benchmark::DoNotOptimize(r);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(image.size()));
}

void TranslateObject(benchmark::State& state)
{
    static const Bytes object = bench::LargestObject();
    Translator t;
    for (auto _ : state) {
        Result r = t.Translate(object);
        benchmark::DoNotOptimize(r);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(Input(0).size()));
}

}  // namespace

BENCHMARK(Check);
BENCHMARK(TranslateObject);
BENCHMARK_CAPTURE(Text, largest, 0);
BENCHMARK_CAPTURE(Json, largest, 0);
BENCHMARK_CAPTURE(Findings, largest, 0);
BENCHMARK_CAPTURE(CopyOutput, largest, 0);
BENCHMARK_CAPTURE(Text, one_byte_1mib, 1);
BENCHMARK_CAPTURE(Json, one_byte_1mib, 1);
BENCHMARK_CAPTURE(Findings, one_byte_1mib, 1);
BENCHMARK_CAPTURE(CopyOutput, one_byte_1mib, 1);

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--write-inputs") == 0) {
        for (int which : {0, 1}) {
            std::ofstream out(std::string(argv[2]) + (which == 0 ? "/largest.ZEQ" : "/onebyte.ZEQ"), std::ios::binary);
            const Bytes& f = Input(which);
            out.write(reinterpret_cast<const char*>(f.data()), static_cast<std::streamsize>(f.size()));
            if (!out)
                return 1;
        }
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

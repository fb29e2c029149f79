// The text form in-process on a 64 KiB image, the largest valid one: zeqasm's assembly of
// its text (bytes per second count the text's bytes), with a held Assembler and with a new
// one each time, and zeqdump --asm's writing of the text (bytes per second count the text
// written). --write-inputs DIR writes the image and its text for whole-process figures
// (bench/text_faults.py).
#include <benchmark/benchmark.h>

#include <cstring>
#include <fstream>
#include <string>

#include "Inputs.hpp"
#include "Text.hpp"

using namespace yavu;

namespace {

const bench::Bytes& Image()
{
    static const bench::Bytes image = bench::Largest();
    return image;
}

const std::string& Source()
{
    static const std::string text = *Disassemble(Image(), TextKind::kImage);
    return text;
}

void Check(benchmark::State& state, const Assembly& a)
{
    if (!a || a.bytes != Image())
        state.SkipWithError("the text does not assemble to its image");
}

void AssembleHeld(benchmark::State& state)
{
    Assembler a;
    Check(state, a.Assemble(Source()));
    for (auto _ : state) {
        Assembly r = a.Assemble(Source());
        benchmark::DoNotOptimize(r);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(Source().size()));
}

// What zeqasm pays: the working state made and freed with the text's assembly.
void AssembleFresh(benchmark::State& state)
{
    for (auto _ : state) {
        Assembler a;
        Assembly r = a.Assemble(Source());
        benchmark::DoNotOptimize(r);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(Source().size()));
}

void DisassembleHeld(benchmark::State& state)
{
    Disassembler d;
    for (auto _ : state) {
        std::optional<std::string> t = d.Disassemble(Image(), TextKind::kImage);
        benchmark::DoNotOptimize(t);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(Source().size()));
}

}  // namespace

BENCHMARK(AssembleHeld);
BENCHMARK(AssembleFresh);
BENCHMARK(DisassembleHeld);

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--write-inputs") == 0) {
        std::ofstream image(std::string(argv[2]) + "/largest.ZEQ", std::ios::binary);
        image.write(reinterpret_cast<const char*>(Image().data()), static_cast<std::streamsize>(Image().size()));
        std::ofstream text(std::string(argv[2]) + "/largest.zs", std::ios::binary);
        text << Source();
        return image && text ? 0 : 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// Translation throughput in-process, in bytes of object code per second, beside a plain
// copy of the same bytes and the serial decode of their instruction lengths. bench/ab.py
// compares two builds of it.
#include <benchmark/benchmark.h>

#include <cstring>
#include <fstream>
#include <random>
#include <string>

#include "Instr.hpp"
#include "Translate.hpp"
#include "Zeb.hpp"

using namespace yavu;

namespace {

enum class Mix { Mixed, Widened, JumpTables };

// Code of about codeBytes bytes whose image stays within the 65536-byte file. Procedure
// entries are at most 32768 bytes below their table words, so a run reaches about 32 KiB.
Zeb::Module Build(Mix mix, std::uint32_t codeBytes)
{
    std::mt19937 rng(42);
    auto pick = [&rng](std::uint32_t n) { return std::uniform_int_distribution<std::uint32_t>(0, n - 1)(rng); };
    Zeb::Code c;
    std::uint32_t out = 0;
    // Room for the code behind the header, with slack for eight procedure entries.
    const std::uint32_t outLimit = yavu::zeq::kMaxImage - yavu::zeq::kMinCode - 8 * yavu::zeq::kEntry.width - 16;
    std::vector<std::uint32_t> starts;
    while (true) {
        std::uint32_t at = c.Here();
        std::uint32_t in = 0, grow = 0;
        std::uint32_t kind = mix == Mix::Mixed ? pick(10) : mix == Mix::Widened ? 6 + pick(4) : 100;
        if (kind == 100 && pick(8) != 0)
            kind = pick(6);
        switch (kind) {
        case 0: case 1: case 2: in = 1; grow = 1; break;
        case 3: case 4: in = 2; grow = 2; break;
        case 5: in = 3; grow = 3; break;
        case 6: in = 3; grow = 9; break;  // 142
        case 7: in = 5; grow = 9; break;  // 143
        case 8: case 9: in = 3; grow = 9; break;  // 207, 224
        default: in = 7 + 2 * 64; grow = 25 + 8 * 64; break;  // 205, 64 cells
        }
        if (at + in > codeBytes || out + grow > outLimit)
            break;
        out += grow;
        starts.push_back(at);
        // Most jumps stay near, as loops and conditionals do; one in ten goes anywhere.
        auto target = [&] {
            auto n = static_cast<std::uint32_t>(starts.size());
            return starts[pick(10) == 0 || n < 64 ? pick(n) : n - 1 - pick(64)];
        };
        switch (kind) {
        case 0: c.Op(166); break;
        case 1: c.Op(0); break;
        case 2: c.Op(171); break;
        case 3: c.Op(141, {7}); break;
        case 4: c.Op(45, {1}); break;
        case 5: c.Op(11, {1, 2}); break;
        case 6: c.Imm16(static_cast<std::uint16_t>(pick(65536))); break;
        case 7: c.Imm32(static_cast<std::int32_t>(rng())); break;
        case 8: c.Jump(207, target()); break;
        case 9: c.Jump(224, target()); break;
        default: {
            std::vector<std::uint32_t> cells(64);
            for (auto& t : cells)
                t = target();
            c.JumpTab(0, target(), cells);
            break;
        }
        }
    }
    Zeb::Module m;
    m.code = c.bytes;
    m.name = "bench";
    // Eight procedures spread over the code.
    for (std::uint32_t j = 0; j < 8; ++j)
        m.procs.push_back(starts[starts.size() * j / 8]);
    return m;
}

// A translator with the module's object file loaded into its input buffer.
yavu::Translator& Loaded(const Zeb::Module& m, std::uint32_t& got)
{
    static yavu::Translator t;
    std::vector<std::uint8_t> f = m.Build();
    std::memcpy(t.Input().data(), f.data(), f.size());
    got = static_cast<std::uint32_t>(f.size());
    return t;
}

void Translate(benchmark::State& state, Mix mix, std::uint32_t codeBytes)
{
    Zeb::Module m = Build(mix, codeBytes);
    std::uint32_t got = 0;
    yavu::Translator& t = Loaded(m, got);
    yavu::Result r = t.TranslateInput(got);
    if (!r) {
        state.SkipWithError(r.message());
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(t.TranslateInput(got));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * t.Found().codeEnd);
    state.counters["code"] = t.Found().codeEnd;
    state.counters["file"] = static_cast<double>(r.file.size());
}

void Copy(benchmark::State& state, Mix mix, std::uint32_t codeBytes)
{
    Zeb::Module m = Build(mix, codeBytes);
    static std::uint8_t to[65536];
    for (auto _ : state) {
        std::memcpy(to, m.code.data(), m.code.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(m.code.size()));
}

// The floor of a translation that finds where each instruction starts by walking the code
// one instruction after the other: the serial chain from an opcode to its length to the next
// opcode, the next opcode taken out of the word already read as the layout takes it, and
// nothing else. The layout walks two such chains at once.
void Decode(benchmark::State& state, Mix mix, std::uint32_t codeBytes)
{
    Zeb::Module m = Build(mix, codeBytes);
    std::vector<std::uint8_t> code = m.code;
    code.resize(code.size() + 8, 0);
    std::uint32_t n = 0;
    for (auto _ : state) {
        n = 0;
        std::uint32_t op = code[0];
        for (std::uint32_t p = 0; p < m.code.size(); ++n) {
            std::uint64_t word = le::Get64(code.data() + p);
            std::uint32_t sz = instr::kOps[op].in;
            if (sz == 0) [[unlikely]]
                sz = instr::Lens16(code.data() + p).in;
            p += sz;
            op = sz < sizeof word ? static_cast<std::uint8_t>(word >> (8 * sz)) : code[std::min<std::size_t>(p, m.code.size())];
        }
        benchmark::DoNotOptimize(n);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(m.code.size()));
    state.counters["instructions"] = n;
}

constexpr std::uint32_t kLargest = 32750;

}  // namespace

BENCHMARK_CAPTURE(Translate, mixed_largest, Mix::Mixed, kLargest);
BENCHMARK_CAPTURE(Copy, mixed_largest, Mix::Mixed, kLargest);
BENCHMARK_CAPTURE(Decode, mixed_largest, Mix::Mixed, kLargest);
BENCHMARK_CAPTURE(Translate, widened, Mix::Widened, kLargest);
BENCHMARK_CAPTURE(Copy, widened, Mix::Widened, kLargest);
BENCHMARK_CAPTURE(Translate, jump_tables, Mix::JumpTables, kLargest);
BENCHMARK_CAPTURE(Copy, jump_tables, Mix::JumpTables, kLargest);
BENCHMARK_CAPTURE(Translate, mixed_1k, Mix::Mixed, 1024);
BENCHMARK_CAPTURE(Translate, mixed_2k, Mix::Mixed, 2048);
BENCHMARK_CAPTURE(Translate, mixed_4k, Mix::Mixed, 4096);
BENCHMARK_CAPTURE(Translate, mixed_8k, Mix::Mixed, 8192);
BENCHMARK_CAPTURE(Translate, mixed_16k, Mix::Mixed, 16384);
BENCHMARK_CAPTURE(Translate, mixed_32k, Mix::Mixed, kLargest);

// --write-inputs DIR writes the three largest object files, for the whole-process
// comparison (bench/compare), instead of running the benchmarks.
int main(int argc, char** argv)
{
    if (argc == 3 && std::string(argv[1]) == "--write-inputs") {
        const std::pair<const char*, Mix> files[] = {
            {"mixed.ZEB", Mix::Mixed}, {"widened.ZEB", Mix::Widened}, {"jump_tables.ZEB", Mix::JumpTables}};
        for (const auto& [name, mix] : files) {
            std::vector<std::uint8_t> f = Build(mix, kLargest).Build();
            std::ofstream(std::string(argv[2]) + "/" + name, std::ios::binary)
                .write(reinterpret_cast<const char*>(f.data()), static_cast<std::streamsize>(f.size()));
        }
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

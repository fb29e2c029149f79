// Translation throughput in-process, in bytes of object code per second, beside a plain
// copy of the same bytes and the one-chain serial walk over their instruction lengths; and, with
// --cold, the first translation in a fresh process. bench/ab.py compares two builds of it.
//
// Varied/ rotates through kSeeds different inputs of each kind, as a build that translates
// many modules does: the processor cannot learn one input's sequence of forms, so these are
// the headline figures. Repeated/ translates one input again and again. Each call loads its
// object file into the translator's input first, as hoister's read does.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include "ImageFormat.hpp"
#include "Instr.hpp"
#include "Translate.hpp"
#include "Zeb.hpp"

using namespace yavu;

namespace {

enum class Mix { Mixed, Widened, JumpTables };

// Code of about codeBytes bytes whose image stays within the 65536-byte file. Procedure
// entries are at most 32768 bytes below their table words, so a run reaches about 32 KiB.
Zeb::Module Build(Mix mix, std::uint32_t codeBytes, std::uint32_t seed = 42)
{
    std::mt19937 rng(seed);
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

constexpr std::uint32_t kSeeds = 32;

// The object files of one kind: the repeated input alone, or kSeeds varied ones.
std::vector<std::vector<std::uint8_t>> Files(Mix mix, std::uint32_t codeBytes, bool varied)
{
    std::vector<std::vector<std::uint8_t>> f;
    for (std::uint32_t k = 0; k < (varied ? kSeeds : 1); ++k)
        f.push_back(Build(mix, codeBytes, varied ? 1000 + k : 42).Build());
    return f;
}

yavu::Result Load(yavu::Translator& t, const std::vector<std::uint8_t>& f)
{
    std::memcpy(t.Input().data(), f.data(), f.size());
    return t.TranslateInput(static_cast<std::uint32_t>(f.size()));
}

void Translate(benchmark::State& state, Mix mix, std::uint32_t codeBytes, bool varied)
{
    static yavu::Translator t;
    std::vector<std::vector<std::uint8_t>> files = Files(mix, codeBytes, varied);
    std::int64_t code = 0, size = 0;
    for (const auto& f : files) {
        yavu::Result r = Load(t, f);
        if (!r) {
            state.SkipWithError(r.message());
            return;
        }
        code += t.Found().codeEnd;
        size += static_cast<std::int64_t>(r.file.size());
    }
    std::size_t k = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Load(t, files[k]));
        benchmark::ClobberMemory();
        k = k + 1 == files.size() ? 0 : k + 1;
    }
    auto n = static_cast<std::int64_t>(files.size());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * code / n);
    state.counters["code"] = static_cast<double>(code / n);
    state.counters["file"] = static_cast<double>(size / n);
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

// The limit of a translation that finds where each instruction starts by walking the code
// one instruction after the other: one serial chain from an opcode to its length to the next
// opcode, the next opcode taken out of the word already read as the layout takes it, and
// nothing else. The layout walks two such chains at once, and records what it finds.
void Serial(benchmark::State& state, Mix mix, std::uint32_t codeBytes)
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

// The checksum's sum over the largest image, by each way of summing.
void Sum(benchmark::State& state, std::uint32_t (*sum)(const std::uint8_t*, std::uint32_t))
{
    std::vector<std::uint8_t> img(zeq::kMaxImage);
    std::mt19937 rng(5);
    for (auto& b : img)
        b = static_cast<std::uint8_t>(rng());
    for (auto _ : state)
        benchmark::DoNotOptimize(sum(img.data(), zeq::kMaxImage));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(img.size()));
}

constexpr std::uint32_t kLargest = 32750;


// Varied/ and Repeated/ name the same kinds of input.
#define YAVU_TRANSLATE(kind, mix, bytes)                                   \
    BENCHMARK_CAPTURE(Translate, kind, mix, bytes, true)->Name("Varied/" #kind); \
    BENCHMARK_CAPTURE(Translate, kind, mix, bytes, false)->Name("Repeated/" #kind)

YAVU_TRANSLATE(mixed_largest, Mix::Mixed, kLargest);
YAVU_TRANSLATE(widened, Mix::Widened, kLargest);
YAVU_TRANSLATE(jump_tables, Mix::JumpTables, kLargest);
YAVU_TRANSLATE(mixed_1k, Mix::Mixed, 1024);
YAVU_TRANSLATE(mixed_2k, Mix::Mixed, 2048);
YAVU_TRANSLATE(mixed_4k, Mix::Mixed, 4096);
YAVU_TRANSLATE(mixed_8k, Mix::Mixed, 8192);
YAVU_TRANSLATE(mixed_16k, Mix::Mixed, 16384);
BENCHMARK_CAPTURE(Copy, mixed_largest, Mix::Mixed, kLargest);
BENCHMARK_CAPTURE(Copy, widened, Mix::Widened, kLargest);
BENCHMARK_CAPTURE(Copy, jump_tables, Mix::JumpTables, kLargest);
BENCHMARK_CAPTURE(Serial, mixed_largest, Mix::Mixed, kLargest);
BENCHMARK_CAPTURE(Serial, widened, Mix::Widened, kLargest);
BENCHMARK_CAPTURE(Serial, jump_tables, Mix::JumpTables, kLargest);
BENCHMARK_CAPTURE(Sum, words, zeq::ByteSumWords);
#if defined(__SSE2__)
BENCHMARK_CAPTURE(Sum, sse2, zeq::ByteSumSse2);
#endif

std::int64_t MinorFaults()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_minflt;
}

std::size_t Pages(std::size_t bytes)
{
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    return (bytes + page - 1) / page;
}

// What the first touch of one fresh page costs in this process: the first call's excess
// over a warm one is about its faults times this.
double FaultNs()
{
    constexpr std::size_t kPages = 64;
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    void* m = mmap(nullptr, kPages * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED)
        return 0;
    auto* bytes = static_cast<volatile std::uint8_t*>(m);
    auto start = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < kPages; ++i)
        bytes[i * page] = 1;
    auto took = std::chrono::steady_clock::now() - start;
    munmap(m, kPages * page);
    return std::chrono::duration<double, std::nano>(took).count() / kPages;
}

// The first calls of a fresh process on the largest mixed input, each with the minor page
// faults it took; the median of kWarm warm calls after them, and of kWarm warm calls each
// taken after a call on another input (a call taken again and again has trained the
// processor's predictors on its input); the cost of one fault; and the pages of the input
// and of the image. One JSON line. The input stays in the translator's buffer from one call
// to the next, so it is loaded again only after a call on another input, outside the time
// taken.
int Cold()
{
    constexpr int kFirst = 3, kWarm = 31;
    std::vector<std::uint8_t> f = Build(Mix::Mixed, kLargest).Build();
    std::vector<std::vector<std::uint8_t>> others = Files(Mix::Mixed, kLargest, true);
    auto& t = *new yavu::Translator;  // made as hoister makes it
    std::memcpy(t.Input().data(), f.data(), f.size());  // the read, before the first call
    auto got = static_cast<std::uint32_t>(f.size());
    double ns[kFirst + 2 * kWarm];
    std::int64_t faults[kFirst + kWarm];
    std::size_t image = 0;
    for (int i = 0; i < kFirst + 2 * kWarm; ++i) {
        if (i >= kFirst + kWarm) {
            if (!Load(t, others[static_cast<std::size_t>(i) % others.size()]))
                return 1;
            std::memcpy(t.Input().data(), f.data(), f.size());
        }
        std::int64_t before = MinorFaults();
        auto start = std::chrono::steady_clock::now();
        yavu::Result r = t.TranslateInput(got);
        auto took = std::chrono::steady_clock::now() - start;
        if (i < kFirst + kWarm)
            faults[i] = MinorFaults() - before;
        if (!r)
            return 1;
        image = r.file.size();
        benchmark::DoNotOptimize(r);
        ns[i] = std::chrono::duration<double, std::nano>(took).count();
    }
    std::sort(ns + kFirst, ns + kFirst + kWarm);
    std::sort(ns + kFirst + kWarm, ns + kFirst + 2 * kWarm);
    std::int64_t process = MinorFaults();
    double fault = FaultNs();
    std::printf("{\"first_ns\": %.0f, \"second_ns\": %.0f, \"third_ns\": %.0f, \"warm_ns\": %.0f, \"between_ns\": %.0f, "
                "\"first_faults\": %lld, \"second_faults\": %lld, \"process_faults\": %lld, \"fault_ns\": %.0f, "
                "\"input_pages\": %zu, \"image_pages\": %zu}\n",
                ns[0], ns[1], ns[2], ns[kFirst + kWarm / 2], ns[kFirst + kWarm + kWarm / 2],
                static_cast<long long>(faults[0]), static_cast<long long>(faults[1]), static_cast<long long>(process), fault,
                Pages(f.size()), Pages(image));
    return 0;
}

}  // namespace

// --write-inputs DIR writes the three largest object files, for the whole-process
// comparison (bench/compare.py), and --cold times the first calls (bench/ab.py), instead of
// running the benchmarks.
int main(int argc, char** argv)
{
    if (argc == 2 && std::string(argv[1]) == "--cold")
        return Cold();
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

// mkcorpus: writes seed object files for the fuzz targets into a directory: valid files of
// every shape the translator knows, maximal ones included. With --modules N it writes N
// modules of up to a few KiB that hoister translates, as a build of many modules has.
// Usage: mkcorpus DIR | mkcorpus --modules N DIR
#include <random>
#include <string>

#include "Console.hpp"
#include "FileIO.hpp"
#include "Translate.hpp"
#include "Zeb.hpp"

namespace {

std::mt19937 rng(7);

// A number below n (at least 1), drawn alike by every standard library, whose
// uniform_int_distribution each draws in its own way: Lemire's multiply-and-reject, as
// libstdc++ draws it, so that the corpus stays what it was.
std::uint32_t Pick(std::uint32_t n)
{
    std::uint64_t product = std::uint64_t{rng()} * n;
    if (static_cast<std::uint32_t>(product) < n) {
        const std::uint32_t threshold = (0 - n) % n;  // 2^32 mod n: the low parts that would favour some values
        while (static_cast<std::uint32_t>(product) < threshold)
            product = std::uint64_t{rng()} * n;
    }
    return static_cast<std::uint32_t>(product >> 32);
}

// Random code of about n bytes with every instruction form, jumps to earlier starts.
Zeb::Code RandomCode(std::uint32_t n, std::uint32_t cells)
{
    Zeb::Code c;
    std::vector<std::uint32_t> starts{0};
    while (c.Here() < n) {
        starts.push_back(c.Here());
        std::uint32_t t = starts[Pick(static_cast<std::uint32_t>(starts.size()))];
        switch (Pick(12)) {
        case 0: c.Imm16(static_cast<std::uint16_t>(Pick(65536))); break;
        case 1: c.Imm32(static_cast<std::int32_t>(rng())); break;
        case 2: c.Jump(207, t); break;
        case 3: c.Jump(224, t); break;
        case 4: c.Jump(225, t); break;
        case 5: c.Op(220); break;
        case 6: {
            // One draw after the other (a compiler orders a call's arguments as it likes): the
            // cells first, as the corpus has them.
            std::vector<std::uint32_t> to(1 + Pick(cells), t);
            c.JumpTab(static_cast<std::uint16_t>(Pick(100)), t, to);
            break;
        }
        case 7: c.Op(18, {static_cast<std::uint8_t>(Pick(12)), 1, 2}); break;
        case 8: c.Op(140, {2, 'x', 0}); break;
        case 9: c.Op(141, {static_cast<std::uint8_t>(Pick(256))}); break;
        default: c.Op(static_cast<std::uint8_t>(Pick(256)) & 0x7F); break;
        }
    }
    return c;
}

Zeb::Module Shape(std::uint32_t codeBytes, std::uint32_t procs, std::uint32_t vars, std::uint32_t deps, std::uint32_t cells)
{
    Zeb::Module m;
    m.code = RandomCode(codeBytes, cells).bytes;
    m.name = "seed";
    m.flags = static_cast<std::uint8_t>(Pick(256));
    m.descWord = static_cast<std::uint16_t>(Pick(65536));
    auto low = static_cast<std::uint32_t>(m.code.size() + 2 * procs + 3 > 32768 ? m.code.size() + 2 * procs + 3 - 32768 : 0);
    for (std::uint32_t j = 0; j < procs; ++j)
        m.procs.push_back(low + Pick(static_cast<std::uint32_t>(m.code.size()) - low + 1));
    for (std::uint32_t j = 0; j < vars; ++j)
        m.varSizes.push_back(static_cast<std::uint16_t>(Pick(65536)));
    m.deps.resize(deps);
    for (auto& d : m.deps)
        for (auto& b : d)
            b = static_cast<std::uint8_t>(Pick(256));
    return m;
}

void Write(const char* dir, const std::string& name, const std::vector<std::uint8_t>& f)
{
    std::string path = std::string(dir) + "/" + name + ".ZEB";
    if (!FileIO::WriteFile(path.c_str(), f.data(), static_cast<std::uint32_t>(f.size())))
        Console::Fatal("mkcorpus: cannot write output");
}

// A module of the shape sh, or nothing when a procedure lies out of reach of its table word.
std::vector<std::uint8_t> Make(const std::uint32_t (&sh)[5])
{
    try {
        return Shape(sh[0], sh[1], sh[2], sh[3], sh[4]).Build();
    } catch (const std::exception&) {
        return {};
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::string(argv[1]) == "--modules") {
        int count = std::stoi(argv[2]);
        yavu::Translator translator;
        for (int n = 0; n < count;) {
            const std::uint32_t sh[5] = {Pick(4000), 1 + Pick(12), Pick(8), Pick(4), 1 + Pick(16)};
            std::vector<std::uint8_t> f = Make(sh);
            if (!f.empty() && translator.Translate(f))
                Write(argv[3], "module-" + std::to_string(n++), f);
        }
        return 0;
    }
    if (argc != 2) {
        Console::WriteString("usage: mkcorpus DIR | mkcorpus --modules N DIR");
        Console::WriteLn();
        return 1;
    }
    const std::uint32_t shapes[][5] = {
        // code bytes, procedures, variables, dependencies, most jump-table cells
        {0, 0, 0, 0, 1},     {16, 1, 0, 0, 2},    {64, 3, 1, 1, 4},   {300, 8, 2, 3, 8},
        {1000, 20, 32, 32, 16}, {4000, 255, 5, 0, 32}, {12000, 16, 0, 4, 64}, {21000, 2, 0, 0, 2},
        {32000, 4, 0, 0, 1}, {200, 1, 0, 0, 300},
    };
    int n = 0;
    for (const auto& sh : shapes) {
        for (int k = 0; k < 3; ++k) {
            std::vector<std::uint8_t> f = Make(sh);
            if (!f.empty())
                Write(argv[1], "seed-" + std::to_string(n++), f);
        }
    }
    return 0;
}

// mkcorpus: writes seed object files for the fuzz targets into a directory: the sample,
// and valid files of every shape the translator knows, maximal ones included.
// Usage: mkcorpus DIR
#include <random>
#include <string>

#include "Console.hpp"
#include "FileIO.hpp"
#include "Zeb.hpp"

namespace {

std::mt19937 rng(7);

std::uint32_t Pick(std::uint32_t n)
{
    return std::uniform_int_distribution<std::uint32_t>(0, n - 1)(rng);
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
        case 6: c.JumpTab(static_cast<std::uint16_t>(Pick(100)), t, std::vector<std::uint32_t>(1 + Pick(cells), t)); break;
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

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        Console::WriteString("usage: mkcorpus DIR");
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
            std::vector<std::uint8_t> f;
            try {
                f = Shape(sh[0], sh[1], sh[2], sh[3], sh[4]).Build();
            } catch (const std::exception&) {
                continue;  // a procedure out of reach of its table word
            }
            std::string name = std::string(argv[1]) + "/seed-" + std::to_string(n++) + ".ZEB";
            if (!FileIO::WriteFile(name.c_str(), f.data(), static_cast<std::uint32_t>(f.size())))
                Console::Fatal("mkcorpus: cannot write output");
        }
    }
    return 0;
}

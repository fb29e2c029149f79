// mksample: writes the sample object file examples/sample.ZEB (see examples/README.md).
// Usage: mksample OUT.ZEB
#include <cstdio>

#include "Console.hpp"
#include "FileIO.hpp"
#include "Zeb.hpp"

namespace {

std::vector<std::uint8_t> Sample()
{
    Zeb::Code c;
    // Procedure 0.
    c.Op(212, {250});
    c.Imm16(0x1234);                     // widened, zero-extended
    c.Imm32(-2);                         // becomes 142 with the value sign-extended
    c.Op(141, {2});                      // push 2: selects a cell of the table below
    std::uint32_t tab = c.JumpTab(0, 0, {0, 0, 0});
    std::uint32_t cell0 = c.Here();
    c.Op(141, {10});
    std::uint32_t j0 = c.Jump(207);      // forward to the end
    std::uint32_t cell1 = c.Here();
    c.Op(141, {20});
    std::uint32_t j1 = c.Jump(224);      // forward to the end
    std::uint32_t cell2 = c.Here();
    c.Op(220);                           // gains a zero byte
    std::uint32_t loop = c.Here();
    c.Op(173);
    c.Op(171);
    c.Jump(225, loop);                   // backward
    std::uint32_t end = c.Here();
    c.Op(80);
    c.SetDefault(tab, end);
    c.SetCell(tab, 0, cell0);
    c.SetCell(tab, 1, cell1);
    c.SetCell(tab, 2, cell2);
    c.SetJump(j0, end);
    c.SetJump(j1, end);
    // A 207 whose last two bytes are procedure 1's first instruction: the run of procedure 0
    // ends inside it, so its first byte is copied unwidened and procedure 1 decodes afresh.
    c.Op(207);
    std::uint32_t p1 = c.Here();
    c.Op(212, {250});
    c.Op(18, {3, 7, 0});                 // escape with two operand bytes
    c.Op(140, {3, 'h', 'i', 0});         // inline data
    c.Op(133, {0});

    Zeb::Module m;
    m.code = c.bytes;
    m.procs = {0, p1, p1};               // procedure 2 shares procedure 1's entry
    m.name = "sample";
    m.descWord = 0x0102;
    m.flags = 4;
    m.varSizes = {4, 12, 100};
    m.deps = {{'C', 'o', 'n', 's', 'o', 'l', 'e', 0, 0xAA, 0xAA, 0xAA, 0xAA},
              {'F', 'i', 'l', 'e', 'I', 'O', 0, 0, 0xBB, 0xBB, 0xBB, 0xBB}};
    return m.Build();
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        Console::WriteString("usage: mksample OUT.ZEB");
        Console::WriteLn();
        return 1;
    }
    std::vector<std::uint8_t> f = Sample();
    if (!FileIO::WriteFile(argv[1], f.data(), static_cast<std::uint32_t>(f.size())))
        Console::Fatal("mksample: cannot write output");
    return 0;
}

// opdemo: writes "example.ZEQ", the opcode exercise for the VM. Procedure 0 prints a title
// and one labelled result per test; procedure 1 prints the number left on top in decimal.
#include <cstdint>

#include "Asm.hpp"
#include "Cli.hpp"
#include "Console.hpp"
#include "ImageFormat.hpp"

using namespace yavu;

namespace {

std::uint8_t buf[4096];

// Emits procedure 0. Each test pushes its operands, applies the opcode and calls the printer,
// which overwrites globals 1 to 4; only global 0 keeps its value from one test to the next.
void MainCode(Asm& a)
{
    std::uint32_t lp = 0;
    a.OpB(212, 250);
    a.Label("yavu test vm :: opcode exercise");
    a.Nl();

    // g := g * 2 + 1, ten times.
    a.ImmB(1); a.Sg(0); a.ImmB(10); a.Sg(2);
    // The start values are stored before the mark, so a pass does not set them again.
    a.Mark(lp);
    a.Cg(0); a.ImmB(2); a.Op(168); a.OpB(174, 1); a.Sg(0);
    // Global 2 counts down from 10 and the jump is taken until it reaches 0. g runs 1, 3, 7 and so
    // on to 2047.
    a.Cg(2); a.Op(173); a.Sg(2); a.Cg(2); a.Op(171); a.JBack(229, lp);

    a.Label("g after 10*2+1 = "); a.Cg(0); a.CallPrint();
    a.Label("add 10+6 = "); a.ImmB(10); a.ImmB(6); a.Op(166); a.CallPrint();
    a.Label("sub 20-7 = "); a.ImmB(20); a.ImmB(7); a.Op(167); a.CallPrint();
    a.Label("mul 6*7 = "); a.ImmB(6); a.ImmB(7); a.Op(168); a.CallPrint();
    a.Label("div 100/8 = "); a.ImmB(100); a.ImmB(8); a.Op(169); a.CallPrint();
    a.Label("mod 100%8 = "); a.ImmB(100); a.ImmB(8); a.Op(170); a.CallPrint();
    a.Label("bitand FF&0F = "); a.ImmB(255); a.ImmB(15); a.Op(232); a.CallPrint();
    a.Label("bitor F0|0F = "); a.ImmB(240); a.ImmB(15); a.Op(230); a.CallPrint();
    a.Label("bitxor FF^0F = "); a.ImmB(255); a.ImmB(15); a.Op(233); a.CallPrint();
    a.Label("power2 2^6 = "); a.ImmB(6); a.Op(234); a.CallPrint();
    a.Label("uc_add (2^32-1)+2 = ");
    // The sum, 4294967297, needs more than 32 bits, so a result cut to 32 bits would print 1.
    a.ImmU64((1ULL << 32) - 1); a.ImmB(2); a.OpB(64, 24); a.Op(186); a.CallPrint();
    a.Label("uc_mul 1234567890*2 = ");
    a.ImmU64(1234567890); a.ImmB(2); a.OpB(64, 26); a.Op(186); a.CallPrint();
    a.Label("uc_div 2^36/2^16 = ");
    a.ImmU64(1ULL << 36); a.ImmU64(1ULL << 16); a.OpB(64, 27); a.Op(186); a.CallPrint();
    a.Label("uc_mod (2^32+6) rem 16 = ");
    a.ImmU64((1ULL << 32) + 6); a.ImmB(16); a.OpB(64, 28); a.Op(186); a.CallPrint();
    a.Label("long_negate F0F0F0F0 low = ");
    a.ImmU64(0xF0F0F0F0); a.OpB(64, 3); a.Op(186); a.CallPrint();
    // 256 - 4 gives 252, the mask of bits 2 to 7.
    a.Label("field_mask (1<<8)-(1<<2) = "); a.ImmB(2); a.ImmB(8); a.OpB(64, 4); a.CallPrint();
    a.Label("real_add 3.5+2.25 = "); a.RealBits(3.5); a.RealBits(2.25); a.Op(214); a.Op(191); a.CallPrint();
    a.Label("dup+add check = "); a.ImmB(2); a.Op(32); a.Op(166); a.ImmB(1); a.Op(166); a.CallPrint();
    a.Label("swap check = "); a.ImmB(1); a.ImmB(2); a.Op(33); a.Op(166); a.CallPrint();
    // Prints 2047 again, since the printer leaves global 0 alone.
    a.Label("load_global_dw g = "); a.OpB(9, 0); a.CallPrint();
    // Operand 254 is -2 as a signed byte; the 99 stored there is read back.
    a.Label("local_dw FP[-2] = "); a.ImmB(99); a.OpB(24, 254); a.OpB(8, 254); a.CallPrint();
    a.Label("drop then 12 = "); a.ImmB(11); a.OpB(64, 0); a.ImmB(12); a.CallPrint();
    // The jump passes over the push of 5 and the add. Land has to stand before the push of 7,
    // because it aims the jump at the current pc.
    a.Label("jp_fwd skip -> 7 = "); std::uint32_t skip = a.JFwd(226); a.ImmB(5); a.Op(166); a.Land(skip); a.ImmB(7); a.CallPrint();
    a.Label("copy_block -> ");
    // The block's address is doubled: the copy uses one and PrintStr the other. The count 4 is
    // "abc" with its NUL, which also fills the block.
    a.ImmB(4); a.Op(210); a.Op(32); a.EStr("abc", false); a.ImmB(4); a.Op(48); a.PrintStr(); a.Nl();

    a.Op(80);
}

// Prints the value on top in decimal and a line end, through a 16-byte digit block.
void NumberPrinter(Asm& a)
{
    std::uint32_t lp = 0;
    a.OpB(212, 250);
    // The block has room for 15 digits and the ending zero.
    a.ImmB(16); a.Op(210); a.Sg(1);
    a.Op(144); a.Op(144); a.Sg(2); a.Sg(3);
    a.Op(3);

    // Split off one digit per pass, most significant ending on top.
    a.Mark(lp);
    // Global 2 counts the digits. The swap puts the remainder under the value still to be divided:
    // 2047 leaves 7, then 4, 0 and 2.
    a.Cg(2); a.Op(172); a.Sg(2); a.Op(32); a.ImmB(10); a.Op(170); a.Op(33);
    // The test comes after the division, so a value of 0 still gives one digit.
    a.ImmB(10); a.Op(169); a.Op(32); a.Op(171); a.JBack(229, lp);
    // Drops the final quotient 0, which lies on top of the most significant digit.
    a.OpB(64, 0);

    // Store the digits as characters into the block.
    a.Mark(lp);
    // 48 is the character '0'. The character waits in global 4 because the store needs the address
    // pushed before it.
    a.ImmB(48); a.Op(166); a.Sg(4); a.Cg(1); a.Cg(3); a.Op(166); a.Op(144); a.Cg(4); a.Op(29);
    // Global 3 is the index of the next character and global 2 the digits still on the stack.
    a.Cg(3); a.Op(172); a.Sg(3); a.Cg(2); a.Op(173); a.Sg(2); a.Cg(2); a.Op(171); a.JBack(229, lp);

    // Global 3 now equals the number of digits, so the zero that ends the text goes right behind
    // the last one.
    a.Cg(1); a.Cg(3); a.Op(166); a.Op(144); a.Op(144); a.Op(29);
    a.Cg(1); a.PrintStr(); a.Nl();
    a.OpB(133, 0);
}

}  // namespace

int main(int argc, char** argv)
{
    Console::SetAsideWriteSignals();
    const char* summary = "Writes example.ZEQ, the yavu opcode exercise, into the current directory.";
    if (int status = Cli::Arguments(argc, argv, "opdemo", summary); status >= 0)
        return status;
    Asm a(buf, sizeof buf, "example");
    MainCode(a);
    std::uint32_t p1 = 0;
    a.Mark(p1);
    NumberPrinter(a);

    // The procedure table follows the code directly, unaligned.
    std::uint32_t pt = a.pc;
    a.Set(zeq::kProcTab, pt);
    // The order gives the procedure numbers: the printer must be second, as CallPrint calls number
    // 1.
    const std::uint32_t starts[] = {zeq::kMinCode, p1};
    for (std::uint32_t j = 0; j < 2; ++j) {
        auto t = static_cast<std::uint32_t>(zeq::EntryAt(pt, j));
        // An entry's value depends on its own place t, so an entry cannot be copied to another
        // slot unchanged.
        a.Put64(zeq::kFileHeader + t, zeq::EntryValue(t, starts[j]));
    }
    // Put64 did not move pc, which still marks the table's start; the length must therefore be
    // taken from the end of its two entries.
    if (!a.Write("example.ZEQ", static_cast<std::uint32_t>(zeq::EntryAt(pt, 2))))
        Console::Fatal("opdemo: cannot write example.ZEQ");
    return 0;
}

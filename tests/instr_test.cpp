// Instruction lengths in both forms, and the bytes of every widened form.
#include <gtest/gtest.h>

#include <set>

#include "Fixtures.hpp"
#include "Instr.hpp"

namespace {

using namespace test;

// The input-length rows, as lists of opcodes.
const std::set<unsigned> kTwo = {2,   8,   9,   10,  12,  17,  24,  25,  26,  28,  44,  45,
                                 46,  60,  61,  62,  64,  128, 129, 130, 132, 133, 134, 135,
                                 141, 174, 175, 176, 177, 212, 222, 223, 236, 237, 238, 240};
const std::set<unsigned> kThree = {11, 27, 47, 63, 131, 142, 207, 224, 225, 239};

// Translates one instruction of opcode op with zero operand bytes, followed by zeros, and
// reads its two lengths off map: the next instruction starts at the input length, and its
// image offset is codeOff plus the output length.
std::pair<std::uint32_t, std::uint32_t> Lengths(unsigned op)
{
    Bytes code(64, 0);
    code[0] = static_cast<std::uint8_t>(op);
    Translation t = Translate(OneProc(code).Build());
    EXPECT_EQ(t.failure, "") << op;
    const Hoister::State& s = LastState();
    std::uint32_t in = 1;
    while (in < 64 && s.map[in] == 0)
        ++in;
    return {in, s.map[in] - s.codeOff};
}

TEST(Lengths, EveryOpcode)
{
    EXPECT_EQ(kTwo.size(), 36u);
    EXPECT_EQ(kThree.size(), 10u);
    for (unsigned op = 0; op < 256; ++op) {
        std::uint32_t in = kTwo.count(op) ? 2 : kThree.count(op) ? 3 : 1;
        std::uint32_t out = in;
        switch (op) {
        case 18: in = out = 3; break;   // sub-code 0: one operand byte
        case 140: in = out = 2; break;  // count 0
        case 143: in = 5; out = 9; break;
        case 142: case 207: case 224: case 225: out = 9; break;
        case 205: in = 9; out = 33; break;  // high 0
        case 220: out = 2; break;
        default: break;
        }
        EXPECT_EQ(Lengths(op), std::make_pair(in, out)) << "opcode " << op;
    }
}

TEST(Lengths, OperandDependent)
{
    for (unsigned sub = 0; sub < 256; ++sub) {
        std::uint32_t len = (sub == 3 || sub == 7) ? 4 : (sub <= 6 || sub == 10) ? 3 : 2;
        Bytes code(16, 0);
        code[0] = 18;
        code[1] = static_cast<std::uint8_t>(sub);
        Translate(OneProc(code).Build());
        std::uint32_t next = 1;
        while (LastState().map[next] == 0)
            ++next;
        EXPECT_EQ(next, len) << "sub-code " << sub;
    }
    for (unsigned count : {0u, 1u, 255u}) {
        Bytes code(300, 0);
        code[0] = 140;
        code[1] = static_cast<std::uint8_t>(count);
        Translate(OneProc(code).Build());
        EXPECT_NE(LastState().map[2 + count], 0u) << count;
        EXPECT_EQ(LastState().map[2 + count], LastState().codeOff + 2 + count);
    }
    // The jump table's input length counts at most 30001 cells; its output length does not.
    EXPECT_EQ(Instr::JumpTabLen16(0), 9u);
    EXPECT_EQ(Instr::JumpTabLen16(29999), 2u * 30000 + 7);
    EXPECT_EQ(Instr::JumpTabLen16(30000), 2u * 30001 + 7);
    EXPECT_EQ(Instr::JumpTabLen16(65535), 2u * 30001 + 7);
    EXPECT_EQ(Instr::JumpTabLen64(0), 33u);
    EXPECT_EQ(Instr::JumpTabLen64(30000), 8u * 30000 + 33);
    EXPECT_EQ(Instr::JumpTabLen64(65535), 8u * 65535 + 33);
}

// The image bytes of the translated code, up to the end of the code.
Bytes CodeImage(const Bytes& code)
{
    Translation t = Translate(OneProc(code).Build());
    EXPECT_EQ(t.failure, "");
    const Hoister::State& s = LastState();
    return Bytes(t.file.begin() + 64 + s.codeOff, t.file.begin() + 64 + s.map[s.codeEnd]);
}

TEST(Widening, ImmediatesAndPad)
{
    const struct {
        Bytes in, out;
    } cases[] = {
        {{143, 0xFF, 0xFF, 0xFF, 0xFF}, {142, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {{143, 0, 0, 0, 0x80}, {142, 0, 0, 0, 0x80, 0xFF, 0xFF, 0xFF, 0xFF}},
        {{143, 0x78, 0x56, 0x34, 0x12}, {142, 0x78, 0x56, 0x34, 0x12, 0, 0, 0, 0}},
        {{142, 0xFF, 0xFF}, {142, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0}},
        {{220}, {220, 0}},
        {{18, 3, 0xCC, 0xDD}, {18, 3, 0xCC, 0xDD}},
        {{140, 2, 142, 143}, {140, 2, 142, 143}},  // data bytes are never decoded
        {{64, 207}, {64, 207}},                      // operands of other opcodes stay as they are
    };
    for (const auto& c : cases)
        EXPECT_EQ(CodeImage(c.in), c.out);
}

TEST(Widening, DisplacementsCountFromTheirOwnField)
{
    // d = 1 targets the next instruction, -2 the instruction itself.
    for (std::uint8_t op : {std::uint8_t{207}, std::uint8_t{224}, std::uint8_t{225}}) {
        std::uint64_t from = op == 207 ? 8 : 9;
        Bytes next = CodeImage({op, 1, 0, 0});
        EXPECT_EQ(static_cast<std::int64_t>(Le(next, 1, 8)), static_cast<std::int64_t>(9 - from)) << int(op);
        Bytes self = CodeImage({op, 0xFE, 0xFF});
        EXPECT_EQ(static_cast<std::int64_t>(Le(self, 1, 8)), -static_cast<std::int64_t>(from)) << int(op);
    }
    // The same displacement at the same place: 207's is one greater than 224's.
    Bytes a = CodeImage({207, 3, 0, 0, 0, 0, 80});
    Bytes b = CodeImage({224, 3, 0, 0, 0, 0, 80});
    EXPECT_EQ(Le(a, 1, 8), Le(b, 1, 8) + 1);
}

TEST(Widening, JumpTable)
{
    Zeb::Code c;
    std::uint32_t tab = c.JumpTab(7, 0, {0, 0});
    std::uint32_t t0 = c.Here();
    c.Op(142, {1, 0});
    std::uint32_t t1 = c.Here();
    c.Op(80);
    c.SetDefault(tab, t1);
    c.SetCell(tab, 0, t1);
    c.SetCell(tab, 1, t0);
    Bytes img = CodeImage(c.bytes);
    ASSERT_EQ(img.size(), 25u + 16 + 9 + 1);
    EXPECT_EQ(img[0], 205);
    EXPECT_EQ(Le(img, 1, 8), 7u);
    EXPECT_EQ(Le(img, 9, 8), 8u);                // low + high
    EXPECT_EQ(41 + Le(img, 17, 8), 50u);         // default counts from the end of the table
    EXPECT_EQ(25 + 8 + Le(img, 25, 8), 50u);     // each cell counts from its own end
    EXPECT_EQ(33 + 8 + Le(img, 33, 8), 41u);
}

TEST(Widening, JumpTableDefaultBeyondTheInputSpaceIsTheEndOfTheCode)
{
    Zeb::Code c;
    std::uint32_t tab = c.JumpTab(0, 0, {0});
    c.Word(tab + 5, 65535);  // default at 6 + 65535, past 65535
    c.Op(0);
    c.Op(0);
    Bytes img = CodeImage(c.bytes);
    ASSERT_EQ(img.size(), 33u + 2);
    EXPECT_EQ(Le(img, 17, 8), 2u);  // from the table's end to the end of the code
}

}  // namespace

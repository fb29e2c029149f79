// The instruction table and both decoders, and the translation of every form, read from
// rows of object-file and image bytes.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

#include "Fixtures.hpp"
#include "Instr.hpp"

namespace {

using namespace test;

// The input-length rows, as lists of opcodes.
const std::set<unsigned> kTwo = {2,   8,   9,   10,  12,  17,  24,  25,  26,  28,  44,  45,
                                 46,  60,  61,  62,  64,  128, 129, 130, 132, 133, 134, 135,
                                 141, 174, 175, 176, 177, 212, 222, 223, 236, 237, 238, 240};
const std::set<unsigned> kThree = {11, 27, 47, 63, 131, 142, 207, 224, 225, 239};

TEST(InstrTable, EveryOpcodesLengthsWithZeroOperands)
{
    ASSERT_EQ(kTwo.size(), 36u);
    ASSERT_EQ(kThree.size(), 10u);
    for (unsigned op = 0; op < 256; ++op) {
        std::uint64_t in = kTwo.count(op) ? 2 : kThree.count(op) ? 3 : 1;
        std::uint64_t out = in;
        switch (op) {
        case 18: in = out = 3; break;   // sub-code 0: one operand byte
        case 140: in = out = 2; break;  // count 0
        case 143: in = 5; out = 9; break;
        case 142: case 207: case 224: case 225: out = 9; break;
        case 205: in = 9; out = 33; break;  // high 0
        case 220: out = 2; break;
        default: break;
        }
        std::uint8_t bytes[40] = {static_cast<std::uint8_t>(op)};
        EXPECT_EQ(Instr::Len16(bytes), in) << "opcode " << op;
        std::uint64_t decodedOut = Instr::kOps[op].out != 0 ? Instr::kOps[op].out
                                   : op == 205            ? Instr::JumpTabLen64(Instr::Decode16(bytes).cells)
                                                          : in;
        EXPECT_EQ(decodedOut, out) << "opcode " << op;
        EXPECT_EQ(Instr::kOps[op].wide, in != out || op == 143 || op == 205) << "opcode " << op;
    }
}

TEST(InstrTable, OperandDependentLengths)
{
    for (unsigned sub = 0; sub < 256; ++sub) {
        std::uint8_t b[Instr::kFixedReach + 8] = {18, static_cast<std::uint8_t>(sub)};
        std::uint32_t len = (sub == 3 || sub == 7) ? 4 : (sub <= 6 || sub == 10) ? 3 : 2;
        EXPECT_EQ(Instr::Len16(b), len) << "sub-code " << sub;
        EXPECT_EQ(Instr::Len64(b), len) << "sub-code " << sub;
    }
    for (unsigned count : {0u, 1u, 255u}) {
        std::uint8_t b[Instr::kFixedReach + 8] = {140, static_cast<std::uint8_t>(count)};
        EXPECT_EQ(Instr::Len16(b), 2 + count);
        EXPECT_EQ(Instr::Len64(b), 2 + count);
    }
    // The jump table's input length counts at most 30001 cells; its output length does not.
    EXPECT_EQ(Instr::JumpTabLen16(0), 9u);
    EXPECT_EQ(Instr::JumpTabLen16(29999), 2u * 30000 + 7);
    EXPECT_EQ(Instr::JumpTabLen16(30000), 2u * 30001 + 7);
    EXPECT_EQ(Instr::JumpTabLen16(65535), 2u * 30001 + 7);
    EXPECT_EQ(Instr::JumpTabLen64(1), 33u);
    EXPECT_EQ(Instr::JumpTabLen64(30001), 8u * 30000 + 33);
}

TEST(InstrDecode, TargetsInBothForms)
{
    // 205 at code offset 100: low 7, high 1, ret 4, cells -2 and 3.
    const std::uint8_t t16[24] = {205, 7, 0, 1, 0, 4, 0, 0xFE, 0xFF, 3, 0};
    Instr::Insn x = Instr::Decode16(t16);
    EXPECT_EQ(x.len, 11u);
    EXPECT_EQ(x.low, 7u);
    EXPECT_EQ(x.high, 8u);
    ASSERT_EQ(Instr::Targets(x), 3u);
    EXPECT_EQ(Instr::Target16(t16, 100, x, 0, 999), 110);  // 100 + 6 + 4
    EXPECT_EQ(Instr::Target16(t16, 100, x, 1, 999), 106);  // 100 + 8 - 2
    EXPECT_EQ(Instr::Target16(t16, 100, x, 2, 999), 113);  // 100 + 10 + 3
    const std::uint8_t far16[24] = {205, 0, 0, 0, 0, 0xFF, 0xFF, 0, 0};
    EXPECT_EQ(Instr::Target16(far16, 0, Instr::Decode16(far16), 0, 999), 999);  // the end of the code

    const std::uint8_t j16[24] = {225, 0xFE, 0xFF};
    EXPECT_EQ(Instr::Target16(j16, 50, Instr::Decode16(j16), 0, 0), 50);

    // The image form of a one-cell table at image offset 0x200: default -1, cell 16.
    std::uint8_t t64[40] = {205, 3};
    Le::Put64(t64 + Instr::Tab64::kHigh, 3);
    Le::Put64(t64 + Instr::Tab64::kDefault, ~std::uint64_t{0});
    Le::Put64(t64 + Instr::Tab64::kCells, 16);
    Instr::Insn y = Instr::Decode64(t64);
    EXPECT_EQ(y.len, 33u);
    EXPECT_EQ(y.cells, 1u);
    EXPECT_EQ(Instr::Target64(t64, 0x200, y, 0), 0x200u + 33 - 1);
    EXPECT_EQ(Instr::Target64(t64, 0x200, y, 1), 0x200u + 33 + 16);
    Le::Put64(t64 + Instr::Tab64::kHigh, 2);  // below low: no table
    EXPECT_EQ(Instr::Len64(t64), 0u);

    std::uint8_t j64[40] = {207};
    Le::Put64(j64 + 1, 5);
    EXPECT_EQ(Instr::Target64(j64, 0x300, Instr::Decode64(j64), 0), 0x300u + 8 + 5);
    j64[0] = 224;
    EXPECT_EQ(Instr::Target64(j64, 0x300, Instr::Decode64(j64), 0), 0x300u + 9 + 5);
}

// "8c 02 dc*3" as bytes.
Bytes ParseHex(const std::string& text)
{
    Bytes b;
    std::istringstream in(text);
    std::string word;
    while (in >> word) {
        auto star = word.find('*');
        std::size_t n = star == std::string::npos ? 1 : std::stoul(word.substr(star + 1));
        b.insert(b.end(), n, static_cast<std::uint8_t>(std::stoul(word.substr(0, star), nullptr, 16)));
    }
    return b;
}

TEST(Forms, EveryRowTranslatesToItsImageBytes)
{
    std::ifstream rows(FORMS_TXT);
    ASSERT_TRUE(rows) << FORMS_TXT;
    std::string line;
    int n = 0;
    while (std::getline(rows, line)) {
        auto arrow = line.find("=>");
        if (line.empty() || line[0] == '#' || arrow == std::string::npos)
            continue;
        ++n;
        Bytes in = ParseHex(line.substr(0, arrow)), out = ParseHex(line.substr(arrow + 2));
        Translation t = Translate(OneProc(in).Build());
        ASSERT_EQ(t.error, yavu::Error::kNone) << line;
        const yavu::Module& m = LastFound();
        ASSERT_EQ(m.codeOff, 0x138u);
        // The code area, then zeros up to the procedure table at the next multiple of 8.
        EXPECT_EQ(m.procTabImg, Zeq::Align8(static_cast<std::uint32_t>(m.codeOff + out.size()))) << line;
        Bytes code(t.file.begin() + Zeq::kFileHeader + m.codeOff, t.file.begin() + Zeq::kFileHeader + m.procTabImg);
        out.resize(code.size(), 0);
        EXPECT_EQ(code, out) << line;
    }
    EXPECT_GE(n, 25);
}

}  // namespace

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
        const std::uint8_t bytes[1] = {static_cast<std::uint8_t>(op)};  // operands past the end read as 0
        instr::Insn x = instr::Decode16(bytes, 0);
        EXPECT_EQ(x.len, in) << "opcode " << op;
        EXPECT_EQ(x.out, out) << "opcode " << op;
        EXPECT_EQ(x.whole, in == 1) << "opcode " << op;
        EXPECT_EQ(instr::kOps[op].wide, in != out || op == 143 || op == 205) << "opcode " << op;
    }
}

TEST(InstrTable, OperandDependentLengths)
{
    for (unsigned sub = 0; sub < 256; ++sub) {
        const std::uint8_t b[2] = {18, static_cast<std::uint8_t>(sub)};
        std::uint32_t len = (sub == 3 || sub == 7) ? 4 : (sub <= 6 || sub == 10) ? 3 : 2;
        EXPECT_EQ(instr::Decode16(b, 0).len, len) << "sub-code " << sub;
        EXPECT_EQ(instr::Decode64(b, 0).len, len) << "sub-code " << sub;
    }
    for (unsigned count : {0u, 1u, 255u}) {
        const std::uint8_t b[2] = {140, static_cast<std::uint8_t>(count)};
        EXPECT_EQ(instr::Decode16(b, 0).len, 2 + count);
        EXPECT_EQ(instr::Decode64(b, 0).len, 2 + count);
    }
}

// The jump table's input length counts at most 30001 cells; its image form holds all
// high + 1 of them.
TEST(InstrTable, JumpTableCellsCappedInTheInputOnly)
{
    struct {
        std::uint32_t high;
        std::uint64_t len, cells, out;
    } rows[] = {
        {0, 9, 1, 33},
        {29999, 2 * 30000 + 7, 30000, 8 * 29999 + 33},
        {30000, 2 * 30001 + 7, 30001, 8 * 30000 + 33},
        {65535, 2 * 30001 + 7, 30001, 8 * 65535 + 33},
    };
    for (const auto& r : rows) {
        std::uint8_t b[7] = {205};
        le::Put16(b + instr::Tab16::kHigh, r.high);
        instr::Insn x = instr::Decode16(b, 0);
        EXPECT_EQ(x.len, r.len) << r.high;
        EXPECT_EQ(x.cells, r.cells) << r.high;
        EXPECT_EQ(x.wideCells, std::uint64_t{r.high} + 1) << r.high;
        EXPECT_EQ(x.out, r.out) << r.high;
        EXPECT_EQ(instr::Targets(x), 1 + r.cells) << r.high;
    }
}

TEST(InstrDecode, TargetsInBothForms)
{
    // 205 at code offset 100: low 7, high 1, ret 4, cells -2 and 3.
    Bytes t16(100, 0);
    const Bytes table = {205, 7, 0, 1, 0, 4, 0, 0xFE, 0xFF, 3, 0};
    t16.insert(t16.end(), table.begin(), table.end());
    instr::Insn x = instr::Decode16(t16, 100);
    EXPECT_EQ(x.len, 11u);
    EXPECT_TRUE(x.whole);
    EXPECT_EQ(x.low, 7u);
    EXPECT_EQ(x.high, 8u);
    ASSERT_EQ(instr::Targets(x), 3u);
    EXPECT_EQ(instr::Target16(t16, 100, x, 0, 999), 110);  // 100 + 6 + 4
    EXPECT_EQ(instr::Target16(t16, 100, x, 1, 999), 106);  // 100 + 8 - 2
    EXPECT_EQ(instr::Target16(t16, 100, x, 2, 999), 113);  // 100 + 10 + 3
    t16.resize(t16.size() - 1);  // the last cell's high byte past the end reads as 0
    x = instr::Decode16(t16, 100);
    EXPECT_FALSE(x.whole);
    EXPECT_EQ(instr::Target16(t16, 100, x, 2, 999), 113);
    t16[t16.size() - 1] = 0xFF;
    EXPECT_EQ(instr::Target16(t16, 100, x, 2, 999), 100 + 10 + 255);

    const std::uint8_t j16[3] = {225, 0xFE, 0xFF};
    EXPECT_EQ(instr::Target16(j16, 0, instr::Decode16(j16, 0), 0, 0), 0);

    // The image form of a one-cell table at image offset 0x200: default -1, cell 16.
    Bytes t64(0x200 + 33, 0);
    t64[0x200] = 205;
    t64[0x200 + 1] = 3;
    le::Put64(t64.data() + 0x200 + instr::Tab64::kHigh, 3);
    le::Put64(t64.data() + 0x200 + instr::Tab64::kDefault, ~std::uint64_t{0});
    le::Put64(t64.data() + 0x200 + instr::Tab64::kCells, 16);
    instr::Insn y = instr::Decode64(t64, 0x200);
    EXPECT_EQ(y.len, 33u);
    EXPECT_TRUE(y.whole);
    EXPECT_EQ(y.cells, 1u);
    EXPECT_EQ(instr::Target64(t64, 0x200, y, 0), 0x200u + 33 - 1);
    EXPECT_EQ(instr::Target64(t64, 0x200, y, 1), 0x200u + 33 + 16);
    le::Put64(t64.data() + 0x200 + instr::Tab64::kHigh, 2);  // below low: no table
    EXPECT_EQ(instr::Decode64(t64, 0x200).len, 0u);
    EXPECT_FALSE(instr::Decode64(t64, 0x200).whole);

    std::uint8_t j64[9] = {207};
    le::Put64(j64 + 1, 5);
    EXPECT_EQ(instr::Target64(j64, 0x300, instr::Decode64(j64, 0), 0), 0x300u + 8 + 5);
    j64[0] = 224;
    EXPECT_EQ(instr::Target64(j64, 0x300, instr::Decode64(j64, 0), 0), 0x300u + 9 + 5);
    EXPECT_FALSE(instr::Decode64({j64, 8}, 0).whole);  // its last byte missing
}

// A default exactly at the last code offset of the input space is taken as it stands; one
// past it stands for the end of the code.
TEST(InstrDecode, TheDefaultPastTheInputSpace)
{
    for (std::uint32_t ret : {65535u - 6 - 10, 65535u - 6 - 9}) {
        std::uint8_t b[9] = {205};
        le::Put16(b + instr::Tab16::kRet, ret);
        Bytes code(10, 0);
        code.insert(code.end(), b, b + sizeof b);
        instr::Insn x = instr::Decode16(code, 10);
        bool past = ret + 10 + 6 > 65535;
        EXPECT_EQ(x.defaultPast, past) << ret;
        EXPECT_EQ(instr::Target16(code, 10, x, 0, 77), past ? 77 : 65535) << ret;
    }
}

// Decoding at or past the end of the bytes reads zeros and never a byte outside them.
TEST(InstrDecode, NothingIsReadPastTheBytes)
{
    const std::uint8_t one[1] = {205};
    for (std::uint64_t at : {0u, 1u, 1000u}) {
        instr::Insn x = instr::Decode16(one, at);
        EXPECT_FALSE(x.whole) << at;
        EXPECT_EQ(x.op, at == 0 ? 205 : 0) << at;
        instr::Insn y = instr::Decode64(one, at);
        EXPECT_FALSE(y.whole) << at;
    }
    EXPECT_FALSE(instr::Decode16(std::span<const std::uint8_t>(), 0).whole);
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
        yavu::Module m = LastFound();
        ASSERT_EQ(m.codeOff, 0x138u);
        // The code area, then zeros up to the procedure table at the next multiple of 8.
        EXPECT_EQ(m.procTabImg, zeq::Align8(static_cast<std::uint32_t>(m.codeOff + out.size()))) << line;
        Bytes code(t.file.begin() + zeq::kFileHeader + m.codeOff, t.file.begin() + zeq::kFileHeader + m.procTabImg);
        out.resize(code.size(), 0);
        EXPECT_EQ(code, out) << line;
    }
    EXPECT_GE(n, 25);
}

}  // namespace

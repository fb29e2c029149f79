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
// No opcode stands in both lists. One that stands in neither is taken as one byte long, and 18,
// 140, 143 and 205 get their own lengths in the test's switch.
const std::set<unsigned> kThree = {11, 27, 47, 63, 131, 142, 207, 224, 225, 239};

TEST(InstrTable, EveryOpcodesLengthsWithZeroOperands)
{
    // A number written twice in a list would shrink its set, so the sizes are checked before the
    // loop relies on them.
    ASSERT_EQ(kTwo.size(), 36u);
    ASSERT_EQ(kThree.size(), 10u);
    for (unsigned op = 0; op < 256; ++op) {
        // The image length starts out equal to the input length. The switch then changes only the
        // opcodes whose length depends on operands or whose image form is longer.
        std::uint64_t in = kTwo.count(op) ? 2 : kThree.count(op) ? 3 : 1;
        std::uint64_t out = in;
        switch (op) {
        case 18: in = out = 3; break;   // sub-code 0: one operand byte
        case 140: in = out = 2; break;  // count 0
        // One opcode byte and a 4-byte immediate in the input; the image widens the immediate to 8
        // bytes, so 5 becomes 9.
        case 143: in = 5; out = 9; break;
        case 142: case 207: case 224: case 225: out = 9; break;
        // With high 0 there is one cell: 7 + 2 = 9 bytes in the input, 25 + 8 = 33 in the image.
        case 205: in = 9; out = 33; break;  // high 0
        // The image form gains a zero byte after the opcode.
        case 220: out = 2; break;
        default: break;
        }
        const std::uint8_t bytes[1] = {static_cast<std::uint8_t>(op)};  // operands past the end read as 0
        instr::Insn x = instr::Decode16(bytes, 0);
        EXPECT_EQ(x.len, in) << "opcode " << op;
        EXPECT_EQ(x.out, out) << "opcode " << op;
        // Only the opcode byte exists here, so an instruction is whole just when its input length
        // is 1. The lengths themselves must come out right even though the operands are missing.
        EXPECT_EQ(x.whole, in == 1) << "opcode " << op;
        // With these lengths the flag is expected on 142, 143, 205, 207, 220, 224 and 225, and on
        // no other opcode.
        EXPECT_EQ(instr::kOps[op].wide, in != out || op == 143 || op == 205) << "opcode " << op;
    }
}

TEST(InstrTable, OperandDependentLengths)
{
    for (unsigned sub = 0; sub < 256; ++sub) {
        const std::uint8_t b[2] = {18, static_cast<std::uint8_t>(sub)};
        // Sub-codes 3 and 7 carry two data bytes and must be tested first, since 3 would also pass
        // sub <= 6. Sub-codes 0 to 2, 4 to 6 and 10 carry one; the rest, such as 8 and 11, carry
        // none.
        std::uint32_t len = (sub == 3 || sub == 7) ? 4 : (sub <= 6 || sub == 10) ? 3 : 2;
        EXPECT_EQ(instr::Decode16(b, 0).len, len) << "sub-code " << sub;
        EXPECT_EQ(instr::Decode64(b, 0).len, len) << "sub-code " << sub;
    }
    // Both ends of the one-byte count, and 1. A count of 255 gives a length of 257 although the
    // buffer holds two bytes: the length follows the count, not the bytes at hand.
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
    // For high 65535 the input length stops at 2 * 30001 + 7 = 60009, while the image length goes
    // on to 8 * 65535 + 33 = 524313. The row for 30000 is the last one where both count the same
    // cells.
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
        // Seven bytes reach just to the end of the default field. Low stays 0, so the stored high
        // is also the decoded one, and no cell needs to be present for the lengths.
        std::uint8_t b[7] = {205};
        le::Put16(b + instr::Tab16::kHigh, r.high);
        instr::Insn x = instr::Decode16(b, 0);
        EXPECT_EQ(x.len, r.len) << r.high;
        EXPECT_EQ(x.cells, r.cells) << r.high;
        EXPECT_EQ(x.wideCells, std::uint64_t{r.high} + 1) << r.high;
        EXPECT_EQ(x.out, r.out) << r.high;
        // The default is target 0, and the cells of the input follow it; the cells beyond the cap
        // are not counted.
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
    // The most cells an image has room for: high - low of 8183 still has a length, 8184 none.
    constexpr std::uint64_t most = instr::Tab64::kMaxCells;
    for (std::uint64_t span : {most - 1, most}) {
        le::Put64(t64.data() + 0x200 + instr::Tab64::kHigh, 3 + span);
        bool fits = span < most;
        EXPECT_EQ(instr::Decode64(t64, 0x200).len, fits ? instr::JumpTabLen64(span + 1) : 0u) << span;
        EXPECT_EQ(instr::Decode64(t64, 0x200).cells, fits ? span + 1 : 0u) << span;
    }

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
    // The default field's last byte is at 10 + 6 = 16, so 65519 gives exactly 65535, and 65520
    // gives 65536, one too far. In the second case the 77 passed as the code end is expected.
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
    // The opcode of a jump table without its operands: at offset 0 the opcode is still read, but
    // the instruction cannot be whole.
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
        // A word is a hex byte with an optional decimal repeat count after the star: "dc*3" gives
        // three bytes 0xDC. Without a star, substr(0, npos) takes the whole word and the count is
        // 1.
        auto star = word.find('*');
        std::size_t n = star == std::string::npos ? 1 : std::stoul(word.substr(star + 1));
        b.insert(b.end(), n, static_cast<std::uint8_t>(std::stoul(word.substr(0, star), nullptr, 16)));
    }
    return b;
}

// Every form's operands tile its instruction, each role has its word, and the rows give
// the lengths the instruction table has.
TEST(OperandRows, EachFormsRowsInBothEncodings)
{
    using instr::Form;
    using instr::Role;
    struct {
        Form form;
        const char* rows16;  // role@offset/width, signed with s, then what it counts from
        const char* rows64;
    } forms[] = {
        {Form::kPlain, "bytes@1/0", "bytes@1/0"},
        {Form::kSubCode, "subcode@1/1 data@2/0", "subcode@1/1 data@2/0"},
        {Form::kData, "count@1/1 data@2/0", "count@1/1 data@2/0"},
        {Form::kImmU16, "immediate@1/2", "immediate@1/8"},
        {Form::kImmS32, "immediate@1/4s", "immediate@1/8"},
        {Form::kJumpLast, "displacement@1/2s:field-last", "displacement@1/8s:field-last"},
        {Form::kJumpNext, "displacement@1/2s:field-last", "displacement@1/8s:field-end"},
        {Form::kGainsZero, "", "zero@1/1"},
        {Form::kTable, "low@1/2 high@3/2:low default@5/2:field-last cell@7/2s:field-last",
         "low@1/8 high@9/8 default@17/8s:instruction-end cell@25/8s:field-end"},
        {Form::kShortJump, "", "displacement@1/1:instruction-end"},
    };
    auto say = [](std::span<const instr::Operand> ops) {
        std::string s;
        for (const instr::Operand& o : ops) {
            s += (s.empty() ? "" : " ") + std::string(instr::RoleName(o.role)) + "@" + std::to_string(o.at) + "/" +
                 std::to_string(o.width) + (o.sign == instr::Sign::kUnsigned ? "" : std::string(instr::SignName(o.sign)).substr(0, 1));
            if (o.from != instr::From::kNothing)
                s += std::string(":") + instr::FromName(o.from);
        }
        return s;
    };
    ASSERT_EQ(std::size(forms), std::size(instr::kForms));
    for (const auto& f : forms) {
        EXPECT_EQ(say(instr::Operands16(f.form)), f.rows16) << instr::FormName(f.form);
        EXPECT_EQ(say(instr::Operands64(f.form)), f.rows64) << instr::FormName(f.form);
    }
    EXPECT_EQ(say(instr::Operands64(instr::kBack, Form::kShortJump)), "displacement@1/1b:instruction-end");
    EXPECT_EQ(say(instr::Operands64(instr::kBack, Form::kPlain)), "bytes@1/0");
    EXPECT_EQ(instr::kWideLen, 9u);
    EXPECT_EQ(instr::Tab16::kReach, 7u);
    EXPECT_EQ(instr::Tab64::kCells, 25u);
}

// The value that just fits each kind of field and the one just past it.
TEST(OperandRows, FitsAtEachFieldsEnds)
{
    const instr::Operand s16 = instr::Op16(instr::Form::kJumpLast, instr::Role::kDisplacement);
    const instr::Operand u16 = instr::Op16(instr::Form::kTable, instr::Role::kDefault);
    const instr::Operand back = instr::Operands64(instr::kBack, instr::Form::kShortJump)[0];
    const instr::Operand wide = instr::Op64(instr::Form::kTable, instr::Role::kCell);
    struct {
        instr::Operand o;
        std::int64_t v;
        bool fits;
    } rows[] = {
        {s16, 32767, true},  {s16, 32768, false}, {s16, -32768, true}, {s16, -32769, false},
        {u16, 0, true},      {u16, 65535, true},  {u16, 65536, false}, {u16, -1, false},
        {back, 0, true},     {back, -255, true},  {back, -256, false}, {back, 1, false},
        {wide, INT64_MIN, true}, {wide, INT64_MAX, true},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(instr::Fits(r.o, static_cast<std::uint64_t>(r.v)), r.fits) << instr::RoleName(r.o.role) << " " << r.v;
        if (!r.fits)
            continue;
        std::uint8_t b[instr::Tab64::kCells + 8] = {};
        instr::Store(b, r.o, static_cast<std::uint64_t>(r.v));
        EXPECT_EQ(static_cast<std::int64_t>(instr::Load(b, r.o)), r.v) << instr::RoleName(r.o.role);
    }
}

// Each encoder writes what its decoder reads back, targets included, at the offsets given.
TEST(OperandRows, EncodersAgreeWithTheDecoders)
{
    const std::uint64_t cells[] = {90, 130, 100};
    const std::uint8_t esc[] = {9};
    const std::uint8_t data[] = {'h', 'i', 0};
    // Targets are given as absolute offsets and the encoders work out the displacements. For 207
    // aimed at 100, the input form stores 100 - 102 = -2 and the image form 100 - 108 = -8. The
    // two rows for 143 show that a 32-bit immediate may be given as signed or unsigned.
    struct {
        std::uint8_t op;
        instr::Values v;
        const char* bytes16;  // at code offset 100
        const char* bytes64;  // at image offset 100, short jumps read as the generators have them
    } rows[] = {
        {142, {.imm = 0xBEEF}, "8e ef be", "8e ef be 00*6"},
        {143, {.imm = static_cast<std::uint64_t>(-2)}, "8f fe ff ff ff", "8f fe ff*7"},
        {143, {.imm = 0xFFFFFFFF}, "8f ff ff ff ff", "8f ff ff ff ff 00*4"},
        {207, {.target = 100}, "cf fe ff", "cf f8 ff*7"},
        {224, {.target = 110}, "e0 08 00", "e0 01 00*7"},
        {226, {.target = 105}, "e2", "e2 03"},
        {229, {.target = 100}, "e5", "e5 02"},
        {220, {}, "dc", "dc 00"},
        {18, {.sub = 0, .bytes = esc}, "12 00 09", "12 00 09"},
        {140, {.bytes = data}, "8c 03 68 69 00", "8c 03 68 69 00"},
        {141, {.bytes = esc}, "8d 09", "8d 09"},
        {205, {.low = 7, .dflt = 140, .cells = cells},
         "cd 07 00 02 00 22 00 ee ff 14 00 f4 ff",  // the cells count from 108, 110 and 112
         "cd 07 00*7 09 00*7 f7 ff*7 d5 ff*7 f5 ff*7 cf ff*7"},  // from 133, 141, 149; the default from 149
    };
    for (const auto& r : rows) {
        for (bool image : {false, true}) {
            if (!image && (r.op == 226 || r.op == 229))
                continue;  // plain one-byte instructions there
            std::uint8_t buf[64];
            instr::Encoded e = image ? instr::Encode64(buf, 100, r.op, r.v, true) : instr::Encode16(buf, 100, r.op, r.v);
            ASSERT_TRUE(e) << int{r.op} << " " << image;
            Bytes want = ParseHex(image ? r.bytes64 : r.bytes16);
            ASSERT_EQ(Bytes(buf, buf + e.len), want) << int{r.op} << " " << image;
            // The filler puts the instruction at offset 100, where it was encoded, so that decoded
            // targets compare directly with the absolute ones in the row.
            Bytes space(100, 0);
            space.insert(space.end(), buf, buf + e.len);
            instr::Insn x = image ? instr::Decode64(space, 100, true) : instr::Decode16(space, 100);
            EXPECT_EQ(x.len, e.len) << int{r.op};
            for (std::uint64_t k = 0; k < instr::Targets(x); ++k) {
                // Target 0 is a table's default or a jump's only target; target k of a table is
                // cell k - 1.
                std::uint64_t t = k == 0 ? (x.form == instr::Form::kTable ? r.v.dflt : r.v.target) : cells[k - 1];
                std::uint64_t got = image ? instr::Target64(space, 100, x, k)
                                          : static_cast<std::uint64_t>(instr::Target16(space, 100, x, k, 0));
                EXPECT_EQ(got, t) << int{r.op} << " target " << k;
            }
        }
    }
}

// What no field holds is refused: the encoders name the operand and write nothing that
// lies past the buffer.
TEST(OperandRows, EncodersRefuseWhatTheFieldsCannotHold)
{
    const std::uint64_t one[] = {0};
    const std::uint8_t two[] = {1, 2};
    const std::vector<std::uint8_t> text(256, 'x');  // one byte more than a count holds
    std::vector<std::uint64_t> many(instr::Tab16::kMaxCells + 1, 0);
    struct {
        bool image;
        std::uint8_t op;
        instr::Values v;
        std::size_t room;
        instr::Fault fault;
        instr::Role role;
    } rows[] = {
        {false, 142, {.imm = 0x10000}, 8, instr::Fault::kRange, instr::Role::kImmediate},
        {false, 143, {.imm = 0x100000000}, 8, instr::Fault::kRange, instr::Role::kImmediate},
        {false, 207, {.target = 100 + 2 + 32768}, 8, instr::Fault::kRange, instr::Role::kDisplacement},
        {false, 207, {.target = static_cast<std::uint64_t>(100 + 2 - 32769)}, 8, instr::Fault::kRange, instr::Role::kDisplacement},
        {false, 205, {.low = 0x10000, .dflt = 200, .cells = one}, 16, instr::Fault::kRange, instr::Role::kLow},
        {false, 205, {.dflt = 100 + 6 - 1, .cells = one}, 16, instr::Fault::kRange, instr::Role::kDefault},
        {false, 205, {.dflt = 200, .cells = many}, 1 << 17, instr::Fault::kShape, instr::Role::kCell},
        {false, 205, {.dflt = 200}, 16, instr::Fault::kShape, instr::Role::kCell},
        {true, 205, {.low = ~0ull, .dflt = 200, .cells = std::span(many).first(2)}, 64, instr::Fault::kRange, instr::Role::kHigh},
        {true, 226, {.target = 100 + 2 + 256}, 8, instr::Fault::kRange, instr::Role::kDisplacement},
        {true, 229, {.target = 100 + 2 + 1}, 8, instr::Fault::kRange, instr::Role::kDisplacement},
        {false, 141, {.bytes = two}, 8, instr::Fault::kShape, instr::Role::kBytes},
        {true, 140, {.bytes = text}, 300, instr::Fault::kRange, instr::Role::kCount},
        {false, 18, {.sub = 3, .bytes = two}, 3, instr::Fault::kRoom, instr::Role::kBytes},
        {false, 18, {.sub = 0, .bytes = two}, 8, instr::Fault::kShape, instr::Role::kData},
        {true, 207, {}, 8, instr::Fault::kRoom, instr::Role::kBytes},
    };
    for (const auto& r : rows) {
        std::vector<std::uint8_t> buf(r.room + 1, 0xAA);
        std::span<std::uint8_t> to(buf.data(), r.room);
        instr::Encoded e = r.image ? instr::Encode64(to, 100, r.op, r.v, true) : instr::Encode16(to, 100, r.op, r.v);
        EXPECT_FALSE(e) << int{r.op};
        EXPECT_EQ(e.fault, r.fault) << int{r.op};
        EXPECT_EQ(e.role, r.role) << int{r.op};
        EXPECT_EQ(buf.back(), 0xAA) << int{r.op};
        EXPECT_EQ(e.len, r.fault == instr::Fault::kRange ? e.len : 0u) << int{r.op};
    }
}

TEST(Forms, EveryRowTranslatesToItsImageBytes)
{
    std::ifstream rows(FORMS_TXT);
    ASSERT_TRUE(rows) << FORMS_TXT;
    std::string line;
    int n = 0;
    while (std::getline(rows, line)) {
        auto arrow = line.find("=>");
        // Blank lines, lines starting with # and lines without an arrow are not rows and do not
        // count towards n.
        if (line.empty() || line[0] == '#' || arrow == std::string::npos)
            continue;
        ++n;
        Bytes in = ParseHex(line.substr(0, arrow)), out = ParseHex(line.substr(arrow + 2));
        Translation t = Translate(OneProc(in).Build());
        ASSERT_EQ(t.error, yavu::Error::kNone) << line;
        // LastFound takes no argument, so it has to follow the Translate call whose module is
        // wanted.
        yavu::Module m = LastFound();
        ASSERT_EQ(m.codeOff, 0x138u);
        // The code area, then zeros up to the procedure table at the next multiple of 8.
        EXPECT_EQ(m.procTabImg, zeq::Align8(static_cast<std::uint32_t>(m.codeOff + out.size()))) << line;
        // Module offsets count from the start of the image, which lies in the file after a header
        // of kFileHeader bytes.
        Bytes code(t.file.begin() + zeq::kFileHeader + m.codeOff, t.file.begin() + zeq::kFileHeader + m.procTabImg);
        // Pads the expected bytes with the zeros that align the procedure table, so the comparison
        // also proves the gap is zero.
        out.resize(code.size(), 0);
        EXPECT_EQ(code, out) << line;
    }
    // Keeps the test from passing on a file that is empty or whose rows are no longer recognised.
    EXPECT_GE(n, 25);
}

}  // namespace

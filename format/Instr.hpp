// The byte-coded instruction set in its two forms: the object file's 16-bit form and the
// module image's 64-bit form. One table gives every opcode's input length and form; each
// form has a table of operand rows in each encoding (role, offset, width, signedness and
// what a displacement counts from), and every length and field offset below is taken from
// them. The translator, the dumper, the object-file builder and both assemblers read and
// write instructions through here: Decode16 and Decode64 are the one reading of each form,
// Encode16 and Encode64 the one writing, and Widen the translator's own writing of the
// image form, with each row a constant.
// Internal: installed as yavu/detail/ for yavu/Inspect.hpp; may change between minor versions.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>

#include "Bytes.hpp"
#include "ImageFormat.hpp"

namespace yavu::instr {

// The opcodes whose form has fields of its own.
inline constexpr std::uint8_t kEscape = 18;
inline constexpr std::uint8_t kInline = 140;
inline constexpr std::uint8_t kImm16 = 142;  // also the image opcode of every 64-bit immediate
inline constexpr std::uint8_t kImm32 = 143;
inline constexpr std::uint8_t kJumpTab = 205;
inline constexpr std::uint8_t kJump = 207;
inline constexpr std::uint8_t kPad = 220;
inline constexpr std::uint8_t kJumpA = 224;
inline constexpr std::uint8_t kJumpB = 225;

// Every form, one row each, from which the enumeration, the names and the operand rows
// below are made:
//   X(enumerator, word, page, rows16, rows64, named, lenVar)
// word is the form's word in the text form ("" for the plain form, which has none); page its
// name in the pages; rows16 and rows64 its operand rows in the object file and the image
// (rows::kNone where that format has no such instruction); named whether the text names it
// by its word, which the two jumps share; lenVar the letter the pages write an operand-decided
// length with, "" where the opcode alone decides it.
#define YAVU_FORMS(X)                                                                                        \
    X(kPlain, "", "plain", rows::kBytes, rows::kBytes, false, "")     /* the same bytes in both forms */     \
    X(kSubCode, "esc", "esc", rows::kSubCode, rows::kSubCode, true, "q") /* sub-code, QuadLen(sub) bytes */  \
    X(kData, "data", "data", rows::kData, rows::kData, true, "n")     /* count byte n and n data bytes */    \
    X(kImmU16, "imm", "imm", rows::kImmU16, rows::kImm64, true, "")   /* zero-extended in the image */       \
    X(kImmS32, "imm32", "imm32", rows::kImmS32, rows::kImm64, true, "") /* sign-extended, under 142 */       \
    X(kJumpLast, "jump", "jump-last", rows::kJump16, rows::kJumpLast64, true, "") /* from its last byte */   \
    X(kJumpNext, "jump", "jump-next", rows::kJump16, rows::kJumpNext64, false, "") /* from the byte after */ \
    X(kGainsZero, "pad", "pad", rows::kNone, rows::kZero64, true, "") /* gains a zero byte in the image */   \
    X(kTable, "table", "table", rows::kTable16, rows::kTable64, true, "N") /* the jump table */              \
    X(kShortJump, "short", "short", rows::kNone, rows::kSkip64, true, "") /* the generators' 226 and 229 */

#define YAVU_FORM_ENUM(e, word, page, in, out, named, lenVar) e,
enum class Form : std::uint8_t { YAVU_FORMS(YAVU_FORM_ENUM) };
#undef YAVU_FORM_ENUM

// Every form, for readers that list them all.
#define YAVU_FORM_LIST(e, word, page, in, out, named, lenVar) Form::e,
inline constexpr Form kForms[] = {YAVU_FORMS(YAVU_FORM_LIST)};
#undef YAVU_FORM_LIST

struct Row {
    std::uint8_t lo, hi;  // opcodes lo to hi
    std::uint8_t in;      // input length; 0 where the operands decide it
    Form form;
};

// Every opcode not named here is a one-byte kPlain instruction.
inline constexpr Row kRows[] = {
    {2, 2, 2, Form::kPlain},         {8, 10, 2, Form::kPlain},      {11, 11, 3, Form::kPlain},
    {12, 12, 2, Form::kPlain},       {17, 17, 2, Form::kPlain},     {kEscape, kEscape, 0, Form::kSubCode},
    {24, 26, 2, Form::kPlain},       {27, 27, 3, Form::kPlain},     {28, 28, 2, Form::kPlain},
    {44, 46, 2, Form::kPlain},       {47, 47, 3, Form::kPlain},     {60, 62, 2, Form::kPlain},
    {63, 63, 3, Form::kPlain},       {64, 64, 2, Form::kPlain},     {128, 130, 2, Form::kPlain},
    {131, 131, 3, Form::kPlain},     {132, 135, 2, Form::kPlain},   {kInline, kInline, 0, Form::kData},
    {141, 141, 2, Form::kPlain},     {kImm16, kImm16, 3, Form::kImmU16}, {kImm32, kImm32, 5, Form::kImmS32},
    {174, 177, 2, Form::kPlain},     {kJumpTab, kJumpTab, 0, Form::kTable}, {kJump, kJump, 3, Form::kJumpLast},
    {212, 212, 2, Form::kPlain},     {kPad, kPad, 1, Form::kGainsZero},   {222, 223, 2, Form::kPlain},
    {kJumpA, kJumpB, 3, Form::kJumpNext}, {236, 238, 2, Form::kPlain}, {239, 239, 3, Form::kPlain},
    {240, 240, 2, Form::kPlain},
};

// Images that opdemo and echodemo write use 226 and 229 with one operand byte d, which
// neither form of the instruction set gives them: 226 jumps forward over the d bytes after
// it, 229 back d bytes counted from its own end.
inline constexpr std::uint8_t kSkip = 226;
inline constexpr std::uint8_t kBack = 229;

// 237 n calls procedure n of the module, its entry n of the procedure table.
inline constexpr std::uint8_t kCall = 237;

// ---- operand rows ----

// What an operand is; RoleName gives each a short stable word.
enum class Role : std::uint8_t {
    kImmediate,     // a number the instruction pushes
    kDisplacement,  // a jump's distance to its target
    kSubCode,       // the escape's sub-code, which fixes how many operand bytes follow it
    kCount,         // inline data's count of the bytes that follow it
    kData,          // bytes carried as they stand: inline data, the escape's operands
    kBytes,         // a plain instruction's operand bytes, as many as its opcode has
    kLow,           // a jump table's low bound
    kHigh,          // a jump table's high bound
    kDefault,       // a jump table's distance to its default target
    kCell,          // a jump table's distance to the target of one value; one per cell
    kZero,          // a byte the image form adds, always 0
};

constexpr const char* RoleName(Role r)
{
    switch (r) {
    case Role::kImmediate: return "immediate";
    case Role::kDisplacement: return "displacement";
    case Role::kSubCode: return "subcode";
    case Role::kCount: return "count";
    case Role::kData: return "data";
    case Role::kBytes: return "bytes";
    case Role::kLow: return "low";
    case Role::kHigh: return "high";
    case Role::kDefault: return "default";
    case Role::kCell: return "cell";
    case Role::kZero: return "zero";
    }
    return "";
}

enum class Sign : std::uint8_t {
    kUnsigned,
    kSigned,    // two's complement
    kBackward,  // unsigned, counting back from where the operand counts from
};

constexpr const char* SignName(Sign s)
{
    switch (s) {
    case Sign::kUnsigned: return "unsigned";
    case Sign::kSigned: return "signed";
    case Sign::kBackward: return "backward";
    }
    return "";
}

// What an operand's value counts from. A displacement names the offset it adds to; the
// object file's high word counts from the low bound.
enum class From : std::uint8_t {
    kNothing,    // the value stands alone
    kFieldLast,  // the last byte of the operand's own field
    kFieldEnd,   // the byte after the operand's own field
    kInsnEnd,    // the byte after the whole instruction
    kLow,        // the instruction's low bound
};

constexpr const char* FromName(From f)
{
    switch (f) {
    case From::kNothing: return "";
    case From::kFieldLast: return "field-last";
    case From::kFieldEnd: return "field-end";
    case From::kInsnEnd: return "instruction-end";
    case From::kLow: return "low";
    }
    return "";
}

// One operand of an instruction form. A cell row is the first of the cells, which follow
// each other every width bytes; a width of 0 stands for the bytes up to the instruction's
// end, as many as its opcode, count or sub-code says.
struct Operand {
    Role role;
    std::uint8_t at;     // offset from the instruction's first byte, its opcode
    std::uint8_t width;  // bytes
    Sign sign;
    From from;

    constexpr std::uint32_t end() const { return std::uint32_t{at} + width; }
    friend constexpr bool operator==(const Operand&, const Operand&) = default;
};

namespace rows {
using R = Role;
using S = Sign;
using F = From;
inline constexpr Operand kBytes[] = {{R::kBytes, 1, 0, S::kUnsigned, F::kNothing}};
inline constexpr Operand kSubCode[] = {{R::kSubCode, 1, 1, S::kUnsigned, F::kNothing},
                                       {R::kData, 2, 0, S::kUnsigned, F::kNothing}};
inline constexpr Operand kData[] = {{R::kCount, 1, 1, S::kUnsigned, F::kNothing}, {R::kData, 2, 0, S::kUnsigned, F::kNothing}};

// The object file's 16-bit form. The jump table's high word counts from low (the table has
// high + 1 cells); its default may not lie behind the word.
inline constexpr Operand kImmU16[] = {{R::kImmediate, 1, 2, S::kUnsigned, F::kNothing}};
inline constexpr Operand kImmS32[] = {{R::kImmediate, 1, 4, S::kSigned, F::kNothing}};
inline constexpr Operand kJump16[] = {{R::kDisplacement, 1, 2, S::kSigned, F::kFieldLast}};
inline constexpr Operand kTable16[] = {{R::kLow, 1, 2, S::kUnsigned, F::kNothing},
                                       {R::kHigh, 3, 2, S::kUnsigned, F::kLow},
                                       {R::kDefault, 5, 2, S::kUnsigned, F::kFieldLast},
                                       {R::kCell, 7, 2, S::kSigned, F::kFieldLast}};

// The module image's 64-bit form: every immediate, displacement and bound has 64 bits.
inline constexpr Operand kImm64[] = {{R::kImmediate, 1, 8, S::kUnsigned, F::kNothing}};
inline constexpr Operand kJumpLast64[] = {{R::kDisplacement, 1, 8, S::kSigned, F::kFieldLast}};
inline constexpr Operand kJumpNext64[] = {{R::kDisplacement, 1, 8, S::kSigned, F::kFieldEnd}};
inline constexpr Operand kZero64[] = {{R::kZero, 1, 1, S::kUnsigned, F::kNothing}};
inline constexpr Operand kTable64[] = {{R::kLow, 1, 8, S::kUnsigned, F::kNothing},
                                       {R::kHigh, 9, 8, S::kUnsigned, F::kNothing},
                                       {R::kDefault, 17, 8, S::kSigned, F::kInsnEnd},
                                       {R::kCell, 25, 8, S::kSigned, F::kFieldEnd}};
inline constexpr Operand kSkip64[] = {{R::kDisplacement, 1, 1, S::kUnsigned, F::kInsnEnd}};
inline constexpr Operand kBack64[] = {{R::kDisplacement, 1, 1, S::kBackward, F::kInsnEnd}};

inline constexpr std::span<const Operand> kNone{};
}  // namespace rows

// One form's row of YAVU_FORMS.
struct FormInfo {
    const char* word;  // in the text form; "" for the plain form
    const char* page;  // in the pages
    std::span<const Operand> in, out;  // the operand rows: object file, image
    bool named;  // the text names the form by its word
    const char* lenVar;  // how the pages write a length its operands decide; "" for none
};

#define YAVU_FORM_INFO(e, word, page, in, out, named, lenVar) FormInfo{word, page, in, out, named, lenVar},
inline constexpr FormInfo kFormInfo[] = {YAVU_FORMS(YAVU_FORM_INFO)};
#undef YAVU_FORM_INFO
static_assert(std::size(kFormInfo) == std::size(kForms));

constexpr const FormInfo& Info(Form f)
{
    return kFormInfo[static_cast<std::size_t>(f)];
}

// The operands of each form in the object file's 16-bit encoding; none for the short
// jump, which object files do not have.
constexpr std::span<const Operand> Operands16(Form f)
{
    return Info(f).in;
}

// The operands of each form in the module image's 64-bit encoding; the short jump's are
// 226's, those of 229 are Operands64(kBack, Form::kShortJump).
constexpr std::span<const Operand> Operands64(Form f)
{
    return Info(f).out;
}

// True when the image form of an instruction of form f differs from its input form.
constexpr bool Wide(Form f)
{
    std::span<const Operand> in = Operands16(f), out = Operands64(f);
    return !std::equal(in.begin(), in.end(), out.begin(), out.end());
}

// The role of the form's first operand, which every form has in the image: what the
// instruction carries, as the views and the text say it.
constexpr Role Lead(Form f)
{
    return Operands64(f).front().role;
}

// The name the text form gives each form that has fields of its own; "" for kPlain.
constexpr const char* FormName(Form f)
{
    return Info(f).word;
}

// The image operands of opcode op read in form f: 229's short jump counts back.
constexpr std::span<const Operand> Operands64(std::uint8_t op, Form f)
{
    return f == Form::kShortJump && op == kBack ? rows::kBack64 : Operands64(f);
}

// The form's operand of role r; every caller names one the form has.
constexpr Operand Find(std::span<const Operand> ops, Role r)
{
    for (const Operand& o : ops)
        if (o.role == r)
            return o;
    return {r, 0, 0, Sign::kUnsigned, From::kNothing};
}

constexpr Operand Op16(Form f, Role r)
{
    return Find(Operands16(f), r);
}

constexpr Operand Op64(Form f, Role r)
{
    return Find(Operands64(f), r);
}

// The end of the form's fixed operands: its length, or where the cells or bytes of
// variable number begin.
constexpr std::uint32_t FixedEnd(std::span<const Operand> ops)
{
    std::uint32_t end = 1;
    for (const Operand& o : ops)
        end = o.role == Role::kCell || o.width == 0 ? o.at : o.end();
    return end;
}

// True when the rows follow each other from the byte after the opcode without gap or
// overlap, a variable one only last, and every number has a width a load can take.
constexpr bool Tiles(std::span<const Operand> ops)
{
    std::uint32_t at = 1;
    for (std::size_t k = 0; k < ops.size(); ++k) {
        const Operand& o = ops[k];
        bool last = k + 1 == ops.size();
        if (o.at != at || ((o.width == 0 || o.role == Role::kCell) && !last))
            return false;
        if (o.width != 0 && o.width != 1 && o.width != 2 && o.width != 4 && o.width != 8)
            return false;
        at = o.end();
    }
    return true;
}

static_assert([] {
    for (Form f : kForms)
        if (!Tiles(Operands16(f)) || !Tiles(Operands64(f)))
            return false;
    return Tiles(rows::kBack64);
}());

// The number of roles, for tables indexed by role.
inline constexpr std::size_t kRoles = static_cast<std::size_t>(Role::kZero) + 1;

// ---- reading and writing operands ----

// The value of the field of operand o whose first byte is f: a signed one sign-extended, a
// backward one negated, each to 64 bits. Widths above most read as 0, so that a reader
// of a short window never reads past it.
template <std::uint32_t most = 8>
constexpr std::uint64_t LoadAt(const std::uint8_t* f, const Operand& o)
{
    std::uint64_t v = 0;
    bool sig = o.sign == Sign::kSigned;
    switch (o.width) {
    case 1: v = sig ? static_cast<std::uint64_t>(std::int64_t{static_cast<std::int8_t>(f[0])}) : f[0]; break;
    case 2: v = sig ? static_cast<std::uint64_t>(le::Sig16(f)) : le::Get16(f); break;
    case 4:
        if constexpr (most >= 4)
            v = sig ? static_cast<std::uint64_t>(std::int64_t{static_cast<std::int32_t>(le::Get32(f))}) : le::Get32(f);
        break;
    case 8:
        if constexpr (most >= 8)
            v = le::Get64(f);
        break;
    default: break;
    }
    return o.sign == Sign::kBackward ? 0 - v : v;
}

// Operand o (its cell j) of the instruction at at.
constexpr std::uint64_t Load(const std::uint8_t* at, const Operand& o, std::uint64_t j = 0)
{
    return LoadAt(at + o.at + std::uint64_t{o.width} * j, o);
}

// Writes v, less its bits beyond the width, into operand o (its cell j) of the instruction
// at at.
constexpr void Store(std::uint8_t* at, const Operand& o, std::uint64_t v, std::uint64_t j = 0)
{
    std::uint8_t* f = at + o.at + std::uint64_t{o.width} * j;
    if (o.sign == Sign::kBackward)
        v = 0 - v;
    switch (o.width) {
    case 1: f[0] = static_cast<std::uint8_t>(v); break;
    case 2: le::Put16(f, static_cast<std::uint32_t>(v)); break;
    case 4: le::Put32(f, static_cast<std::uint32_t>(v)); break;
    case 8: le::Put64(f, v); break;
    default: break;
    }
}

// True when operand o holds the value v as Load gives it back: a signed one's in two's
// complement, an unsigned one's from 0, a backward one's from 0 down.
constexpr bool Fits(const Operand& o, std::uint64_t v)
{
    if (o.width >= 8)
        return true;
    std::uint32_t bits = 8u * o.width;
    if (o.sign == Sign::kSigned) {
        auto s = static_cast<std::int64_t>(v);
        return s >= -(std::int64_t{1} << (bits - 1)) && s < (std::int64_t{1} << (bits - 1));
    }
    if (o.sign == Sign::kBackward)
        v = 0 - v;
    return v < (std::uint64_t{1} << bits);
}

// The offset that operand o (its cell j) of the instruction at offset q and of length len
// counts from. Offsets are unsigned and wrap as the VM's 64-bit arithmetic does; an
// object-file offset before code offset 0 is its two's complement.
constexpr std::uint64_t Base(const Operand& o, std::uint64_t q, std::uint64_t len, std::uint64_t j = 0)
{
    switch (o.from) {
    case From::kFieldLast: return q + o.at + std::uint64_t{o.width} * (j + 1) - 1;
    case From::kFieldEnd: return q + o.at + std::uint64_t{o.width} * (j + 1);
    case From::kInsnEnd: return q + len;
    default: return 0;
    }
}

// Points the displacement o (its cell j) of the instruction at insn, at offset q and of
// length len, at target t; false when the displacement does not fit, and then the field
// holds its low bits.
constexpr bool Aim(std::uint8_t* insn, std::uint64_t q, std::uint64_t len, const Operand& o, std::uint64_t t,
                   std::uint64_t j = 0)
{
    std::uint64_t d = t - Base(o, q, len, j);
    Store(insn, o, d, j);
    return Fits(o, d);
}

// Field offsets and lengths, counted from an instruction's first byte, all taken from the
// rows above.
inline constexpr std::uint32_t kOperand = 1;  // the first byte after the opcode, in every form
inline constexpr std::uint32_t kWideLen = FixedEnd(rows::kImm64);  // an image immediate or jump
inline constexpr std::uint32_t kPadLen = FixedEnd(rows::kZero64);  // the image's padded opcode and its zero byte
inline constexpr std::uint32_t kShortJumpLen = FixedEnd(rows::kSkip64);
inline constexpr std::uint32_t kDisp16From = Base(rows::kJump16[0], 0, 0);  // a 16-bit displacement's own second byte
static_assert(FixedEnd(rows::kJumpLast64) == kWideLen && FixedEnd(rows::kJumpNext64) == kWideLen);
static_assert(FixedEnd(rows::kBack64) == kShortJumpLen);

constexpr std::uint32_t Disp64From(Form f)
{
    return static_cast<std::uint32_t>(Base(Op64(f, Role::kDisplacement), 0, kWideLen));
}

// The jump table's object-file form: low, high (the table has high + 1 cells), ret (the
// default counts from ret's second byte), then the cells, each counting from its own
// second byte. The input length counts at most kMaxCells cells; the image form holds all
// high + 1 of them.
namespace Tab16 {
inline constexpr std::uint32_t kLow = Op16(Form::kTable, Role::kLow).at;
inline constexpr std::uint32_t kHigh = Op16(Form::kTable, Role::kHigh).at;
inline constexpr std::uint32_t kRet = Op16(Form::kTable, Role::kDefault).at;
inline constexpr std::uint32_t kRetFrom = static_cast<std::uint32_t>(Base(Op16(Form::kTable, Role::kDefault), 0, 0));
inline constexpr std::uint32_t kCells = Op16(Form::kTable, Role::kCell).at;
inline constexpr std::uint32_t kCell = Op16(Form::kTable, Role::kCell).width;
inline constexpr std::uint32_t kMaxCells = 30001;
inline constexpr std::uint32_t kLastInput = 65535;  // a default beyond it stands for the end of the code
inline constexpr std::uint32_t kReach = FixedEnd(rows::kTable16);  // the fixed fields end here
}  // namespace Tab16

// The jump table's image form: the bounds low and high, the default counting from
// the end of the whole table, then the cells, each counting from its own end.
namespace Tab64 {
inline constexpr std::uint32_t kLow = Op64(Form::kTable, Role::kLow).at;
inline constexpr std::uint32_t kHigh = Op64(Form::kTable, Role::kHigh).at;
inline constexpr std::uint32_t kDefault = Op64(Form::kTable, Role::kDefault).at;
inline constexpr std::uint32_t kCells = Op64(Form::kTable, Role::kCell).at;
inline constexpr std::uint32_t kCell = Op64(Form::kTable, Role::kCell).width;
inline constexpr std::uint64_t kMaxCells = zeq::kMaxImage / kCell;  // the most an image has room for
}  // namespace Tab64

// The cells a jump table of the given high word counts in its input length.
constexpr std::uint32_t InputCells16(std::uint32_t high)
{
    return high < Tab16::kMaxCells - 1 ? high + 1 : Tab16::kMaxCells;
}

constexpr std::uint32_t JumpTabLen16(std::uint32_t high)
{
    return Tab16::kCells + Tab16::kCell * InputCells16(high);
}

constexpr std::uint64_t JumpTabLen64(std::uint64_t cells)
{
    return Tab64::kCells + Tab64::kCell * cells;
}

// Operand bytes after the escape instruction's sub-code.
constexpr std::uint32_t QuadLen(std::uint32_t sub)
{
    switch (sub) {
    case 0: case 1: case 2: case 4: case 5: case 6: case 10:
        return 1;
    case 3: case 7:
        return 2;
    default:
        return 0;
    }
}

// Where the bytes of inline data and of the escape's operands begin, in both forms.
inline constexpr std::uint32_t kBytesFrom = FixedEnd(rows::kData);
static_assert(FixedEnd(rows::kSubCode) == kBytesFrom);

// Length of an escape or inline-data instruction, the same in both forms, from the byte
// that follows its opcode.
constexpr std::uint32_t OperandLen(Form f, std::uint32_t next)
{
    return kBytesFrom + (f == Form::kSubCode ? QuadLen(next) : next);
}

// One opcode: in and out are its lengths in the two forms, 0 where the operands decide
// them; wide is 1 when the image form differs from the input form.
struct Op {
    std::uint8_t in, out;
    Form form;
    std::uint8_t wide;
};

inline constexpr std::array<Op, 256> kOps = [] {
    std::array<Op, 256> t{};
    for (auto& o : t)
        o = {1, 1, Form::kPlain, 0};
    for (const Row& r : kRows) {
        bool wide = Wide(r.form);
        // A widened form of fixed length has its image rows' length.
        auto out = static_cast<std::uint8_t>(r.in == 0 ? 0 : wide ? FixedEnd(Operands64(r.form)) : r.in);
        for (unsigned op = r.lo; op <= r.hi; ++op)
            t[op] = {r.in, out, r.form, static_cast<std::uint8_t>(wide)};
    }
    return t;
}();

// The number of opcodes, the first byte of every instruction.
inline constexpr std::uint32_t kOpcodes = kOps.size();

// The input lengths of the forms with fixed operands are their rows' ends.
static_assert([] {
    for (const Row& r : kRows)
        if (r.form != Form::kPlain && r.in != 0 && r.in != FixedEnd(Operands16(r.form)))
            return false;
    return true;
}());

// The form of opcode op in an image; shortJumps reads 226 and 229 as the generators'
// images have them.
constexpr Form FormOf(std::uint8_t op, bool shortJumps)
{
    return shortJumps && (op == kSkip || op == kBack) ? Form::kShortJump : kOps[op].form;
}

// One instruction of either form with its fixed fields decoded.
struct Insn {
    std::uint8_t op = 0;
    Form form = Form::kPlain;
    std::uint64_t len = 0;     // in this form; 0 for an image jump table whose bounds make none
    std::uint64_t out = 0;     // the length of its image form: len, or the widened length
    std::uint64_t imm = 0;     // an immediate as the image holds it (143's sign-extended)
    std::int64_t disp = 0;     // a jump's displacement; a jump table's default one
    std::uint64_t low = 0, high = 0;  // a jump table's value range, both ends included
    std::uint64_t cells = 0;   // a jump table's cells as this form's length counts them
    std::uint64_t wideCells = 0;  // the cells of its image form
    bool defaultPast = false;  // an object-file default beyond the input space
    bool whole = false;        // all len bytes lie inside the bytes decoded from
};

// The number of offsets the instruction's displacements name: its jump target, or its
// default and each cell.
inline std::uint64_t Targets(const Insn& x)
{
    switch (x.form) {
    case Form::kJumpLast:
    case Form::kJumpNext:
    case Form::kShortJump:
        return 1;
    case Form::kTable:
        return 1 + x.cells;
    default:
        return 0;
    }
}

// The fixed fields of the instruction at offset at of bytes, copied where they reach past
// its end; what lies past the end reads as 0 and is never taken for bytes of the input.
template <std::size_t N>
struct Window {
    std::array<std::uint8_t, N> buf{};
    const std::uint8_t* at;

    Window(std::span<const std::uint8_t> bytes, std::uint64_t off)
    {
        if (off < bytes.size() && bytes.size() - off >= N) {
            at = bytes.data() + off;
            return;
        }
        if (off < bytes.size())
            std::copy_n(bytes.data() + off, std::min<std::uint64_t>(N, bytes.size() - off), buf.begin());
        at = buf.data();
    }
    Window(const Window&) = delete;  // at may point into buf
    Window& operator=(const Window&) = delete;
};

// ---- the object-file form ----

namespace rows16 {
inline constexpr Operand kDisp = Op16(Form::kJumpLast, Role::kDisplacement);
inline constexpr Operand kDefault = Op16(Form::kTable, Role::kDefault);
inline constexpr Operand kCell = Op16(Form::kTable, Role::kCell);
}  // namespace rows16

// Where each 16-bit displacement of the instruction at code offset p counts from: the
// second byte of its own field.
inline std::int64_t DispFrom16(std::int64_t p)
{
    return p + kDisp16From;
}

inline std::int64_t DefaultFrom16(std::int64_t p)
{
    return p + Tab16::kRetFrom;
}

inline std::int64_t CellFrom16(std::int64_t p, std::uint64_t j)
{
    return static_cast<std::int64_t>(Base(rows16::kCell, static_cast<std::uint64_t>(p), 0, j));
}

inline std::int64_t CellTarget16(const std::uint8_t* at, std::int64_t p, std::uint64_t j)
{
    return CellFrom16(p, j) + static_cast<std::int64_t>(Load(at, rows16::kCell, j));
}

// True when a jump table's default lies beyond the input space, where it stands for the end
// of the code.
inline bool DefaultPast16(std::int64_t p, std::uint64_t ret)
{
    return DefaultFrom16(p) + static_cast<std::int64_t>(ret) > Tab16::kLastInput;
}

inline std::int64_t DefaultTarget16(std::int64_t p, std::uint64_t ret, std::uint32_t codeEnd)
{
    return DefaultPast16(p, ret) ? codeEnd : DefaultFrom16(p) + static_cast<std::int64_t>(ret);
}

// The input and image lengths of an instruction whose input form's fixed fields lie at at;
// a jump table's image form holds every cell that its input length may leave uncounted.
struct Lens {
    std::uint32_t in, out;
};

inline Lens Lens16(const std::uint8_t* at)
{
    const Op& o = kOps[at[0]];
    if (o.in != 0)
        return {o.in, o.out};
    if (o.form != Form::kTable)
        return {OperandLen(o.form, at[kOperand]), OperandLen(o.form, at[kOperand])};
    auto high = static_cast<std::uint32_t>(Load(at, Op16(Form::kTable, Role::kHigh)));
    return {JumpTabLen16(high), static_cast<std::uint32_t>(JumpTabLen64(std::uint64_t{high} + 1))};
}

// Fills x's fields from the fixed operands ops of the instruction whose first N bytes lie
// at at; the cells and the bytes of variable number stay where they are.
template <std::size_t N>
inline void Fill(Insn& x, const std::uint8_t* at, std::span<const Operand> ops)
{
    for (const Operand& o : ops) {
        if (o.role == Role::kCell || o.width == 0 || o.end() > N)  // no fixed row reaches past N
            continue;
        std::uint64_t v = LoadAt<N - 1>(at + o.at, o);  // after the opcode, N - 1 bytes at most
        switch (o.role) {
        case Role::kImmediate: x.imm = v; break;
        case Role::kDisplacement:
        case Role::kDefault: x.disp = static_cast<std::int64_t>(v); break;
        case Role::kLow: x.low = v; break;
        case Role::kHigh: x.high = o.from == From::kLow ? x.low + v : v; break;
        default: break;
        }
    }
}

// The object-file instruction at code offset p of code, whose bytes end at code.size().
inline Insn Decode16(std::span<const std::uint8_t> code, std::uint64_t p)
{
    Window<Tab16::kReach> w(code, p);
    const std::uint8_t* at = w.at;
    Insn x;
    x.op = at[0];
    x.form = kOps[x.op].form;
    Lens n = Lens16(at);
    x.len = n.in;
    x.out = n.out;
    x.whole = p < code.size() && x.len <= code.size() - p;
    Fill<Tab16::kReach>(x, at, Operands16(x.form));
    if (x.form == Form::kTable) {
        std::uint64_t span = x.high - x.low;
        x.cells = InputCells16(static_cast<std::uint32_t>(span));
        x.wideCells = span + 1;
        x.defaultPast = DefaultPast16(static_cast<std::int64_t>(p), static_cast<std::uint64_t>(x.disp));
    }
    return x;
}

// The code offset that target k of the object-file instruction x at code offset p of code
// names: a jump's target; a jump table's default (k = 0), reached beyond the input space as
// codeEnd, and its cells (k = 1 + j), a cell past code's end reading as 0.
inline std::int64_t Target16(std::span<const std::uint8_t> code, std::uint64_t p, const Insn& x, std::uint64_t k,
                             std::uint32_t codeEnd)
{
    auto sp = static_cast<std::int64_t>(p);
    if (x.form != Form::kTable)
        return DispFrom16(sp) + x.disp;
    if (k == 0)
        return DefaultTarget16(sp, static_cast<std::uint64_t>(x.disp), codeEnd);
    std::uint64_t j = k - 1;
    constexpr Operand c = rows16::kCell;
    Window<c.width> cell(code, p + c.at + c.width * j);
    return CellFrom16(sp, j) + static_cast<std::int64_t>(LoadAt(cell.at, c));
}

// Where an image jump table's cell j counts from: the end of the cell.
constexpr std::uint64_t CellFrom64(std::uint64_t q, std::uint64_t j)
{
    return Base(Op64(Form::kTable, Role::kCell), q, 0, j);
}

// Writes the image form of the widened instruction at (code offset p) to to (image offset
// q). map gives the image offset of a code offset. A jump table's cells are read up to
// high + 1 whatever the input length counts: the caller has checked that they lie in reach.
// Each form's rows are constants here, so every load and store is one move.
template <typename Map>
inline void Widen(const std::uint8_t* at, std::uint32_t p, std::uint8_t* to, std::uint32_t q, std::uint32_t codeEnd,
                  const Map& map)
{
    constexpr Operand u16 = Op16(Form::kImmU16, Role::kImmediate), s32 = Op16(Form::kImmS32, Role::kImmediate);
    constexpr Operand wide = Op64(Form::kImmU16, Role::kImmediate), zero = Op64(Form::kGainsZero, Role::kZero);
    static_assert(wide == Op64(Form::kImmS32, Role::kImmediate));  // the image has one immediate, under 142
    constexpr Operand d = rows16::kDisp;
    static_assert(d == Op16(Form::kJumpNext, Role::kDisplacement));
    Form f = kOps[at[0]].form;
    switch (f) {
    case Form::kImmU16:
        to[0] = kImm16;
        Store(to, wide, Load(at, u16));
        return;
    case Form::kImmS32:
        to[0] = kImm16;
        Store(to, wide, Load(at, s32));
        return;
    case Form::kJumpLast:
    case Form::kJumpNext: {  // one case: the two differ only in where they count from
        constexpr Operand last = Op64(Form::kJumpLast, Role::kDisplacement), next = Op64(Form::kJumpNext, Role::kDisplacement);
        static_assert(last.at == next.at && last.width == next.width && last.sign == next.sign);
        std::uint64_t from = f == Form::kJumpLast ? Base(last, q, kWideLen) : Base(next, q, kWideLen);
        to[0] = at[0];
        Store(to, last, map(static_cast<std::int64_t>(Base(d, p, 0) + Load(at, d))) - from);
        return;
    }
    case Form::kGainsZero:
        to[0] = at[0];
        Store(to, zero, 0);
        return;
    default: {
        constexpr Operand low16 = Op16(Form::kTable, Role::kLow), high16 = Op16(Form::kTable, Role::kHigh);
        constexpr Operand low64 = Op64(Form::kTable, Role::kLow), high64 = Op64(Form::kTable, Role::kHigh);
        constexpr Operand dflt64 = Op64(Form::kTable, Role::kDefault), cell64 = Op64(Form::kTable, Role::kCell);
        static_assert(high16.from == From::kLow && high64.from == From::kNothing);
        std::uint64_t low = Load(at, low16);
        std::uint64_t n = Load(at, high16) + 1;
        std::uint64_t len = JumpTabLen64(n);
        to[0] = kJumpTab;
        Store(to, low64, low);
        Store(to, high64, low + n - 1);
        constexpr Operand dflt16 = rows16::kDefault;
        std::int64_t dflt = DefaultTarget16(p, Load(at, dflt16), codeEnd);
        Store(to, dflt64, map(dflt) - Base(dflt64, q, len));
        for (std::uint64_t j = 0; j < n; ++j)
            Store(to, cell64, map(CellTarget16(at, p, j)) - Base(cell64, q, len, j), j);
        return;
    }
    }
}

// ---- the module-image form ----

// The length of opcode op read in form f, in the image or the object file, where the opcode
// alone decides it; 0 where its operands do.
constexpr std::uint64_t FixedLen(std::uint8_t op, Form f, bool image)
{
    if (f == Form::kShortJump)
        return kShortJumpLen;
    return image ? kOps[op].out : kOps[op].in;
}

// The length of the image instruction whose fixed fields lie at at; 0 for a jump table
// whose high bound lies below its low bound or that holds more cells than an image has
// room for. shortJumps reads 226 and 229 as the generators write them.
inline std::uint64_t Len64(const std::uint8_t* at, bool shortJumps)
{
    const Op& o = kOps[at[0]];
    if (std::uint64_t len = FixedLen(at[0], FormOf(at[0], shortJumps), true))
        return len;
    if (o.form != Form::kTable)
        return OperandLen(o.form, at[kOperand]);
    std::uint64_t low = Load(at, Op64(Form::kTable, Role::kLow)), high = Load(at, Op64(Form::kTable, Role::kHigh));
    if (high < low || high - low >= Tab64::kMaxCells)
        return 0;
    return JumpTabLen64(high - low + 1);
}

// The image instruction at image offset q of img, whose bytes end at img.size().
inline Insn Decode64(std::span<const std::uint8_t> img, std::uint64_t q, bool shortJumps = false)
{
    Window<Tab64::kCells> w(img, q);
    const std::uint8_t* at = w.at;
    Insn x;
    x.op = at[0];
    x.form = FormOf(x.op, shortJumps);
    x.len = x.out = Len64(at, shortJumps);
    x.whole = x.len > 0 && q < img.size() && x.len <= img.size() - q;
    Fill<Tab64::kCells>(x, at, Operands64(x.op, x.form));
    if (x.form == Form::kTable)
        x.cells = x.wideCells = x.len == 0 ? 0 : x.high - x.low + 1;
    return x;
}

// The image offset that target k of the image instruction x at image offset q of img
// names, as Target16 numbers them; offsets wrap as the VM's 64-bit arithmetic does, and a
// cell past img's end reads as 0.
inline std::uint64_t Target64(std::span<const std::uint8_t> img, std::uint64_t q, const Insn& x, std::uint64_t k)
{
    auto disp = static_cast<std::uint64_t>(x.disp);
    if (x.form == Form::kShortJump)
        return Base(Op64(Form::kShortJump, Role::kDisplacement), q, kShortJumpLen) + disp;
    if (x.form != Form::kTable)
        return Base(Op64(x.form, Role::kDisplacement), q, kWideLen) + disp;
    if (k == 0)
        return Base(Op64(Form::kTable, Role::kDefault), q, x.len) + disp;
    constexpr Operand c = Op64(Form::kTable, Role::kCell);
    Window<c.width> cell(img, q + c.at + c.width * (k - 1));
    return CellFrom64(q, k - 1) + LoadAt(cell.at, c);
}

// ---- encoding ----

// The operands of one instruction to encode, by role. A displacement is given as the
// offset it names, in the space of the instruction's own offset (code offsets, image
// offsets); an object-file offset before code offset 0 as its two's complement.
struct Values {
    std::uint64_t imm = 0;  // an immediate; a signed field's may also be given as its unsigned bits
    std::uint64_t target = 0;             // a jump's target
    std::uint64_t low = 0;                // a jump table's low bound; it has one cell per target in cells
    std::uint64_t dflt = 0;               // its default target
    std::span<const std::uint64_t> cells = {};  // its cells' targets
    std::uint8_t sub = 0;                  // the escape's sub-code
    // The bytes a plain instruction, inline data or the escape (after its sub-code) carries.
    std::span<const std::uint8_t> bytes = {};
};

enum class Fault : std::uint8_t {
    kNone,
    kRoom,   // the instruction does not fit the buffer: nothing is written
    kShape,  // the operands are not the opcode's: too many or too few bytes or cells; nothing is written
    kRange,  // an operand does not fit its field: all is written, that field with the value's low bits
};

struct [[nodiscard]] Encoded {
    std::uint64_t len = 0;  // bytes written
    Fault fault = Fault::kNone;
    Role role = Role::kBytes;  // the operand of a kShape or kRange fault, the first that does not fit
    std::uint64_t cell = 0;    // the cell of a jump table's kRange fault in its cells
    explicit operator bool() const { return fault == Fault::kNone; }
};

namespace detail {

// Encodes opcode op of form f, whose operand rows are ops, at offset q into to; most is the
// most cells a jump table may have in this form.
inline Encoded Encode(std::span<std::uint8_t> to, std::uint64_t q, std::uint8_t op, Form f,
                      std::span<const Operand> ops, std::uint64_t fixedLen, std::uint64_t most, const Values& v)
{
    Encoded e;
    std::uint64_t len = fixedLen;
    std::uint64_t n = v.cells.size();
    auto shape = [&](Role r) {
        e.fault = Fault::kShape;
        e.role = r;
        return e;
    };
    switch (f) {
    case Form::kPlain:
        if (v.bytes.size() != len - 1)
            return shape(Role::kBytes);
        break;
    case Form::kSubCode:
        len = OperandLen(f, v.sub);
        if (v.bytes.size() != QuadLen(v.sub))
            return shape(Role::kData);
        break;
    case Form::kData:
        len = kBytesFrom + v.bytes.size();
        break;
    case Form::kTable:
        if (n == 0 || n > most)
            return shape(Role::kCell);
        len = FixedEnd(ops) + Find(ops, Role::kCell).width * n;
        break;
    default:
        break;
    }
    if (len > to.size()) {
        e.fault = Fault::kRoom;
        return e;
    }
    std::uint8_t* at = to.data();
    std::fill_n(at, len, std::uint8_t{0});
    at[0] = op;
    auto range = [&](bool fits, Role r, std::uint64_t cell = 0) {
        if (!fits && e.fault == Fault::kNone) {
            e.fault = Fault::kRange;
            e.role = r;
            e.cell = cell;
        }
    };
    for (const Operand& o : ops) {
        switch (o.role) {
        case Role::kImmediate: {
            Operand bits = o;
            bits.sign = Sign::kUnsigned;
            range(Fits(o, v.imm) || Fits(bits, v.imm), o.role);
            Store(at, o, v.imm);
            break;
        }
        case Role::kDisplacement:
            range(Aim(at, q, len, o, v.target), o.role);
            break;
        case Role::kSubCode:
            Store(at, o, v.sub);
            break;
        case Role::kCount:
            range(Fits(o, v.bytes.size()), o.role);
            Store(at, o, v.bytes.size());
            break;
        case Role::kData:
        case Role::kBytes:
            std::copy(v.bytes.begin(), v.bytes.end(), at + o.at);
            break;
        case Role::kLow:
            range(Fits(o, v.low), o.role);
            Store(at, o, v.low);
            break;
        case Role::kHigh: {
            std::uint64_t high = v.low + (n - 1);
            range(o.from == From::kLow || high >= v.low, o.role);
            Store(at, o, o.from == From::kLow ? n - 1 : high);
            break;
        }
        case Role::kDefault:
            range(Aim(at, q, len, o, v.dflt), o.role);
            break;
        case Role::kCell:
            for (std::size_t j = 0; j < v.cells.size(); ++j)
                range(Aim(at, q, len, o, v.cells[j], j), o.role, j);
            break;
        case Role::kZero:
            break;
        }
    }
    e.len = len;
    return e;
}

}  // namespace detail

// Encodes the object-file instruction of opcode op with the operands v at code offset q
// into to.
inline Encoded Encode16(std::span<std::uint8_t> to, std::uint64_t q, std::uint8_t op, const Values& v)
{
    const Op& o = kOps[op];
    return detail::Encode(to, q, op, o.form, Operands16(o.form), o.in, Tab16::kMaxCells, v);
}

// Encodes the image instruction of opcode op with the operands v at image offset q into
// to; shortJumps writes 226 and 229 as the generators' images have them.
inline Encoded Encode64(std::span<std::uint8_t> to, std::uint64_t q, std::uint8_t op, const Values& v,
                        bool shortJumps = false)
{
    Form f = FormOf(op, shortJumps);
    return detail::Encode(to, q, op, f, Operands64(op, f), FixedLen(op, f, true),
                          Tab64::kMaxCells, v);
}

}  // namespace yavu::instr

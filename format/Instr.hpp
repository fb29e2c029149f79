// The byte-coded instruction set in its two forms: the object file's 16-bit form and the
// module image's 64-bit form. One table gives every opcode's input length and form; each
// form fixes its image length and where its fields lie in both forms. The translator, the
// dumper, the object-file builder and the assembler all read instructions through here.
#pragma once

#include <array>
#include <cstdint>

#include "Bytes.hpp"
#include "ImageFormat.hpp"

namespace Instr {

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

enum class Form : std::uint8_t {
    kPlain,      // the same bytes in both forms
    kSubCode,    // a sub-code and QuadLen(sub) operand bytes; the same in both forms
    kData,       // a count byte n and n data bytes; the same in both forms
    kImmU16,     // unsigned 16-bit immediate; the image's is zero-extended to 64 bits
    kImmS32,     // signed 32-bit immediate; the image holds it sign-extended under opcode 142
    kJumpLast,   // 16-bit displacement; the image's 64-bit one counts from its own last byte
    kJumpNext,   // 16-bit displacement; the image's 64-bit one counts from the byte after it
    kGainsZero,  // a lone opcode that gains a zero byte in the image
    kTable,      // the jump table: value range, default and one displacement per cell
    kShortJump,  // the generators' one-byte jump distance, in their images only
};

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
inline constexpr std::uint32_t kShortJumpLen = 2;

// Field offsets, counted from an instruction's first byte.
inline constexpr std::uint32_t kOperand = 1;     // the first byte after the opcode, in every form
inline constexpr std::uint32_t kWideLen = 9;     // an image immediate or jump: opcode and 64 bits
inline constexpr std::uint32_t kPadLen = 2;      // the image's padded opcode and its zero byte
inline constexpr std::uint32_t kDisp16From = 2;  // a 16-bit displacement counts from its second byte

constexpr std::uint32_t Disp64From(Form f)
{
    return f == Form::kJumpLast ? 8 : 9;
}

// The jump table's object-file form: low, high (the table has high + 1 cells), ret (the
// default counts from ret's second byte), then the cells, each counting from its own
// second byte. The input length counts at most kMaxCells cells.
namespace Tab16 {
inline constexpr std::uint32_t kLow = 1;
inline constexpr std::uint32_t kHigh = 3;
inline constexpr std::uint32_t kRet = 5;
inline constexpr std::uint32_t kRetFrom = 6;
inline constexpr std::uint32_t kCells = 7;
inline constexpr std::uint32_t kCell = 2;
inline constexpr std::uint32_t kMaxCells = 30001;
inline constexpr std::uint32_t kLastInput = 65535;  // a default beyond it stands for the end of the code
}  // namespace Tab16

// The jump table's image form: the bounds low and low + high, the default counting from
// the end of the whole table, then the cells, each counting from its own end.
namespace Tab64 {
inline constexpr std::uint32_t kLow = 1;
inline constexpr std::uint32_t kHigh = 9;
inline constexpr std::uint32_t kDefault = 17;
inline constexpr std::uint32_t kCells = 25;
inline constexpr std::uint32_t kCell = 8;
}  // namespace Tab64

constexpr std::uint32_t JumpTabLen16(std::uint32_t high)
{
    return Tab16::kCells + Tab16::kCell * (high < Tab16::kMaxCells - 1 ? high + 1 : Tab16::kMaxCells);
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

// Length of an escape or inline-data instruction, the same in both forms, from the byte
// that follows its opcode.
constexpr std::uint32_t OperandLen(Form f, std::uint32_t next)
{
    return 2 + (f == Form::kSubCode ? QuadLen(next) : next);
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
        for (unsigned op = r.lo; op <= r.hi; ++op) {
            Op& o = t[op];
            o = {r.in, r.in, r.form, 1};
            switch (r.form) {
            case Form::kPlain:
            case Form::kSubCode:
            case Form::kData:
                o.wide = 0;
                break;
            case Form::kImmU16:
            case Form::kImmS32:
            case Form::kJumpLast:
            case Form::kJumpNext:
                o.out = kWideLen;
                break;
            case Form::kGainsZero:
                o.out = kPadLen;
                break;
            case Form::kTable:
            case Form::kShortJump:  // no row has it
                break;
            }
        }
    }
    return t;
}();

// One instruction of either form with its fixed fields decoded.
struct Insn {
    std::uint8_t op = 0;
    Form form = Form::kPlain;
    std::uint64_t len = 0;     // in this form; 0 for an image jump table whose bounds make none
    std::uint64_t imm = 0;     // an immediate as the image holds it (143's sign-extended)
    std::int64_t disp = 0;     // a jump's displacement; an image jump table's default one
    std::uint64_t low = 0, high = 0;  // a jump table's value range, both ends included
    std::uint64_t cells = 0;   // a jump table's cells in this form
    std::uint64_t ret = 0;     // an object-file jump table's distance to its default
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

// ---- the object-file form ----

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
    return p + static_cast<std::int64_t>(Tab16::kCells + Tab16::kCell * j) + 1;
}

inline std::int64_t CellTarget16(const std::uint8_t* at, std::int64_t p, std::uint64_t j)
{
    return CellFrom16(p, j) + Le::Sig16(at + Tab16::kCells + Tab16::kCell * j);
}

// A jump table's default: beyond the input space it stands for the end of the code.
inline std::int64_t DefaultTarget16(std::int64_t p, std::uint64_t ret, std::uint32_t codeEnd)
{
    std::int64_t t = DefaultFrom16(p) + static_cast<std::int64_t>(ret);
    return t > Tab16::kLastInput ? codeEnd : t;
}

// 143's immediate as the image holds it: sign-extended to 64 bits.
inline std::uint64_t Imm32(const std::uint8_t* at)
{
    return static_cast<std::uint64_t>(std::int64_t{static_cast<std::int32_t>(Le::Get32(at + kOperand))});
}

// The input length of the instruction whose opcode is at[0], from its fixed fields only.
inline std::uint32_t Len16(const std::uint8_t* at)
{
    const Op& o = kOps[at[0]];
    if (o.in != 0)
        return o.in;
    if (o.form == Form::kTable)
        return JumpTabLen16(Le::Get16(at + Tab16::kHigh));
    return OperandLen(o.form, at[kOperand]);
}

// The fixed fields of the object-file instruction at[0, Len16(at)), the translated length
// among them (a jump table's is not capped).
inline Insn Decode16(const std::uint8_t* at)
{
    Insn x;
    x.op = at[0];
    x.form = kOps[x.op].form;
    x.len = Len16(at);
    switch (x.form) {
    case Form::kImmU16:
        x.imm = Le::Get16(at + kOperand);
        break;
    case Form::kImmS32:
        x.imm = Imm32(at);
        break;
    case Form::kJumpLast:
    case Form::kJumpNext:
        x.disp = Le::Sig16(at + kOperand);
        break;
    case Form::kTable:
        x.low = Le::Get16(at + Tab16::kLow);
        x.high = x.low + Le::Get16(at + Tab16::kHigh);
        x.ret = Le::Get16(at + Tab16::kRet);
        x.cells = (x.len - Tab16::kCells) / Tab16::kCell;
        break;
    default:
        break;
    }
    return x;
}

// The code offset that target k of the object-file instruction at code offset p names: a
// jump's target; a jump table's default (k = 0), reached beyond the input space as the end
// of the code, and its cells (k = 1 + j).
inline std::int64_t Target16(const std::uint8_t* at, std::int64_t p, const Insn& x, std::uint64_t k, std::uint32_t codeEnd)
{
    if (x.form != Form::kTable)
        return DispFrom16(p) + x.disp;
    return k > 0 ? CellTarget16(at, p, k - 1) : DefaultTarget16(p, x.ret, codeEnd);
}

// Writes the image form of the widened instruction at (code offset p) to to (image offset
// q). map gives the image offset of a code offset. A jump table's cells are read up to
// high + 1 whatever the input length counts: the caller has checked that they lie in reach.
template <typename Map>
inline void Widen(const std::uint8_t* at, std::uint32_t p, std::uint8_t* to, std::uint32_t q, std::uint32_t codeEnd,
                  const Map& map)
{
    Form f = kOps[at[0]].form;
    switch (f) {
    case Form::kImmU16:
        to[0] = kImm16;
        Le::Put64(to + kOperand, Le::Get16(at + kOperand));
        return;
    case Form::kImmS32:
        to[0] = kImm16;
        Le::Put64(to + kOperand, Imm32(at));
        return;
    case Form::kJumpLast:
    case Form::kJumpNext:
        to[0] = at[0];
        Le::Put64(to + kOperand, map(DispFrom16(p) + Le::Sig16(at + kOperand)) - (q + Disp64From(f)));
        return;
    case Form::kGainsZero:
        to[0] = at[0];
        to[1] = 0;
        return;
    default: {
        std::uint64_t low = Le::Get16(at + Tab16::kLow);
        std::uint64_t high = Le::Get16(at + Tab16::kHigh);
        std::uint64_t n = high + 1;
        to[0] = kJumpTab;
        Le::Put64(to + Tab64::kLow, low);
        Le::Put64(to + Tab64::kHigh, low + high);
        std::int64_t dflt = DefaultTarget16(p, Le::Get16(at + Tab16::kRet), codeEnd);
        Le::Put64(to + Tab64::kDefault, map(dflt) - (q + JumpTabLen64(n)));
        for (std::uint64_t j = 0; j < n; ++j) {
            std::uint64_t cell = Tab64::kCells + Tab64::kCell * j;
            Le::Put64(to + cell, map(CellTarget16(at, p, j)) - (q + cell + Tab64::kCell));
        }
        return;
    }
    }
}

// ---- the module-image form ----

// The decoders read an instruction's fixed fields, at most this far from its first byte;
// the jump table's cells are read only by Target16, Target64 and Widen.
inline constexpr std::uint32_t kFixedReach = Tab64::kCells;

// The length of the image instruction whose opcode is at[0], from its fixed fields only;
// 0 for a jump table whose high bound lies below its low bound or that holds more cells
// than an image has room for. shortJumps reads 226 and 229 as the generators write them.
inline std::uint64_t Len64(const std::uint8_t* at, bool shortJumps = false)
{
    if (shortJumps && (at[0] == kSkip || at[0] == kBack))
        return kShortJumpLen;
    const Op& o = kOps[at[0]];
    if (o.out != 0)
        return o.out;
    if (o.form != Form::kTable)
        return OperandLen(o.form, at[kOperand]);
    std::uint64_t low = Le::Get64(at + Tab64::kLow), high = Le::Get64(at + Tab64::kHigh);
    if (high < low || high - low >= Zeq::kMaxImage / Tab64::kCell)
        return 0;
    return JumpTabLen64(high - low + 1);
}

inline Insn Decode64(const std::uint8_t* at, bool shortJumps = false)
{
    Insn x;
    x.op = at[0];
    x.form = kOps[x.op].form;
    x.len = Len64(at, shortJumps);
    if (shortJumps && (x.op == kSkip || x.op == kBack)) {
        x.form = Form::kShortJump;
        x.disp = x.op == kSkip ? at[kOperand] : -std::int64_t{at[kOperand]};
        return x;
    }
    switch (x.form) {
    case Form::kImmU16:
    case Form::kImmS32:
        x.imm = Le::Get64(at + kOperand);
        break;
    case Form::kJumpLast:
    case Form::kJumpNext:
        x.disp = static_cast<std::int64_t>(Le::Get64(at + kOperand));
        break;
    case Form::kTable:
        x.low = Le::Get64(at + Tab64::kLow);
        x.high = Le::Get64(at + Tab64::kHigh);
        x.disp = static_cast<std::int64_t>(Le::Get64(at + Tab64::kDefault));
        x.cells = x.len == 0 ? 0 : x.high - x.low + 1;
        break;
    default:
        break;
    }
    return x;
}

// The image offset that target k of the image instruction at image offset q names, as
// Target16 numbers them; offsets wrap as the VM's 64-bit arithmetic does.
inline std::uint64_t Target64(const std::uint8_t* at, std::uint64_t q, const Insn& x, std::uint64_t k)
{
    if (x.form == Form::kShortJump)
        return q + kShortJumpLen + static_cast<std::uint64_t>(x.disp);
    if (x.form != Form::kTable)
        return q + Disp64From(x.form) + static_cast<std::uint64_t>(x.disp);
    if (k == 0)
        return q + x.len + static_cast<std::uint64_t>(x.disp);
    std::uint64_t cell = Tab64::kCells + Tab64::kCell * (k - 1);
    return q + cell + Tab64::kCell + Le::Get64(at + cell);
}

}  // namespace Instr

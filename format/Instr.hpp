// The byte-coded instruction set in its two forms: the object file's 16-bit form and the
// module image's 64-bit form. One table gives every opcode's input length and form; each
// form fixes its image length and where its fields lie in both forms. The translator, the
// dumper, the object-file builder and the assembler all read instructions through here:
// Decode16 and Decode64 are the one reading of each form.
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
// second byte. The input length counts at most kMaxCells cells; the image form holds all
// high + 1 of them.
namespace Tab16 {
inline constexpr std::uint32_t kLow = 1;
inline constexpr std::uint32_t kHigh = 3;
inline constexpr std::uint32_t kRet = 5;
inline constexpr std::uint32_t kRetFrom = 6;
inline constexpr std::uint32_t kCells = 7;
inline constexpr std::uint32_t kCell = 2;
inline constexpr std::uint32_t kMaxCells = 30001;
inline constexpr std::uint32_t kLastInput = 65535;  // a default beyond it stands for the end of the code
inline constexpr std::uint32_t kReach = kCells;      // the fixed fields end here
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
    std::uint64_t out = 0;     // the length of its image form: len, or the widened length
    std::uint64_t imm = 0;     // an immediate as the image holds it (143's sign-extended)
    std::int64_t disp = 0;     // a jump's displacement; an image jump table's default one
    std::uint64_t low = 0, high = 0;  // a jump table's value range, both ends included
    std::uint64_t cells = 0;   // a jump table's cells as this form's length counts them
    std::uint64_t wideCells = 0;  // the cells of its image form
    std::uint64_t ret = 0;     // an object-file jump table's distance to its default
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

// The 16-bit word at offset off of bytes; a byte past the end reads as 0.
inline std::uint32_t Word16(std::span<const std::uint8_t> bytes, std::uint64_t off)
{
    Window<2> w(bytes, off);
    return le::Get16(w.at);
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
    return CellFrom16(p, j) + le::Sig16(at + Tab16::kCells + Tab16::kCell * j);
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

// 143's immediate as the image holds it: sign-extended to 64 bits.
inline std::uint64_t Imm32(const std::uint8_t* at)
{
    return static_cast<std::uint64_t>(std::int64_t{static_cast<std::int32_t>(le::Get32(at + kOperand))});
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
    if (o.form != Form::kTable) {
        std::uint32_t n = OperandLen(o.form, at[kOperand]);
        return {n, n};
    }
    std::uint32_t high = le::Get16(at + Tab16::kHigh);
    return {JumpTabLen16(high), static_cast<std::uint32_t>(JumpTabLen64(std::uint64_t{high} + 1))};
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
    switch (x.form) {
    case Form::kImmU16:
        x.imm = le::Get16(at + kOperand);
        break;
    case Form::kImmS32:
        x.imm = Imm32(at);
        break;
    case Form::kJumpLast:
    case Form::kJumpNext:
        x.disp = le::Sig16(at + kOperand);
        break;
    case Form::kTable:
        x.low = le::Get16(at + Tab16::kLow);
        x.high = x.low + le::Get16(at + Tab16::kHigh);
        x.ret = le::Get16(at + Tab16::kRet);
        x.cells = InputCells16(le::Get16(at + Tab16::kHigh));
        x.wideCells = std::uint64_t{le::Get16(at + Tab16::kHigh)} + 1;
        x.defaultPast = DefaultPast16(static_cast<std::int64_t>(p), x.ret);
        break;
    default:
        break;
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
        return DefaultTarget16(sp, x.ret, codeEnd);
    std::uint64_t j = k - 1;
    return CellFrom16(sp, j) + static_cast<std::int16_t>(Word16(code, p + Tab16::kCells + Tab16::kCell * j));
}

// Where an image jump table's default and its cell j count from: the end of the table of
// cells cells, and the end of the cell.
constexpr std::uint64_t DefaultFrom64(std::uint64_t q, std::uint64_t cells)
{
    return q + JumpTabLen64(cells);
}

constexpr std::uint64_t CellFrom64(std::uint64_t q, std::uint64_t j)
{
    return q + Tab64::kCells + Tab64::kCell * (j + 1);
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
        le::Put64(to + kOperand, le::Get16(at + kOperand));
        return;
    case Form::kImmS32:
        to[0] = kImm16;
        le::Put64(to + kOperand, Imm32(at));
        return;
    case Form::kJumpLast:
    case Form::kJumpNext:
        to[0] = at[0];
        le::Put64(to + kOperand, map(DispFrom16(p) + le::Sig16(at + kOperand)) - (q + Disp64From(f)));
        return;
    case Form::kGainsZero:
        to[0] = at[0];
        to[1] = 0;
        return;
    default: {
        std::uint64_t low = le::Get16(at + Tab16::kLow);
        std::uint64_t high = le::Get16(at + Tab16::kHigh);
        std::uint64_t n = high + 1;
        to[0] = kJumpTab;
        le::Put64(to + Tab64::kLow, low);
        le::Put64(to + Tab64::kHigh, low + high);
        std::int64_t dflt = DefaultTarget16(p, le::Get16(at + Tab16::kRet), codeEnd);
        le::Put64(to + Tab64::kDefault, map(dflt) - DefaultFrom64(q, n));
        for (std::uint64_t j = 0; j < n; ++j) {
            std::uint64_t cell = Tab64::kCells + Tab64::kCell * j;
            le::Put64(to + cell, map(CellTarget16(at, p, j)) - CellFrom64(q, j));
        }
        return;
    }
    }
}

// ---- the module-image form ----

// The length of the image instruction whose fixed fields lie at at; 0 for a jump table
// whose high bound lies below its low bound or that holds more cells than an image has
// room for. shortJumps reads 226 and 229 as the generators write them.
inline std::uint64_t Len64(const std::uint8_t* at, bool shortJumps)
{
    if (shortJumps && (at[0] == kSkip || at[0] == kBack))
        return kShortJumpLen;
    const Op& o = kOps[at[0]];
    if (o.out != 0)
        return o.out;
    if (o.form != Form::kTable)
        return OperandLen(o.form, at[kOperand]);
    std::uint64_t low = le::Get64(at + Tab64::kLow), high = le::Get64(at + Tab64::kHigh);
    if (high < low || high - low >= zeq::kMaxImage / Tab64::kCell)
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
    x.form = kOps[x.op].form;
    x.len = x.out = Len64(at, shortJumps);
    x.whole = x.len > 0 && q < img.size() && x.len <= img.size() - q;
    if (shortJumps && (x.op == kSkip || x.op == kBack)) {
        x.form = Form::kShortJump;
        x.disp = x.op == kSkip ? at[kOperand] : -std::int64_t{at[kOperand]};
        return x;
    }
    switch (x.form) {
    case Form::kImmU16:
    case Form::kImmS32:
        x.imm = le::Get64(at + kOperand);
        break;
    case Form::kJumpLast:
    case Form::kJumpNext:
        x.disp = static_cast<std::int64_t>(le::Get64(at + kOperand));
        break;
    case Form::kTable:
        x.low = le::Get64(at + Tab64::kLow);
        x.high = le::Get64(at + Tab64::kHigh);
        x.disp = static_cast<std::int64_t>(le::Get64(at + Tab64::kDefault));
        x.cells = x.wideCells = x.len == 0 ? 0 : x.high - x.low + 1;
        break;
    default:
        break;
    }
    return x;
}

// The image offset that target k of the image instruction x at image offset q of img
// names, as Target16 numbers them; offsets wrap as the VM's 64-bit arithmetic does, and a
// cell past img's end reads as 0.
inline std::uint64_t Target64(std::span<const std::uint8_t> img, std::uint64_t q, const Insn& x, std::uint64_t k)
{
    if (x.form == Form::kShortJump)
        return q + kShortJumpLen + static_cast<std::uint64_t>(x.disp);
    if (x.form != Form::kTable)
        return q + Disp64From(x.form) + static_cast<std::uint64_t>(x.disp);
    if (k == 0)
        return q + x.len + static_cast<std::uint64_t>(x.disp);  // from the end of the whole table
    std::uint64_t cell = Tab64::kCells + Tab64::kCell * (k - 1);
    return CellFrom64(q, k - 1) + le::Get64(Window<Tab64::kCell>(img, q + cell).at);
}

// ---- the text form's view of the instruction set ----

// The name the text form gives each form that has fields of its own; "" for kPlain.
constexpr const char* FormName(Form f)
{
    switch (f) {
    case Form::kSubCode: return "esc";
    case Form::kData: return "data";
    case Form::kImmU16: return "imm";
    case Form::kImmS32: return "imm32";
    case Form::kJumpLast:
    case Form::kJumpNext: return "jump";
    case Form::kGainsZero: return "pad";
    case Form::kTable: return "table";
    case Form::kShortJump: return "short";
    default: return "";
    }
}

}  // namespace yavu::instr

// Instruction lengths of the byte-coded instruction set, in its object-file (16-bit) form
// and its module-image (64-bit) form. The one definition used by every program that walks
// code.
#pragma once

#include <array>
#include <cstdint>

namespace Instr {

// The opcodes whose bytes the translator reads or changes.
inline constexpr std::uint8_t kEscape = 18;    // sub-code, then 0-2 operand bytes
inline constexpr std::uint8_t kInline = 140;   // count byte n, then n data bytes
inline constexpr std::uint8_t kImm16 = 142;    // unsigned 16-bit immediate -> 64-bit
inline constexpr std::uint8_t kImm32 = 143;    // signed 32-bit immediate -> 142 with 64-bit
inline constexpr std::uint8_t kJumpTab = 205;  // low, high, ret, high + 1 cells
inline constexpr std::uint8_t kJump = 207;     // displacement; image form counts from its last byte
inline constexpr std::uint8_t kPad = 220;      // gains a zero byte
inline constexpr std::uint8_t kJumpA = 224;    // displacement; image form counts from the next byte
inline constexpr std::uint8_t kJumpB = 225;

struct OpRange {
    std::uint8_t lo, hi;
};

// Input lengths; every opcode not listed has length 1.
inline constexpr OpRange kLen2[] = {
    {2, 2},     {8, 10},    {12, 12},   {17, 17},   {24, 26},   {28, 28},
    {44, 46},   {60, 62},   {64, 64},   {128, 130}, {132, 135}, {141, 141},
    {174, 177}, {212, 212}, {222, 223}, {236, 238}, {240, 240},
};
inline constexpr OpRange kLen3[] = {
    {11, 11}, {27, 27}, {47, 47}, {63, 63}, {131, 131},
    {142, 142}, {207, 207}, {224, 225}, {239, 239},
};
inline constexpr std::uint8_t kLen5 = kImm32;
// Lengths that depend on the operands: 18, 140 and 205.
inline constexpr OpRange kVariable[] = {{kEscape, kEscape}, {kInline, kInline}, {kJumpTab, kJumpTab}};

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

// Length of an escape (18) or inline-data (140) instruction, the same in both forms, from
// the byte that follows its opcode.
constexpr std::uint32_t OperandLen(std::uint32_t op, std::uint32_t next)
{
    return 2 + (op == kEscape ? QuadLen(next) : next);
}

// The jump table's input length counts at most 30001 cells; its output length is not capped.
inline constexpr std::uint32_t kMaxCells16 = 30001;
constexpr std::uint32_t JumpTabLen16(std::uint32_t high)
{
    return 2 * ((high < kMaxCells16 - 1 ? high : kMaxCells16 - 1) + 1) + 7;
}
constexpr std::uint32_t JumpTabLen64(std::uint32_t high)
{
    return 8 * (high + 1) + 25;
}

// Lengths of one opcode. in == 0 marks the operand-dependent lengths of 18, 140 and 205;
// wide is 1 when the image form differs from the object-file form.
struct Len {
    std::uint8_t in, out, wide, unused;
};

inline constexpr std::array<Len, 256> kLen = [] {
    std::array<Len, 256> t{};
    auto fill = [&t](const auto& ranges, std::uint8_t len) {
        for (OpRange r : ranges)
            for (unsigned op = r.lo; op <= r.hi; ++op)
                t[op] = {len, len, 0, 0};
    };
    for (auto& l : t)
        l = {1, 1, 0, 0};
    fill(kLen2, 2);
    fill(kLen3, 3);
    t[kLen5] = {5, 5, 0, 0};
    fill(kVariable, 0);
    for (std::uint8_t op : {kImm16, kImm32, kJump, kJumpA, kJumpB})
        t[op].out = 9;
    t[kPad].out = 2;
    for (std::uint8_t op : {kImm16, kImm32, kJump, kJumpA, kJumpB, kPad, kJumpTab})
        t[op].wide = 1;
    return t;
}();

}  // namespace Instr

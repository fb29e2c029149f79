// The translation of one object file (.ZEB, 16-bit code) into one module image (.ZEQ,
// 64-bit code), callable in-process any number of times.
#pragma once

#include <cstdint>

namespace Hoister {

// Every message the translator stops with.
namespace Msg {
inline constexpr char kUsage[] = "usage: hoister in.ZEB out.ZEQ";
inline constexpr char kCannotRead[] = "hoister: cannot read input";
inline constexpr char kTooShort[] = "hoister: input too short";
inline constexpr char kSizeMismatch[] = "hoister: header/blob size mismatch";
inline constexpr char kTooManyDeps[] = "hoister: too many dependencies";
inline constexpr char kDepsRange[] = "hoister: dependency table out of range";
inline constexpr char kDescRange[] = "hoister: descriptor out of range";
inline constexpr char kTooManyVars[] = "hoister: too many var sizes";
inline constexpr char kVarsRange[] = "hoister: var sizes out of range";
inline constexpr char kProcsRange[] = "hoister: procs table out of range";
inline constexpr char kTooManyProcs[] = "hoister: too many procedures";
inline constexpr char kGet16Range[] = "hoister: Get16 out of range";
inline constexpr char kTooLarge[] = "hoister: output too large";
inline constexpr char kCannotWrite[] = "hoister: cannot write output";
}  // namespace Msg

inline constexpr std::uint32_t kBufSize = 65536;
inline constexpr std::uint32_t kMaxProcs = 255;
inline constexpr std::uint32_t kMaxVars = 32;
inline constexpr std::uint32_t kMaxDeps = 32;

// All the translator's state. Load src[0, got), call Translate; the image file is then
// dst[0, 64 + imgLen). Nothing from one call is read by the next.
struct State {
    std::uint8_t src[kBufSize + 8];  // object-file offset i at src[i]; 8 bytes of slack let
                                     // the layout read a whole word at any code offset
    std::uint32_t got;            // bytes of src loaded
    std::uint8_t dst[kBufSize];   // file header, then image offset x at dst[x + 64]
    std::uint32_t map[kBufSize];  // image offset of each laid-out code offset
    std::uint16_t wide[kBufSize]; // code offsets of the laid-out widened instructions
    std::uint32_t nWide;
    std::uint32_t ms, cs, ndeps, deps16, desc;
    std::uint32_t procs16, flags8, vcnt;
    std::uint32_t varSizes[kMaxVars];
    std::uint32_t k0, codeEnd;
    std::uint32_t procAddrs[kMaxProcs + 1];
    std::uint32_t ents[kMaxProcs + 2], nEnt;
    std::uint32_t codeOff, procTabImg, imgLen;
};

// Returns nullptr when the image is complete, else the message of the first failing test.
const char* Translate(State& s);

// The size of the file Translate made: 64 + imgLen.
inline std::uint32_t FileSize(const State& s)
{
    return 64 + s.imgLen;
}

}  // namespace Hoister

// The translator's passes over one working state. Load src[0, got), call Translate; the
// image file is then dst[0, 64 + imgLen). Nothing from one call is read by the next.
#pragma once

#include <cstdint>
#include <type_traits>

#include "ImageFormat.hpp"
#include "ObjectFormat.hpp"
#include "Translate.hpp"

// Checked in the sanitizer, fuzz and debug builds; in a release build a bound that intake or
// layout guarantees costs nothing.
#if defined(YAVU_CHECKS)
#define HOISTER_ASSERT(cond) ((cond) ? void(0) : __builtin_trap())
#else
#define HOISTER_ASSERT(cond) void(0)
#endif

namespace yavu::hoist {

namespace zeb = yavu::zeb;
namespace zeq = yavu::zeq;

inline constexpr std::uint32_t kBufSize = zeb::kMaxInput;
inline constexpr std::uint32_t kSlack = 16;

// What intake finds and the image layout; cleared at the start of every call, so that a
// failed call shows nothing of an earlier one. The counts say how far each array is filled.
struct Found : yavu::Layout {
    std::uint32_t varSizes[zeb::kMaxVars], nVars;
    std::uint32_t procAddrs[zeb::kMaxProcs + 1], nProcs;
    std::uint32_t ents[zeb::kMaxProcs + 2], nEnt;
    std::uint32_t depBytes;  // bytes of the dependency table that its test placed inside the input
};

// The small fields come first, on the pages that every call touches anyway; each large
// array is touched only as far as the input needs it, a fresh page costing a fault.
struct State : Found {
    std::uint32_t got;            // bytes of src loaded; the kSlack after them are zero
    std::uint32_t mapLo, mapHi;   // the offsets of map that the last call wrote, if mapHi > 0
    // Run j's widened instructions are wide[wideFrom[j]] up to wide[wideEnd[j]].
    std::uint32_t wideFrom[zeb::kMaxProcs + 1], wideEnd[zeb::kMaxProcs + 1];
    std::uint32_t runEnd[zeb::kMaxProcs + 1];  // each run's end as its chain counts it
    // Object-file offset i at src[i]. The slack lets the layout read a whole word, and
    // emission 16 bytes, at any code offset.
    std::uint8_t src[kBufSize + kSlack];
    // File header, then image offset x at dst[x + 64]; the slack takes what emission's whole
    // stores write past the image's last byte.
    std::uint8_t dst[zeq::kMaxFile + kSlack];
    std::uint16_t map[kBufSize];  // image offset of each laid-out code offset: at most 65535
    // Code offsets of the widened instructions; each chain of the layout fills its own part.
    std::uint16_t wide[kBufSize];
};

// A Translator makes its State from zeroed memory, without a constructor.
static_assert(std::is_trivially_default_constructible_v<State> && std::is_trivially_destructible_v<State>);

// Translates src[0, got); on failure, at is the object-file offset of the failing field.
yavu::Error Translate(State& s, std::uint32_t& at);

}  // namespace yavu::hoist

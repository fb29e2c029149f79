// The translator's passes over one working state. Load src[0, got), call Translate; the
// image file is then dst[0, 64 + imgLen). Nothing from one call is read by the next.
#pragma once

#include <cstdint>
#include <type_traits>

#include "ImageFormat.hpp"
#include "ObjectFormat.hpp"
#include "Translate.hpp"

namespace Hoister {

inline constexpr std::uint32_t kBufSize = Zeb::kMaxInput;

struct State : yavu::Module {
    std::uint8_t src[kBufSize + 8];  // object-file offset i at src[i]; 8 bytes of slack let
                                     // the layout read a whole word at any code offset
    std::uint32_t got;               // bytes of src loaded
    std::uint8_t dst[Zeq::kMaxFile]; // file header, then image offset x at dst[x + 64]
    std::uint16_t map[kBufSize];     // image offset of each laid-out code offset: at most 65535
    std::uint16_t wide[kBufSize];    // code offsets of the laid-out widened instructions
    std::uint32_t nWide;
};

// A Translator makes its State from zeroed memory, without a constructor.
static_assert(std::is_trivially_default_constructible_v<State> && std::is_trivially_destructible_v<State>);

yavu::Error Translate(State& s);

}  // namespace Hoister

// Little-endian loads and stores, the byte order of both file formats.
// Internal: installed as yavu/detail/ for yavu/Inspect.hpp; may change between minor versions.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace yavu::le {

// On a little-endian host each load and store is one plain move.
template <typename T>
inline void Put(std::uint8_t* at, T v)
{
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(at, &v, sizeof v);
    } else {
        for (std::size_t k = 0; k < sizeof v; ++k)
            at[k] = static_cast<std::uint8_t>(v >> (8 * k));
    }
}

template <typename T>
inline T Get(const std::uint8_t* at)
{
    T v = 0;
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(&v, at, sizeof v);
    } else {
        for (std::size_t k = sizeof v; k-- > 0;)
            v = static_cast<T>(v << 8 | at[k]);
    }
    return v;
}

inline std::uint32_t Get16(const std::uint8_t* at)
{
    return Get<std::uint16_t>(at);
}

// A 16-bit field read as a signed value.
inline std::int64_t Sig16(const std::uint8_t* at)
{
    return static_cast<std::int16_t>(Get<std::uint16_t>(at));
}

inline std::uint32_t Get32(const std::uint8_t* at)
{
    return Get<std::uint32_t>(at);
}

inline std::uint64_t Get64(const std::uint8_t* at)
{
    return Get<std::uint64_t>(at);
}

inline void Put16(std::uint8_t* at, std::uint32_t v)
{
    Put(at, static_cast<std::uint16_t>(v));
}

inline void Put32(std::uint8_t* at, std::uint32_t v)
{
    Put(at, v);
}

inline void Put64(std::uint8_t* at, std::uint64_t v)
{
    Put(at, v);
}

}  // namespace yavu::le

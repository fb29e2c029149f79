// The module image (.ZEQ) layout shared by every program that writes or reads one:
// a 64-byte file header, then the image. Offsets below are image offsets (file offset - 64)
// unless their name says otherwise.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace Zeq {

inline constexpr std::uint32_t kFileHeader = 64;     // file bytes in front of the image
inline constexpr char kMagic[4] = {'Y', 'A', 'V', 'U'};  // file offsets 0-3
inline constexpr std::uint32_t kMaxFile = 65536;     // largest module image file

// Module header fields.
inline constexpr std::uint32_t kModuleName = 0x108;  // 8 bytes
inline constexpr std::uint32_t kNameLen = 8;
inline constexpr std::uint32_t kDescWord = 0x118;    // 64-bit
inline constexpr std::uint32_t kChecksum = 0x120;    // 32-bit byte sum
inline constexpr std::uint32_t kFlags = 0x124;
inline constexpr std::uint32_t kVcnt = 0x125;
inline constexpr std::uint32_t kNdeps = 0x126;
inline constexpr std::uint32_t kProcTab = 0x128;     // 64-bit image offset of the procedure table
inline constexpr std::uint32_t kVarSizes = 0x130;    // 8 bytes per variable
inline constexpr std::uint32_t kMinCode = 0x138;     // the code area never starts lower

constexpr std::uint32_t Align8(std::uint32_t c)
{
    return c % 8 == 0 ? c : c + 8 - c % 8;
}

// Image offset where the code area starts for a module with vcnt variable sizes.
constexpr std::uint32_t CodeStart(std::uint32_t vcnt)
{
    std::uint32_t c = Align8(kVarSizes + 8 * vcnt);
    return c < kMinCode ? kMinCode : c;
}

// Little-endian stores and loads; on a little-endian host each is one plain move.
template <typename T>
inline void PutLe(std::uint8_t* at, T v)
{
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(at, &v, sizeof v);
    } else {
        for (std::size_t k = 0; k < sizeof v; ++k)
            at[k] = static_cast<std::uint8_t>(v >> (8 * k));
    }
}

template <typename T>
inline T GetLe(const std::uint8_t* at)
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

inline void Put32(std::uint8_t* at, std::uint32_t v)
{
    PutLe(at, v);
}

inline void Put64(std::uint8_t* at, std::uint64_t v)
{
    PutLe(at, v);
}

inline std::uint32_t Get32(const std::uint8_t* at)
{
    return GetLe<std::uint32_t>(at);
}

inline std::uint64_t Get64(const std::uint8_t* at)
{
    return GetLe<std::uint64_t>(at);
}

// The byte sum, modulo 2^32, of image offsets 0 to imgLen - 1 without the checksum field
// itself; file is the whole file, header included (the header is not summed).
inline std::uint32_t Checksum(const std::uint8_t* file, std::uint32_t imgLen)
{
    const std::uint8_t* img = file + kFileHeader;
    std::uint32_t sum = 0;
    for (std::uint32_t i = 0; i < imgLen && i < kChecksum; ++i)
        sum += img[i];
    for (std::uint32_t i = kChecksum + 4; i < imgLen; ++i)
        sum += img[i];
    return sum;
}

// Stamps the magic into the file header and the checksum into the module header.
inline void Seal(std::uint8_t* file, std::uint32_t imgLen)
{
    for (std::uint32_t k = 0; k < 4; ++k)
        file[k] = static_cast<std::uint8_t>(kMagic[k]);
    Put32(file + kFileHeader + kChecksum, Checksum(file, imgLen));
}

}  // namespace Zeq

// The module image (.ZEQ) layout shared by every program that writes or reads one:
// a 64-byte file header, then the image. Offsets below are image offsets (file offset - 64)
// unless their name says otherwise.
#pragma once

#include <cstdint>

#include "Bytes.hpp"

namespace Zeq {

inline constexpr std::uint32_t kFileHeader = 64;     // file bytes in front of the image
inline constexpr char kMagic[4] = {'Y', 'A', 'V', 'U'};  // file offsets 0-3
inline constexpr std::uint32_t kMagicLen = 4;
inline constexpr std::uint32_t kMaxFile = 65536;     // largest module image file
inline constexpr std::uint32_t kMaxImage = kMaxFile - kFileHeader;

// Module header fields.
inline constexpr std::uint32_t kModuleName = 0x108;  // 8 bytes
inline constexpr std::uint32_t kNameLen = 8;
inline constexpr std::uint32_t kDescWord = 0x118;    // 64-bit
inline constexpr std::uint32_t kChecksum = 0x120;    // 32-bit byte sum
inline constexpr std::uint32_t kChecksumLen = 4;
inline constexpr std::uint32_t kFlags = 0x124;
inline constexpr std::uint32_t kVcnt = 0x125;
inline constexpr std::uint32_t kNdeps = 0x126;
inline constexpr std::uint32_t kProcTab = 0x128;     // 64-bit image offset of the procedure table
inline constexpr std::uint32_t kVarSizes = 0x130;    // 64 bits per variable
inline constexpr std::uint32_t kMinCode = 0x138;     // the code area never starts lower

// Procedure-table entries are 64-bit, each counting from its own first byte; dependency
// entries are 8 bytes and end the image.
inline constexpr std::uint32_t kEntry = 8;
inline constexpr std::uint32_t kDep = 8;
inline constexpr std::uint32_t kVarSize = 8;

constexpr std::uint32_t Align8(std::uint32_t c)
{
    return c % 8 == 0 ? c : c + 8 - c % 8;
}

// Image offset where the code area starts for a module with vcnt variable sizes.
constexpr std::uint32_t CodeStart(std::uint32_t vcnt)
{
    std::uint32_t c = Align8(kVarSizes + kVarSize * vcnt);
    return c < kMinCode ? kMinCode : c;
}

// The byte sum, modulo 2^32, of image offsets 0 to imgLen - 1 without the checksum field
// itself; file is the whole file, header included (the header is not summed).
inline std::uint32_t Checksum(const std::uint8_t* file, std::uint32_t imgLen)
{
    const std::uint8_t* img = file + kFileHeader;
    std::uint32_t sum = 0;
    for (std::uint32_t i = 0; i < imgLen && i < kChecksum; ++i)
        sum += img[i];
    for (std::uint32_t i = kChecksum + kChecksumLen; i < imgLen; ++i)
        sum += img[i];
    return sum;
}

// Stamps the magic into the file header and the checksum into the module header.
inline void Seal(std::uint8_t* file, std::uint32_t imgLen)
{
    for (std::uint32_t k = 0; k < kMagicLen; ++k)
        file[k] = static_cast<std::uint8_t>(kMagic[k]);
    Le::Put32(file + kFileHeader + kChecksum, Checksum(file, imgLen));
}

}  // namespace Zeq

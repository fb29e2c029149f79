// The offset spaces of both formats: where each counts from, said once for every program.
#pragma once

#include <cstdint>

#include "ImageFormat.hpp"
#include "ObjectFormat.hpp"

namespace yavu::format {

// Offsets count from the file's first byte, the image's (behind the file header), or an
// object file's code offset 0 (its blob, behind the header).
enum class Space : std::uint8_t { kFile, kImage, kCode };

// The file offset of offset 0 of space s.
constexpr std::uint32_t Start(Space s)
{
    switch (s) {
    case Space::kImage: return zeq::kFileHeader;
    case Space::kCode: return zeb::kBlob;
    default: return 0;
    }
}

}  // namespace yavu::format

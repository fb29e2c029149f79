// How the targets that read files take their input: the first byte says how the rest is
// read, as it stands when even, and with the magic in front, as a module image, when odd,
// so that mutations reach both formats without first having to find the magic.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "ImageFormat.hpp"

namespace yavu::fuzz {

template <typename Take>
void EitherForm(const std::uint8_t* data, std::size_t size, Take take)
{
    if (size == 0)
        return;
    if (data[0] % 2 == 0) {
        take(std::span<const std::uint8_t>(data + 1, size - 1));
        return;
    }
    std::vector<std::uint8_t> image(size - 1 + std::size(zeq::kMagic));
    std::memcpy(image.data(), zeq::kMagic, std::size(zeq::kMagic));
    std::memcpy(image.data() + std::size(zeq::kMagic), data + 1, size - 1);
    take(std::span<const std::uint8_t>(image));
}

}  // namespace yavu::fuzz

// libFuzzer target: the text form. The input is assembled as a text, which gives bytes or
// errors; read as a file, alone and with the magic in front, its text form must assemble
// back into it; that text with a few characters changed must assemble too, or give errors.
// Besides the sanitizers' findings it traps when a round trip gives other bytes.
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "ImageFormat.hpp"
#include "Text.hpp"

namespace {

// Characters that the grammar gives a meaning to.
constexpr std::string_view kChars = "0123456789abcdefx .,:;\"\\-\n";

void RoundTrip(std::span<const std::uint8_t> file, const std::uint8_t* data, std::size_t size)
{
    std::optional<std::string> text = yavu::Disassemble(file);
    if (!text)
        return;
    yavu::Assembly a = yavu::Assemble(*text);
    if (!a || a.bytes.size() != file.size() || !std::equal(file.begin(), file.end(), a.bytes.begin()))
        __builtin_trap();
    std::string& m = *text;
    for (std::size_t k = 0; k < size && k < 4 && !m.empty(); ++k)
        m[(data[k] * 7919u + k * 104729u) % m.size()] = kChars[data[k] % kChars.size()];
    static_cast<void>(yavu::Assemble(m));  // only that it returns
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static_cast<void>(yavu::Assemble(std::string_view(reinterpret_cast<const char*>(data), size)));
    RoundTrip({data, size}, data, size);
    std::vector<std::uint8_t> image(size + std::size(yavu::zeq::kMagic));
    std::memcpy(image.data(), yavu::zeq::kMagic, std::size(yavu::zeq::kMagic));
    if (size > 0)
        std::memcpy(image.data() + std::size(yavu::zeq::kMagic), data, size);
    RoundTrip(image, data, size);
    return 0;
}

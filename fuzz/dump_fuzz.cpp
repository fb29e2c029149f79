// libFuzzer target: zeqdump's description of arbitrary bytes, read as an object file and,
// with the magic in front, as a module image, in both views. Only the sanitizers' findings
// count.
#include <cstdint>
#include <cstring>
#include <vector>

#include "Dump.hpp"

namespace {

void Both(const std::uint8_t* data, std::size_t size)
{
    Dump::Json d = Dump::Describe("fuzz", data, size, {});
    Dump::Text(d, {});
    d.dump();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Both(data, size);
    std::vector<std::uint8_t> image(size + 4);
    std::memcpy(image.data(), "YAVU", 4);
    if (size > 0)
        std::memcpy(image.data() + 4, data, size);
    Both(image.data(), image.size());
    return 0;
}

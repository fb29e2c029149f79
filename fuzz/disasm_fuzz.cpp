// libFuzzer target: the text writer on arbitrary bytes. The input's first byte says how the
// rest is read: as a file when it is even, and with the magic in front, as a module image,
// when it is odd. The file's text form must assemble back into it; besides the sanitizers'
// findings the target traps when a file has no text form or the round trip gives other
// bytes. The assembler on texts that are not a file's own is asm_fuzz's.
#include <cstdint>

#include "EitherForm.hpp"
#include "Text.hpp"

namespace {

void RoundTrip(std::span<const std::uint8_t> file)
{
    std::optional<std::string> text = yavu::Disassemble(file);
    if (!text) {
        if (file.size() <= yavu::kMaxTextFile)
            __builtin_trap();
        return;
    }
    yavu::Assembly a = yavu::Assemble(*text);
    if (!a || a.bytes.size() != file.size() || !std::equal(file.begin(), file.end(), a.bytes.begin()))
        __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    yavu::fuzz::EitherForm(data, size, RoundTrip);
    return 0;
}

// libFuzzer target: the assembler on texts. Every text gives a file or errors, each error
// on a line of the text; a file's own text form must assemble back into the same bytes.
// Besides the sanitizers' findings it traps when either breaks. Texts are mutated by
// statements and numbers (TextMutator.hpp) as well as by bytes.
#include <cstdint>
#include <string_view>

#include "Text.hpp"

namespace {

void Check(bool ok)
{
    if (!ok)
        __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    yavu::Assembly a = yavu::Assemble(text);
    if (!a) {
        std::size_t lines = 1;
        for (char c : text)
            lines += c == '\n';
        for (const yavu::Located& e : a.errors)
            Check(e.line >= 1 && e.line <= lines && e.column >= 1 && !e.message.empty());
        return 0;
    }
    Check(a.kind != yavu::TextKind::kNone && a.bytes.size() <= yavu::kMaxTextFile);
    std::optional<std::string> again = yavu::Disassemble(a.bytes);
    Check(again.has_value());
    yavu::Assembly b = yavu::Assemble(*again);
    Check(b && b.bytes == a.bytes);
    return 0;
}

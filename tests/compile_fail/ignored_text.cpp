// A text form that is dropped was written for nothing.
// expect: nodiscard|ignoring return value
#include <yavu/Text.hpp>

bool Check(std::span<const std::uint8_t> file)
{
#ifdef MISUSE
    yavu::Disassemble(file);
    return true;
#else
    return yavu::Disassemble(file).has_value();
#endif
}

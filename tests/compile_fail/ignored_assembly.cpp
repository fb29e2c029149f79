// An assembly whose result is dropped loses its errors and its bytes.
// expect: nodiscard|ignoring return value
#include <yavu/Text.hpp>

bool Check(yavu::Assembler& a, std::string_view text)
{
#ifdef MISUSE
    a.Assemble(text);
    return true;
#else
    return bool(a.Assemble(text));
#endif
}

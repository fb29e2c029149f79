// A translation whose result is dropped says nothing of whether it failed.
// expect: nodiscard|ignoring return value
#include <yavu/Translate.hpp>

bool Check(yavu::Translator& t, std::span<const std::uint8_t> b)
{
#ifdef MISUSE
    t.Translate(b);
    return true;
#else
    return bool(t.Translate(b));
#endif
}

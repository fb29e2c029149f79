// A temporary Translator's image would dangle as soon as the statement ends.
// expect: deleted
#include <yavu/Translate.hpp>

std::span<const std::uint8_t> Image(std::span<const std::uint8_t> b)
{
#ifdef MISUSE
    return yavu::Translator().Translate(b).file;
#else
    static yavu::Translator t;
    return t.Translate(b).file;
#endif
}

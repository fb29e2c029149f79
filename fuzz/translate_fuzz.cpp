// libFuzzer target: the translation on arbitrary bytes. Besides the sanitizers' findings it
// traps when the contract breaks: every input gives an image or one of the translator's
// errors; an image is sealed, consistent and fits its file; and the same bytes give the
// same result again, from a translator that last translated something else.
#include <cstdint>
#include <cstring>

#include "ImageFormat.hpp"
#include "Translate.hpp"

namespace {

void Check(bool ok)
{
    if (!ok)
        __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static yavu::Translator first;
    static yavu::Translator second;  // holds the previous input's leftovers

    yavu::Result f = first.Translate({data, size});
    yavu::Result g = second.Translate({data, size});
    Check(f.error == g.error);
    if (!f) {
        Check(f.error > yavu::Error::kNone && f.error <= yavu::Error::kTooLarge && *f.message() != '\0');
        return 0;
    }
    const yavu::Module& m = first.Found();
    Check(f.file.size() <= Zeq::kMaxFile && m.imgLen % 8 == 0 && m.imgLen >= m.codeOff);
    Check(f.file.size() == Zeq::kFileHeader + m.imgLen && g.file.size() == f.file.size());
    Check(std::memcmp(f.file.data(), g.file.data(), f.file.size()) == 0);
    Check(std::memcmp(f.file.data(), Zeq::kMagic, Zeq::kMagicLen) == 0);
    const std::uint8_t* img = f.file.data() + Zeq::kFileHeader;
    Check(Le::Get64(img + Zeq::kProcTab) == m.procTabImg);
    Check(m.procTabImg + Zeq::kEntry * m.k0 + Zeq::kDep * m.ndeps == m.imgLen);
    Check(Le::Get32(img + Zeq::kChecksum) == Zeq::Checksum(f.file.data(), m.imgLen));
    return 0;
}

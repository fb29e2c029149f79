// libFuzzer target: the translation on arbitrary bytes. Besides the sanitizers' findings it
// traps when the contract breaks: every input gives an image or one of the translator's
// errors; an image is sealed, consistent and fits its file; and the same bytes give the
// same result again, from a translator that last translated something else.
#include <cstdint>
#include <cstring>

#include "ImageFormat.hpp"
#include "Translate.hpp"

using namespace yavu;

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
    const yavu::Module m = first.Found();
    Check(f.file.size() <= zeq::kMaxFile && m.imgLen % 8 == 0 && m.imgLen >= m.codeOff);
    Check(f.file.size() == zeq::kFileHeader + m.imgLen && g.file.size() == f.file.size());
    Check(std::memcmp(f.file.data(), g.file.data(), f.file.size()) == 0);
    Check(std::memcmp(f.file.data(), zeq::kMagic, zeq::kMagicField.width) == 0);
    const std::uint8_t* img = f.file.data() + zeq::kFileHeader;
    Check(format::Get(img, zeq::kProcTab) == m.procTabImg);
    Check(m.procTabImg + zeq::kEntry.width * m.k0 + zeq::kDep.width * m.ndeps == m.imgLen);
    // The stamped checksum against the plain byte loop, and each way of summing against it.
    std::uint32_t sum = 0, all = 0;
    for (std::uint32_t i = 0; i < m.imgLen; ++i) {
        all += img[i];
        if (i < zeq::kChecksum.offset || i >= zeq::kChecksum.end())
            sum += img[i];
    }
    Check(format::Get(img, zeq::kChecksum) == sum);
    Check(zeq::ByteSumWords(img, m.imgLen) == all);
#if defined(__SSE2__)
    Check(zeq::ByteSumSse2(img, m.imgLen) == all);
#endif
    return 0;
}

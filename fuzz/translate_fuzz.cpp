// libFuzzer target: the translation on arbitrary bytes. Besides the sanitizers' findings it
// traps when the contract breaks: every input gives an image or one of the translator's
// messages; an image is sealed, consistent and fits its file; and the same bytes give the
// same result again, from a state that last translated something else.
#include <cstdint>
#include <cstring>

#include "Hoister.hpp"
#include "ImageFormat.hpp"

namespace {

namespace M = Hoister::Msg;

const char* const kMessages[] = {M::kTooShort,   M::kSizeMismatch, M::kTooManyDeps, M::kDepsRange,
                                 M::kDescRange,  M::kTooManyVars,  M::kVarsRange,   M::kProcsRange,
                                 M::kTooManyProcs, M::kGet16Range, M::kTooLarge};

void Check(bool ok)
{
    if (!ok)
        __builtin_trap();
}

const char* Run(Hoister::State& s, const std::uint8_t* data, std::size_t size)
{
    s.got = static_cast<std::uint32_t>(size < Hoister::kBufSize ? size : Hoister::kBufSize);
    if (s.got > 0)
        std::memcpy(s.src, data, s.got);
    return Hoister::Translate(s);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static auto* first = new Hoister::State();
    static auto* second = new Hoister::State();  // holds the previous input's leftovers

    const char* f = Run(*first, data, size);
    const char* g = Run(*second, data, size);
    Check(f == g);
    if (f) {
        bool known = false;
        for (const char* m : kMessages)
            known = known || m == f;
        Check(known);
        return 0;
    }
    const Hoister::State& s = *first;
    std::uint32_t file = Hoister::FileSize(s);
    Check(file <= Zeq::kMaxFile && s.imgLen % 8 == 0 && s.imgLen >= s.codeOff);
    Check(std::memcmp(s.dst, second->dst, file) == 0);
    Check(std::memcmp(s.dst, Zeq::kMagic, 4) == 0);
    const std::uint8_t* img = s.dst + Zeq::kFileHeader;
    Check(Zeq::Get64(img + Zeq::kProcTab) == s.procTabImg);
    Check(s.procTabImg + 8 * s.k0 + 8 * s.ndeps == s.imgLen);
    Check(Zeq::Get32(img + Zeq::kChecksum) == Zeq::Checksum(s.dst, s.imgLen));
    return 0;
}

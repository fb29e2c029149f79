#include "Translate.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "Hoister.hpp"

namespace yavu {

const char* Message(Error e)
{
    switch (e) {
    case Error::kNone: return "";
    case Error::kTooShort: return "hoister: input too short";
    case Error::kSizeMismatch: return "hoister: header/blob size mismatch";
    case Error::kTooManyDeps: return "hoister: too many dependencies";
    case Error::kDepsRange: return "hoister: dependency table out of range";
    case Error::kDescRange: return "hoister: descriptor out of range";
    case Error::kTooManyVars: return "hoister: too many var sizes";
    case Error::kVarsRange: return "hoister: var sizes out of range";
    case Error::kProcsRange: return "hoister: procs table out of range";
    case Error::kTooManyProcs: return "hoister: too many procedures";
    case Error::kGet16Range: return "hoister: Get16 out of range";
    case Error::kTooLarge: return "hoister: output too large";
    }
    return "";
}

std::uint32_t FailedField(Error e, const Module& m)
{
    switch (e) {
    case Error::kSizeMismatch: return Zeb::kCs;
    case Error::kTooManyDeps:
    case Error::kDepsRange: return Zeb::kNdeps;
    case Error::kDescRange: return Zeb::kMs;
    case Error::kTooManyVars:
    case Error::kVarsRange: return Zeb::File(m.desc + Zeb::kVcnt);
    case Error::kProcsRange: return Zeb::File(m.desc + Zeb::kProcs16);
    case Error::kTooManyProcs: return Zeb::File(m.procs16 - Zeb::kEntry * Zeb::kMaxProcs);
    default: return 0;
    }
}

// Zeroed memory from the system, of which only the pages a translation uses are ever touched.
Translator::Translator() : s_(static_cast<Hoister::State*>(std::calloc(1, sizeof(Hoister::State))))
{
    if (!s_)
        throw std::bad_alloc();
}

void Translator::Free::operator()(Hoister::State* s) const
{
    std::free(s);
}

Translator::~Translator() = default;

std::span<std::uint8_t> Translator::Input()
{
    return {s_->src, Hoister::kBufSize};
}

Result Translator::Translate(std::uint32_t got)
{
    s_->got = std::min(got, Hoister::kBufSize);
    Result r;
    r.error = Hoister::Translate(*s_);
    if (r)
        r.file = {s_->dst, Zeq::kFileHeader + s_->imgLen};
    return r;
}

Result Translator::Translate(std::span<const std::uint8_t> object)
{
    auto n = static_cast<std::uint32_t>(std::min<std::size_t>(object.size(), Hoister::kBufSize));
    if (n > 0)
        std::memcpy(s_->src, object.data(), n);
    return Translate(n);
}

const Module& Translator::Found() const
{
    return *s_;
}

}  // namespace yavu

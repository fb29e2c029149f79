/*
 * Runs the translation passes over one heap-allocated state that each Translator keeps for its
 * lifetime. Input either is copied in by Translate or is written by the caller through Input; both
 * paths meet in TranslateInput, which sets the loaded length before the passes start. Results and
 * Found are views into that same state, so the next call overwrites what they show.
 */
#include "Translate.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "Hoister.hpp"

namespace yavu {

namespace {

struct Text {
    const char* message;
    const char* name;
};

Text Texts(Error e) noexcept
{
    switch (e) {
    case Error::kNone: return {"", "none"};
    case Error::kTooShort: return {"hoister: input too short", "too-short"};
    case Error::kSizeMismatch: return {"hoister: header/blob size mismatch", "size-mismatch"};
    case Error::kTooManyDeps: return {"hoister: too many dependencies", "too-many-deps"};
    case Error::kDepsRange: return {"hoister: dependency table out of range", "deps-range"};
    case Error::kDescRange: return {"hoister: descriptor out of range", "desc-range"};
    case Error::kTooManyVars: return {"hoister: too many var sizes", "too-many-vars"};
    case Error::kVarsRange: return {"hoister: var sizes out of range", "vars-range"};
    case Error::kProcsRange: return {"hoister: procs table out of range", "procs-range"};
    case Error::kTooManyProcs: return {"hoister: too many procedures", "too-many-procs"};
    case Error::kGet16Range: return {"hoister: Get16 out of range", "get16-range"};
    case Error::kTooLarge: return {"hoister: output too large", "too-large"};
    }
    // Reached only by a value that is no enumerator; the strings are empty, not null.
    return {"", ""};
}

}  // namespace

const char* Message(Error e) noexcept
{
    return Texts(e).message;
}

const char* Name(Error e) noexcept
{
    return Texts(e).name;
}

const char* Version() noexcept
{
    return YAVU_VERSION_STRING;
}

struct Translator::Work : hoist::State {};

// Zeroed memory from the system, of which only the pages a translation uses are ever touched.
Translator::Translator() : w_(static_cast<Work*>(std::calloc(1, sizeof(Work))))
{
    if (!w_)
        throw std::bad_alloc();
}

void Translator::Free::operator()(Work* w) const noexcept
{
    // No destructor runs first; State is asserted trivially destructible.
    std::free(w);
}

Translator::~Translator() = default;

std::span<std::uint8_t> Translator::Input() & noexcept
{
    return {w_->src, hoist::kBufSize};
}

Result Translator::TranslateInput(std::uint32_t got) & noexcept
{
    // The passes zero the slack starting at src + got, so a larger got would write past src.
    w_->got = std::min(got, hoist::kBufSize);
    Result r;
    r.error = hoist::Translate(*w_, r.at);
    // After a failure dst may hold a partly written image, so file stays empty.
    if (r)
        r.file = {w_->dst, zeq::kFileHeader + w_->imgLen};
    return r;
}

Result Translator::Translate(std::span<const std::uint8_t> object) & noexcept
{
    // The minimum is taken before narrowing: a size of 2^32 + 1 would otherwise become 1.
    auto n = static_cast<std::uint32_t>(std::min<std::size_t>(object.size(), hoist::kBufSize));
    // An empty span may have a null data pointer, which memcpy must not get.
    if (n > 0)
        std::memcpy(w_->src, object.data(), n);
    return TranslateInput(n);
}

Module Translator::Found() const& noexcept
{
    const hoist::State& s = *w_;
    Module m{};
    static_cast<Layout&>(m) = s;
    m.varSizes = {s.varSizes, s.nVars};
    m.procedures = {s.procAddrs, s.nProcs};
    m.entries = {s.ents, s.nEnt};
    // depBytes stays 0 until the table's range test passes, so an earlier failure gives an empty
    // span.
    m.dependencies = {s.src + zeb::File(s.deps16), s.depBytes};
    return m;
}

}  // namespace yavu

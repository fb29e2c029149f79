// The words for each of intake's layout tests: what the test reads, the rule, and what would
// pass. zeqasm's warnings and zeqdump's findings both show them.
#include <algorithm>
#include <cstdio>

#include "ImageFormat.hpp"
#include "ObjectFormat.hpp"
#include "Translate.hpp"

namespace yavu {

namespace {

std::string Hex(std::uint64_t v)
{
    char s[24];
    std::snprintf(s, sizeof s, "0x%llx", static_cast<unsigned long long>(v));
    return s;
}

std::string Dec(std::uint64_t v)
{
    return std::to_string(v);
}

// The object file as intake loaded it: bytes past the loaded ones read as zero.
struct Object {
    std::span<const std::uint8_t> bytes;
    std::uint32_t got;

    std::uint32_t B(std::uint64_t p) const { return zeb::File(0) + p < got ? bytes[static_cast<std::size_t>(zeb::File(0) + p)] : 0; }
    std::uint32_t Word(std::uint64_t p) const { return B(p) | B(p + 1) << 8; }
};

constexpr std::uint32_t kMaxWord = (1u << 8 * zeb::kCs.width) - 1;  // the largest header word

// True when the procedure table at procs16 of a blob of cs bytes ends in a word that is
// not negative, and each of its entries names code below that word, as a compiler's does.
bool TableNamesCode(const Object& o, std::uint32_t procs16, std::uint32_t cs)
{
    if (procs16 + zeb::kEntry.width > cs)
        return false;
    auto sig = [&](std::uint32_t p) { return static_cast<std::int16_t>(o.Word(p)); };
    std::uint32_t k = 0;
    while (zeb::HasEntry(procs16, k) && k <= zeb::kMaxProcs && sig(zeb::EntryAt(procs16, k)) < 0)
        ++k;
    if (k == 0 || k > zeb::kMaxProcs || !zeb::HasEntry(procs16, k))
        return false;
    const std::uint32_t codeEnd = zeb::EntryAt(procs16, k);
    for (std::uint32_t j = 0; j < k; ++j) {
        std::uint32_t e = zeb::EntryAt(procs16, j);
        std::int64_t t = zeb::EntryTarget(e, sig(e));
        if (t < 0 || t > codeEnd)
            return false;
    }
    return true;
}

// True when another descriptor than the one at ms ends, variable sizes included, at cs, as
// a compiler lays the blob out, and its procedure table names code: ms is then the field
// that moved.
bool OtherDescriptorEndsAt(const Object& o, std::uint32_t cs, std::uint32_t ms)
{
    for (std::uint32_t v = 0; v <= zeb::kMaxVars; ++v) {
        if (cs < zeb::VarSizeAt(std::uint64_t{0}, v))
            break;
        auto d = static_cast<std::uint32_t>(cs - zeb::VarSizeAt(std::uint64_t{0}, v));
        if (d != ms && o.B(d + zeb::kVcnt.offset) == v && TableNamesCode(o, o.Word(d + zeb::kProcs16.offset), cs))
            return true;
    }
    return false;
}

// True when the blob of cs bytes and ndeps dependencies end exactly where the file does.
bool MatchesLength(const Object& o, std::uint32_t cs, std::uint32_t ndeps)
{
    return zeb::DepsEnd(cs, ndeps) == o.got;
}

Refusal At(const format::Field& f, std::uint32_t at, std::string text)
{
    return {f.name, at, std::move(text)};
}

}  // namespace

Refusal Explain(const Result& r, const Module& m, std::span<const std::uint8_t> object)
{
    const Object o{object, static_cast<std::uint32_t>(std::min<std::size_t>(object.size(), zeb::kMaxInput))};
    const std::uint32_t msAt = zeb::kMs.offset, csAt = zeb::kCs.offset, ndepsAt = zeb::kNdeps.offset;
    const std::uint32_t vcntAt = zeb::File(m.desc + zeb::kVcnt.offset), procsAt = zeb::File(m.desc + zeb::kProcs16.offset);
    const std::string cs = "cs " + Hex(m.cs), ms = "ms " + Hex(m.ms);
    switch (r.error) {
    case Error::kNone:
    case Error::kGet16Range:  // intake reads no word outside the input
        break;
    case Error::kTooShort:
        return {"", 0,
                "the file is " + Dec(o.got) + (o.got == 1 ? " byte" : " bytes") + " long, no longer than its " + Dec(zeb::kBlob) +
                    "-byte header: an object file has at least one byte of blob after it"};
    case Error::kSizeMismatch:
        return At(zeb::kCs, csAt,
                  cs + " ends the blob at file offset " + Hex(zeb::File(m.cs)) + " (" + Dec(zeb::kBlob) + " + cs), past the file's end at " +
                      Hex(o.got) + ": cs is at most " + Hex(o.got - zeb::kBlob) + " for a file of this length, or the file was cut");
    case Error::kTooManyDeps:
        return At(zeb::kNdeps, ndepsAt,
                  "ndeps " + Dec(m.ndeps) + " is more than " + Dec(zeb::kMaxDeps) + ": an object file has at most " + Dec(zeb::kMaxDeps) +
                      " dependencies");
    case Error::kDepsRange: {
        const std::uint32_t room = (o.got - zeb::File(m.cs)) / zeb::kDep;
        std::string text = "ndeps " + Dec(m.ndeps) + " runs the dependency table, " + Dec(zeb::kDep) + " bytes an entry, from the blob's end at " + cs +
                           " to file offset " + Hex(zeb::DepsEnd(m.cs, m.ndeps)) + " (" + Dec(zeb::kBlob) + " + cs + " + Dec(zeb::kDep) +
                           " * ndeps), past the file's end at " + Hex(o.got) + ": ndeps is at most " + Dec(room);
        if (o.got >= zeb::DepsEnd(0, m.ndeps))
            text += ", or cs at most " + Hex(o.got - zeb::DepsEnd(0, m.ndeps));
        // The descriptor at ms ends, with its variable sizes, where these dependencies would
        // have to start: cs is the field that moved.
        const std::uint64_t descEnd = zeb::VarSizeAt(std::uint64_t{m.ms}, o.B(m.ms + zeb::kVcnt.offset));
        if (o.got >= zeb::DepsEnd(0, m.ndeps) && descEnd == o.got - zeb::DepsEnd(0, m.ndeps))
            return At(zeb::kCs, csAt, std::move(text));
        return At(zeb::kNdeps, ndepsAt, std::move(text));
    }
    case Error::kDescRange: {
        const std::uint64_t end = m.ms + zeb::kVarSizes;
        std::string text = cs + " ends the blob before the descriptor at " + ms + " ends (ms + " + Hex(zeb::kVarSizes) + " = " + Hex(end) + "): ";
        if (end <= kMaxWord && m.cs >= zeb::kVarSizes)
            text += "cs is at least " + Hex(end) + ", or ms at most " + Hex(m.cs - zeb::kVarSizes) + " (cs - " + Hex(zeb::kVarSizes) + ")";
        else if (end <= kMaxWord)
            text += "cs is at least " + Hex(end);
        else if (m.cs >= zeb::kVarSizes)
            text += "ms is at most " + Hex(m.cs - zeb::kVarSizes) + " (cs - " + Hex(zeb::kVarSizes) + ")";
        else
            text += "ms is at most " + Hex(kMaxWord - zeb::kVarSizes) + ", and cs at least ms + " + Hex(zeb::kVarSizes);
        const bool csRight = MatchesLength(o, m.cs, m.ndeps) || OtherDescriptorEndsAt(o, m.cs, m.ms);
        return csRight ? At(zeb::kMs, msAt, std::move(text)) : At(zeb::kCs, csAt, std::move(text));
    }
    case Error::kTooManyVars: {
        std::string text = "vcnt " + Dec(m.vcnt) + " in the descriptor at " + ms + " is more than " + Dec(zeb::kMaxVars) +
                           ": a descriptor has at most " + Dec(zeb::kMaxVars) + " variable sizes";
        if (OtherDescriptorEndsAt(o, m.cs, m.ms))
            return At(zeb::kMs, msAt, std::move(text));
        return At(zeb::kVcnt, vcntAt, std::move(text));
    }
    case Error::kVarsRange: {
        const std::uint64_t from = zeb::VarSizeAt(std::uint64_t{m.desc}, 0u), end = zeb::VarSizeAt(std::uint64_t{m.desc}, m.vcnt);
        const std::uint64_t fit = m.cs >= from ? (m.cs - from) / zeb::kVarSize.width : 0;
        std::string text = "vcnt " + Dec(m.vcnt) + " runs the variable sizes, " + Dec(zeb::kVarSize.width) + " bytes each, from ms + " +
                           Hex(zeb::kVarSizes) + " = " + Hex(from) + " to " + Hex(end) + ", past the blob's end at " + cs + ": vcnt is at most " +
                           Dec(fit);
        if (end <= kMaxWord)
            text += ", or cs at least " + Hex(end);
        if (OtherDescriptorEndsAt(o, m.cs, m.ms))
            return At(zeb::kMs, msAt, std::move(text));
        if (end <= kMaxWord && MatchesLength(o, static_cast<std::uint32_t>(end), m.ndeps))
            return At(zeb::kCs, csAt, std::move(text));
        return At(zeb::kVcnt, vcntAt, std::move(text));
    }
    case Error::kProcsRange: {
        if (m.k0 > 0)  // the table ran down to code offset 0 without an end word
            return At(OtherDescriptorEndsAt(o, m.cs, m.ms) ? zeb::kMs : zeb::kProcs16,
                      OtherDescriptorEndsAt(o, m.cs, m.ms) ? msAt : procsAt,
                      (m.k0 == 1 ? "the word at procs16 " + Hex(m.procs16) + " is negative, and no word lies below it"
                                 : "the " + Dec(m.k0) + " words from procs16 " + Hex(m.procs16) + " down to code offset 0 are all negative") +
                          ", so no word ends the procedure table: a word that is not negative below its last entry ends it");
        std::string text = "procs16 " + Hex(m.procs16) + " places procedure-table entry 0 at " + Hex(m.procs16) + " to " + Hex(m.procs16 + 1) +
                           ", past the blob's end at " + cs + ": procs16 is at most " + Hex(m.cs - zeb::kEntry.width) +
                           " (cs - " + Dec(zeb::kEntry.width) + ")";
        if (OtherDescriptorEndsAt(o, m.cs, m.ms))
            return At(zeb::kMs, msAt, std::move(text));
        return At(zeb::kProcs16, procsAt, std::move(text));
    }
    case Error::kTooManyProcs:
        return At(zeb::kEntry, r.at,
                  "the words from procs16 " + Hex(m.procs16) + " down to " + Hex(m.procs16 - zeb::kEntry.width * zeb::kMaxProcs) + " are " +
                      Dec(zeb::kMaxProcs + 1) + " negative entries in a row: a procedure table has at most " + Dec(zeb::kMaxProcs) +
                      " entries, and a word that is not negative ends it");
    case Error::kTooLarge:
        return {"", 0,
                "the code would end past image offset " + Dec(zeq::kLayoutLimit) + ", or the image file would be longer than " +
                    Dec(zeq::kMaxFile) + " bytes"};
    }
    return {"", 0, ""};
}

}  // namespace yavu

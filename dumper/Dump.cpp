/*
 * Describes a binary file as one Json value and renders that value as text. Describe picks the
 * reader by the magic at the file's start: DescribeImage works out a module image's layout from
 * its header, while DescribeObject runs the translator and reports the layout it found. Both read
 * through Bytes, which knows the file's end, and report problems through a Describer, whose
 * findings Describe counts and adds last. Text and FindingLines see the Json alone, so a key that
 * a reader leaves out on an early return must be tested for before it is used.
 */
#include "Dump.hpp"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <set>
#include <vector>

#include "ImageFormat.hpp"
#include "Instr.hpp"
#include "ObjectFormat.hpp"
#include "Translate.hpp"

using namespace yavu;

namespace Dump {

namespace {

using U64 = unsigned long long;
using instr::Form;

// Declared apart from its definition to carry the format attribute, which lets the compiler check
// the arguments against the format string; GCC does not accept the attribute in this place on a
// definition.
std::string Fmt(const char* format, ...) __attribute__((format(printf, 1, 2)));

// printf into a string of whatever length it takes.
std::string Fmt(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    int n = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string s(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
    // The first call only measured and used up args, hence the copy. The size + 1 covers the
    // terminating NUL, which lands on the string's own terminator; when measuring gave 0 or an
    // error, that NUL is all that is written.
    std::vsnprintf(s.data(), s.size() + 1, format, again);
    va_end(again);
    return s;
}

std::string Hex(std::uint64_t v)
{
    return Fmt("0x%llx", static_cast<U64>(v));
}

// The file's bytes, followed by zeros so that an instruction's fixed fields can be decoded
// at any offset inside the file; what lies past the file is never taken for its bytes.
class Bytes {
public:
    Bytes(const std::uint8_t* data, std::size_t n) : size(n), buf_(data, data + n)
    {
        buf_.resize(n + 8, 0);
    }

    const std::size_t size;

    // Subtracting instead of adding keeps this right for huge values, where off + len could wrap.
    // With size 100, offset 96 and length 8 give 8 <= 4, which is false; offset 100 with length 0
    // is accepted.
    bool Has(std::uint64_t off, std::uint64_t len) const { return off <= size && len <= size - off; }
    std::uint8_t At(std::uint64_t off) const { return off < size ? buf_[off] : 0; }
    const std::uint8_t* Ptr(std::uint64_t off) const { return buf_.data() + off; }
    // The file's bytes from off on; empty past its end.
    std::span<const std::uint8_t> From(std::uint64_t off) const
    {
        return off < size ? std::span<const std::uint8_t>(buf_.data() + off, size - off) : std::span<const std::uint8_t>();
    }
    std::uint64_t Le(std::uint64_t off, int width) const
    {
        // Starts at the highest byte and shifts each lower one in: bytes 34 12 give 0x12, then
        // 0x1234. A byte past the end counts as 0, so a caller that must tell a missing field from
        // a zero asks Has first. A width above 8 would shift the top bytes out.
        std::uint64_t v = 0;
        for (int k = width - 1; k >= 0; --k)
            v = v << 8 | At(off + static_cast<std::uint64_t>(k));
        return v;
    }
    std::string HexBytes(std::uint64_t off, std::uint64_t len) const
    {
        // Each byte takes two digits, with a space in front of all but the first; Instruction
        // relies on that spacing when it cuts the string into lines. Bytes past the file's end are
        // left out, so the result may be shorter than len asks.
        std::string s;
        for (std::uint64_t k = 0; k < len && Has(off + k, 1); ++k)
            s += Fmt(k ? " %02x" : "%02x", At(off + k));
        return s;
    }
    // The characters up to the first NUL within len bytes, the others escaped.
    std::string Text(std::uint64_t off, std::uint64_t len) const
    {
        std::string s;
        for (std::uint64_t k = 0; k < len && Has(off + k, 1) && At(off + k) != 0; ++k) {
            std::uint8_t c = At(off + k);
            s += c >= 32 && c < 127 && c != '"' && c != '\\' ? std::string(1, static_cast<char>(c)) : Fmt("\\x%02x", c);
        }
        return s;
    }

private:
    std::vector<std::uint8_t> buf_;
};

// Where an offset counts from.
enum class Space { kFile, kImage, kCode };

constexpr std::uint64_t kImg = zeq::kFileHeader;

// Fills one description: positions are shown in their own space, or all as file offsets.
class Describer {
public:
    explicit Describer(const Options& o) : o_(o) {}

    Json findings = Json::array();

    // Turns an offset within s into the number to show: with fileOffsets the start of the image or
    // code part is added, otherwise it stays as it is. Apply it once, when a position goes into
    // the Json, and do arithmetic on raw offsets.
    std::uint64_t Pos(Space s, std::uint64_t off) const
    {
        if (!o_.fileOffsets)
            return off;
        return off + (s == Space::kImage ? kImg : s == Space::kCode ? zeb::kBlob : 0);
    }
    // Has to agree with Pos: once that has converted an offset, the space to name is the file.
    const char* Name(Space s) const
    {
        if (o_.fileOffsets || s == Space::kFile)
            return "file";
        return s == Space::kImage ? "image" : "code";
    }
    void Error(Space s, std::uint64_t off, const std::string& text) { Add("error", s, off, text); }
    void Warning(Space s, std::uint64_t off, const std::string& text) { Add("warning", s, off, text); }

private:
    // Applies Pos itself, so callers pass the unconverted offset; converting it before would add
    // the base twice.
    void Add(const char* severity, Space s, std::uint64_t off, const std::string& text)
    {
        findings.push_back({{"severity", severity}, {"in", Name(s)}, {"offset", Pos(s, off)}, {"text", text}});
    }

    const Options& o_;
};

// ---- module images ----

struct Region {
    const char* what;
    std::uint64_t from, to;  // image offsets, to excluded
};

// One procedure's listing in one reading of 226 and 229.
struct Listing {
    Json instructions = Json::array();
    // Offsets a jump may land on: each decoded instruction, a cut one and each byte of possible
    // padding, but not the place where the listing lost step.
    std::vector<std::uint64_t> starts;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> targets;  // instruction, target
    std::uint64_t lostAt = 0;  // where the listing lost step; 0 when it kept it
    std::uint64_t cutAt = 0;   // where an instruction runs past the procedure's end
};

// x is null for a row that is no whole decoded instruction: possible padding, a cut tail or a
// place where nothing decodes. Such a row has no opcode or length key. q is an image offset, so
// the bytes are read at kImg + q.
Json Row(const Describer& w, const Bytes& b, std::uint64_t q, std::uint64_t len, const instr::Insn* x, std::string text)
{
    Json r = {{"at", w.Pos(Space::kImage, q)}, {"bytes", b.HexBytes(kImg + q, len)}};
    if (x) {
        r["opcode"] = x->op;
        r["length"] = len;
    }
    r["text"] = std::move(text);
    return r;
}

// An instruction's text in either form, at file offset f; note follows a jump table's range.
std::string InsnText(const instr::Insn& x, const Bytes& b, std::uint64_t f, const char* note = "")
{
    // The escape and data forms also read the byte after the opcode, so f must be the
    // instruction's file offset, not its image or code offset.
    switch (x.form) {
    case Form::kImmU16:
    case Form::kImmS32:
        return Fmt("%u imm %lld", x.op, static_cast<long long>(x.imm));
    case Form::kJumpLast:
    case Form::kJumpNext:
    case Form::kShortJump:
        return Fmt("%u disp %lld", x.op, static_cast<long long>(x.disp));
    case Form::kGainsZero:
        return x.len == instr::kPadLen ? Fmt("%u (and its zero byte)", x.op) : Fmt("%u", x.op);
    case Form::kTable:
        return Fmt("205 jump table %llu..%llu%s", static_cast<U64>(x.low), static_cast<U64>(x.high), note);
    case Form::kSubCode:
        return Fmt("18 escape, sub-code %u", b.At(f + 1));
    case Form::kData:
        // The byte after the opcode is the count and the text starts behind it. Text stops at the
        // first NUL, so data with zeros in it shows fewer characters than its count.
        return Fmt("140 data, %u bytes \"%s\"", b.At(f + 1), b.Text(f + 2, b.At(f + 1)).c_str());
    default:
        return Fmt("%u", x.op);
    }
}

// Lists the procedure [start, end); padded when zeros may pad its end to an aligned table.
Listing ListProcedure(const Describer& w, const Bytes& b, std::uint64_t start, std::uint64_t end, bool padded,
                      bool shortJumps)
{
    // Steps from start by each instruction's length until it reaches end or has to stop early.
    // Three things stop it: a zero tail that may be padding, an offset where nothing decodes,
    // which sets lostAt, and an instruction that runs past end, which sets cutAt. With start equal
    // to end the listing is empty.
    Listing l;
    std::uint64_t q = start;
    while (q < end) {
        // Trailing zeros that reach an aligned table may be code or the padding in front
        // of the table: each is listed as an instruction, and said to be either.
        bool padding = padded && zeq::Align8(static_cast<std::uint32_t>(q)) >= end;
        // The alignment test lets only a tail shorter than eight bytes through. With a table at
        // 0x48, q = 0x43 rounds up to 0x48 and passes, while q = 0x40 stays 0x40 and is decoded as
        // code. A single byte that is not zero also rules the tail out.
        for (std::uint64_t i = q; padding && i < end; ++i)
            padding = b.At(kImg + i) == 0;
        if (padding) {
            for (; q < end; ++q) {
                l.starts.push_back(q);
                l.instructions.push_back(Row(w, b, q, 1, nullptr, "0, or padding in front of the table"));
            }
            break;
        }
        instr::Insn x = instr::Decode64(b.From(kImg), q, shortJumps);
        if (x.len == 0) {
            l.lostAt = q;
            l.instructions.push_back(Row(w, b, q, end - q, nullptr, "? (no instruction decodes here)"));
            break;
        }
        // Recorded before the check for a cut, so a displacement that names a cut instruction
        // still counts as valid.
        l.starts.push_back(q);
        if (q + x.len > end) {
            l.cutAt = q;
            l.instructions.push_back(Row(w, b, q, end - q, nullptr,
                                         Fmt("%u cut at the procedure's end: %llu byte%s, copied as the object file had them",
                                             x.op, static_cast<U64>(end - q), end - q == 1 ? "" : "s")));
            break;
        }
        Json r = Row(w, b, q, x.len, &x, InsnText(x, b, kImg + q));
        Json targets = Json::array();
        for (std::uint64_t k = 0; k < instr::Targets(x); ++k) {
            std::uint64_t t = instr::Target64(b.From(kImg), q, x, k);
            // Target 0 of a jump table is its default and target k is cell k - 1, so k = 3 is
            // labelled cell 2. Instruction recognises a table by the word default on its first
            // target.
            std::string what = x.form != Form::kTable ? "displacement" : k == 0 ? "default" : Fmt("cell %llu", static_cast<U64>(k - 1));
            targets.push_back({{"what", what}, {"to", w.Pos(Space::kImage, t)}});
            l.targets.push_back({q, t});
        }
        if (!targets.empty())
            r["targets"] = std::move(targets);
        l.instructions.push_back(std::move(r));
        q += x.len;
    }
    return l;
}

// Goes from the fixed header fields to the variable sizes, the two tables and then the code. The
// order matters: the dependency table limits the procedure table, and both limit the code. The
// later steps use shownVars, depsAt and codeHi, which are bounded, rather than the raw header
// fields.
void DescribeImage(Json& d, Describer& w, const Bytes& b)
{
    d["kind"] = "module image";
    const std::uint64_t headerEnd = kImg + zeq::kVarSizes;
    // The later steps assume a whole header, and imgLen - kVarSizes below would wrap without this
    // return. The description then has only its kind and the finding, which is why Text tests for
    // moduleHeader.
    if (b.size < headerEnd) {
        w.Error(Space::kFile, b.size, Fmt("too short for the module header, which ends at file offset %s", Hex(headerEnd).c_str()));
        return;
    }
    if (b.size > zeq::kMaxFile)
        w.Warning(Space::kFile, zeq::kMaxFile, "longer than the largest module image file (65536 bytes)");
    const std::uint64_t imgLen = b.size - kImg;
    auto img = [&](const format::Field& f) { return b.Le(kImg + f.offset, static_cast<int>(f.width)); };

    bool headerZero = true;
    for (std::uint64_t i = zeq::kMagicField.width; i < kImg; ++i)
        headerZero = headerZero && b.At(i) == 0;
    d["fileHeader"] = {{"magic", "YAVU"}, {"restZero", headerZero}};
    if (!headerZero)
        w.Warning(Space::kFile, zeq::kMagicField.width, "file header bytes after the magic are not zero");

    const auto stored = static_cast<std::uint32_t>(img(zeq::kChecksum));
    // The length is capped at kMaxImage, so an overlong file may get a sum over part of its image
    // only. The mismatch test below is therefore left out for files longer than kMaxFile.
    const std::uint32_t computed = zeq::Checksum(b.Ptr(0), static_cast<std::uint32_t>(std::min<std::uint64_t>(imgLen, zeq::kMaxImage)));
    const std::uint64_t vcnt = img(zeq::kVcnt), ndeps = img(zeq::kNdeps), pt = img(zeq::kProcTab);
    d["moduleHeader"] = {{"moduleName", b.Text(kImg + zeq::kModuleName.offset, zeq::kModuleName.width)},
                         {"descWord", img(zeq::kDescWord)},
                         {"checksum", stored},
                         {"computedChecksum", computed},
                         {"flags8", img(zeq::kFlags)},
                         {"vcnt", vcnt},
                         {"ndeps", ndeps},
                         {"procTabImg", pt}};
    if (b.size <= zeq::kMaxFile && stored != computed)
        w.Error(Space::kImage, zeq::kChecksum.offset, Fmt("checksum 0x%08x does not match the byte sum 0x%08x", stored, computed));

    Json vars = Json::array();
    // The layout below uses this capped count instead of vcnt, so an absurd count cannot push the
    // start of the code away.
    std::uint64_t shownVars = std::min<std::uint64_t>(vcnt, zeb::kMaxVars);
    if (vcnt > zeb::kMaxVars)
        w.Error(Space::kImage, zeq::kVcnt.offset, Fmt("%llu variable sizes, more than %u", static_cast<U64>(vcnt), zeb::kMaxVars));
    for (std::uint64_t j = 0; j < shownVars; ++j) {
        std::uint64_t at = zeq::kVarSizes + zeq::kVarSize.width * j;
        if (!b.Has(kImg + at, zeq::kVarSize.width)) {
            w.Error(Space::kImage, at, Fmt("variable size %llu lies past the end of the image", static_cast<U64>(j)));
            break;
        }
        vars.push_back({{"at", w.Pos(Space::kImage, at)}, {"size", b.Le(kImg + at, 8)}});
    }
    d["variableSizes"] = std::move(vars);

    // The dependency table is the image's last 8 * ndeps bytes.
    const std::uint64_t codeLo = zeq::CodeStart(static_cast<std::uint32_t>(shownVars));
    // Starts as an empty table at the image's end and moves down only when the count fits, which
    // keeps the subtraction from wrapping.
    std::uint64_t depsAt = imgLen;
    if (zeq::kDep.width * ndeps > imgLen - zeq::kVarSizes)
        w.Error(Space::kImage, zeq::kNdeps.offset, Fmt("%llu dependencies do not fit in the image", static_cast<U64>(ndeps)));
    else
        depsAt = imgLen - zeq::kDep.width * ndeps;

    // The number of procedures is not stored: the table runs until what follows it, the
    // dependency table or the image's end, or the lowest code that its entries name.
    std::vector<std::uint64_t> targets;
    // The code ends where the procedure table starts, or at the dependency table if that comes
    // first. A procedure table in front of the code cannot bound it, so then the dependency table
    // alone does.
    std::uint64_t codeHi = pt >= codeLo ? std::min(pt, depsAt) : depsAt;
    Json table = {{"at", w.Pos(Space::kImage, pt)}};
    if (pt > imgLen) {
        w.Error(Space::kImage, zeq::kProcTab.offset, Fmt("the image ends at %s, before the procedure table at procTabImg %s: it is truncated, or procTabImg is wrong",
                                                 Hex(imgLen).c_str(), Hex(pt).c_str()));
        codeHi = depsAt;
        table["bound"] = "past the end of the image";
    } else {
        std::uint64_t limit = pt <= depsAt ? depsAt : imgLen;
        std::string why = pt <= depsAt && ndeps > 0 ? "the dependency table" : "the end of the image";
        for (std::uint64_t t = pt; t + zeq::kEntry.width <= limit; t += zeq::kEntry.width) {
            // An entry counts from its own position: -0x10 stored at 0x40 names 0x30, the unsigned
            // sum wrapping round to it. A target behind the table's start moves the limit down,
            // since the table must end before that code: with 8-byte entries from 0x40, a first
            // target of 0x50 leaves room for two.
            std::uint64_t target = t + b.Le(kImg + t, 8);
            targets.push_back(target);
            if (target > pt && target < limit) {
                limit = target;
                why = Fmt("the code that entry %zu names", targets.size() - 1);
            }
        }
        table["bound"] = why;
    }
    Json entries = Json::array();
    for (std::size_t j = 0; j < targets.size(); ++j) {
        std::uint64_t t = pt + zeq::kEntry.width * j;
        entries.push_back({{"at", w.Pos(Space::kImage, t)},
                           {"value", static_cast<std::int64_t>(b.Le(kImg + t, 8))},
                           {"target", w.Pos(Space::kImage, targets[j])}});
    }
    table["entries"] = std::move(entries);
    d["procedureTable"] = std::move(table);

    // The parts of the image may not overlap.
    const std::uint64_t tableEnd = pt + zeq::kEntry.width * targets.size();
    std::vector<Region> regions = {{"the module header", 0, zeq::kVarSizes},
                                   {"the variable sizes", zeq::kVarSizes, zeq::kVarSizes + zeq::kVarSize.width * shownVars},
                                   {"the code", codeLo, codeHi},
                                   {"the procedure table", pt, tableEnd},
                                   {"the dependency table", depsAt, imgLen}};
    // The dependency table has to stay last in the list: k is always greater than i, so testing k
    // alone finds an overlap with it.
    const std::size_t depsRegion = regions.size() - 1;
    bool depsSound = true;
    for (std::size_t i = 0; i < regions.size(); ++i) {
        for (std::size_t k = i + 1; k < regions.size(); ++k) {
            const Region &r = regions[i], &s = regions[k];
            // Empty or reversed ranges are skipped first; two others overlap when each starts
            // before the other ends. For 0x40..0x80 and 0x78..0x90 the finding is placed at 0x78,
            // the larger start.
            if (r.from < r.to && s.from < s.to && r.from < s.to && s.from < r.to) {
                w.Error(Space::kImage, std::max(r.from, s.from), Fmt("%s (%s to %s) overlaps %s (%s to %s)", s.what, Hex(s.from).c_str(),
                                                                     Hex(s.to).c_str(), r.what, Hex(r.from).c_str(), Hex(r.to).c_str()));
                depsSound = depsSound && k != depsRegion;
            }
        }
    }
    Json deps = Json::array();
    if (depsSound) {
        for (std::uint64_t at = depsAt; at + zeq::kDep.width <= imgLen; at += zeq::kDep.width)
            deps.push_back({{"at", w.Pos(Space::kImage, at)}, {"bytes", b.HexBytes(kImg + at, zeq::kDep.width)}, {"name", b.Text(kImg + at, zeq::kDep.width)}});
    }
    d["dependencies"] = std::move(deps);

    // The generators place the table in front of the code or right after it, unaligned; the
    // translator never does. Their images use the one-operand 226 and 229.
    const bool generatorLayout = pt < codeLo || zeq::Align8(static_cast<std::uint32_t>(pt)) != pt;
    Json code = {{"from", w.Pos(Space::kImage, codeLo)}, {"to", w.Pos(Space::kImage, codeHi)},
                 {"forms", generatorLayout ? "the generators'" : "the translator's"},
                 {"procedures", Json::array()}};
    if (codeHi < codeLo) {
        w.Error(Space::kImage, codeLo, Fmt("the code would end at %s, before it starts", Hex(codeHi).c_str()));
        d["code"] = std::move(code);
        return;
    }

    // Procedures in the order of their code, each listed from its start to the next one's.
    std::vector<std::uint64_t> starts;
    for (std::size_t j = 0; j < targets.size(); ++j) {
        std::uint64_t t = targets[j];
        // codeHi itself is accepted: a procedure there is empty. Offset 0 is kept apart as a
        // warning because it is what the translator writes for an entry outside the code, as
        // DescribeObject reports.
        if (t >= codeLo && t <= codeHi)
            starts.push_back(t);
        else if (t == 0)
            w.Warning(Space::kImage, pt + zeq::kEntry.width * j, Fmt("procedure %zu names image offset 0: it has no code", j));
        else
            w.Error(Space::kImage, pt + zeq::kEntry.width * j,
                    Fmt("procedure %zu names %s, outside the code (%s to %s)", j, Hex(t).c_str(), Hex(codeLo).c_str(), Hex(codeHi).c_str()));
    }
    // Each procedure ends where the next one begins, which needs sorted starts. If duplicates
    // stayed, two entries that name the same code would give an extra, empty procedure.
    std::sort(starts.begin(), starts.end());
    starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
    if (!starts.empty() && starts[0] > codeLo)
        w.Warning(Space::kImage, codeLo, Fmt("%llu bytes in front of the first procedure, at %s, belong to no procedure",
                                            static_cast<U64>(starts[0] - codeLo), Hex(starts[0]).c_str()));
    else if (starts.empty() && codeHi > codeLo)
        w.Warning(Space::kImage, codeLo, "no procedure names the code");

    // Begins with the procedure starts and the end of the code, which a displacement may name
    // though no instruction begins there. The starts of each listing are added below.
    std::set<std::uint64_t> valid(starts.begin(), starts.end());
    valid.insert(codeHi);
    std::vector<std::pair<std::uint64_t, std::uint64_t>> allTargets;
    for (std::size_t k = 0; k < starts.size(); ++k) {
        std::uint64_t end = k + 1 < starts.size() ? starts[k + 1] : codeHi;
        // Only the last procedure can touch the table, and only the translator's layout aligns it,
        // so zeros elsewhere are decoded as code.
        bool padded = end == pt && !generatorLayout && k + 1 == starts.size();
        // Each procedure is read in the forms its image's layout names, unless only the
        // other reading keeps step.
        Listing l = ListProcedure(w, b, starts[k], end, padded, generatorLayout);
        Json proc = {{"start", w.Pos(Space::kImage, starts[k])}, {"end", w.Pos(Space::kImage, end)}};
        if (l.lostAt != 0) {
            // The second reading replaces the first only if it does not lose step; if both do, the
            // first stays and is reported. The forms key is set only on such a change, and Text
            // prints its note by that key.
            Listing other = ListProcedure(w, b, starts[k], end, padded, !generatorLayout);
            if (other.lostAt == 0) {
                l = std::move(other);
                proc["forms"] = generatorLayout ? "the translator's" : "the generators'";
            }
        }
        if (l.lostAt != 0)
            w.Warning(Space::kImage, l.lostAt, Fmt("no instruction decodes here: the listing of the procedure at %s loses step", Hex(starts[k]).c_str()));
        if (l.cutAt != 0)
            w.Warning(Space::kImage, l.cutAt, Fmt("an instruction cut at the end of the procedure at %s, copied unwidened", Hex(starts[k]).c_str()));
        valid.insert(l.starts.begin(), l.starts.end());
        allTargets.insert(allTargets.end(), l.targets.begin(), l.targets.end());
        proc["instructions"] = std::move(l.instructions);
        code["procedures"].push_back(std::move(proc));
    }
    d["code"] = std::move(code);
    // Waits until the last procedure is listed, because a displacement may lead to code that comes
    // later or belongs to another procedure.
    for (const auto& [at, t] : allTargets)
        if (!valid.count(t))
            w.Warning(Space::kImage, at, Fmt("a displacement names %s, which starts no instruction", Hex(t).c_str()));
}

// ---- object files ----

void DescribeObject(Json& d, Describer& w, const Bytes& b)
{
    static yavu::Translator translator;
    // Translate has to run before Found, which takes no arguments and speaks of what the
    // translator was given. The translator is static, so it is built once and lasts from call to
    // call.
    yavu::Result result = translator.Translate({b.Ptr(0), b.size});
    const yavu::Module m = translator.Found();
    // Comes before the rejection test, so a rejected file still shows its header fields when it is
    // long enough to have them.
    if (b.size >= zeb::kBlob)
        d["header"] = {{"ms", b.Le(zeb::kMs.offset, 2)}, {"cs", b.Le(zeb::kCs.offset, 2)}, {"ndeps", b.Le(zeb::kNdeps.offset, 2)}};
    // kTooLarge is let through: the layout in m is then described in full and the error reported
    // at the end. After any other error m is not used.
    if (!result && result.error != yavu::Error::kTooLarge) {
        d["kind"] = "unknown";
        w.Error(Space::kFile, result.at,
                Fmt("neither a module image (it does not start with \"YAVU\") nor an object file: hoister rejects it: \"%s\"", result.message()));
        return;
    }
    d["kind"] = "object file";
    if (b.size > zeb::kMaxInput)
        w.Warning(Space::kFile, zeb::kMaxInput, "bytes past 65536 are not read");
    std::uint64_t depsEnd = zeb::DepsEnd(m.deps16, m.ndeps);
    // Counts only up to the limit of what is read: with a table that ends at 100 in a file of
    // 70000 bytes, 65536 - 100 = 65436 are reported here, and the rest falls under the warning
    // above.
    if (b.size > depsEnd && depsEnd < zeb::kMaxInput)
        w.Warning(Space::kFile, depsEnd, Fmt("%llu bytes after the dependency table are not read", static_cast<U64>(std::min<std::uint64_t>(b.size, zeb::kMaxInput) - depsEnd)));

    auto code = [&](std::uint64_t p, int width) { return b.Le(zeb::kBlob + p, width); };
    d["descriptor"] = {{"at", w.Pos(Space::kCode, m.desc)},
                       {"moduleName", b.Text(zeb::kBlob + m.desc + zeb::kName.offset, zeb::kName.width)},
                       {"descWord", code(m.desc + zeb::kDescWord.offset, 2)},
                       {"procs16", m.procs16},
                       {"flags8", m.flags8},
                       {"vcnt", m.vcnt}};
    Json vars = Json::array();
    for (std::uint32_t j = 0; j < m.vcnt; ++j)
        vars.push_back({{"at", w.Pos(Space::kCode, m.desc + zeb::kVarSizes + zeb::kVarSize.width * j)}, {"size", m.varSizes[j]}});
    d["variableSizes"] = std::move(vars);

    Json entries = Json::array();
    for (std::uint32_t j = 0; j < m.k0; ++j) {
        // This table grows downward: entry 0 sits at procs16 and each later one an entry's width
        // below. The value is signed, so a stored 0xfffe is -2.
        std::uint32_t e = m.procs16 - zeb::kEntry.width * j;
        auto v = static_cast<std::int16_t>(code(e, 2));
        std::int64_t start = zeb::EntryTarget(e, v);
        entries.push_back({{"at", w.Pos(Space::kCode, e)}, {"value", v}, {"target", start}});
        if (start < 0 || start > m.codeEnd)
            w.Warning(Space::kCode, e, Fmt("procedure %u starts at %lld, outside the code: it is not translated and its image entry names image offset 0",
                                           j, static_cast<long long>(start)));
    }
    d["procedureTable"] = {{"at", w.Pos(Space::kCode, m.procs16)}, {"codeEnd", w.Pos(Space::kCode, m.codeEnd)}, {"entries", std::move(entries)}};

    Json deps = Json::array();
    for (std::uint32_t j = 0; j < m.ndeps; ++j) {
        // Dependencies are placed by file offset, unlike the other tables here. Each record is
        // shown in two parts, bytes and dropped, and the name is read from the first part alone.
        std::uint64_t at = zeb::File(m.deps16) + zeb::kDep * j;
        deps.push_back({{"at", w.Pos(Space::kFile, at)},
                        {"bytes", b.HexBytes(at, zeb::kDepKept.width)},
                        {"dropped", b.HexBytes(at + zeb::kDepDropped.offset, zeb::kDepDropped.width)},
                        {"name", b.Text(at, zeb::kDepKept.width)}});
    }
    d["dependencies"] = std::move(deps);
    Json ents = Json::array();
    for (std::uint32_t e : m.entries)
        ents.push_back(w.Pos(Space::kCode, e));
    d["entryList"] = std::move(ents);

    // Signed, unlike the set for images, because a target may be negative. It begins with the run
    // boundaries, the last of which only ends a run.
    std::set<std::int64_t> valid(m.entries.begin(), m.entries.end());
    std::vector<std::pair<std::uint64_t, std::int64_t>> allTargets;
    Json runs = Json::array();
    // Neighbouring entries bound one run, so n entries make n - 1 runs. Comparing r + 1 also works
    // for an empty list, where size() - 1 would wrap.
    for (std::size_t r = 0; r + 1 < m.entries.size(); ++r) {
        std::uint32_t start = m.entries[r], stop = m.entries[r + 1];
        Json insns = Json::array();
        // The step is the decoded length alone, so the loop relies on Decode16 giving at least 1.
        for (std::uint64_t p = start; p < stop;) {
            std::uint64_t f = zeb::File(static_cast<std::uint32_t>(p));
            instr::Insn x = instr::Decode16(b.From(zeb::kBlob), p);
            valid.insert(static_cast<std::int64_t>(p));
            Json row = {{"at", w.Pos(Space::kCode, p)}};
            // Only the part inside the run is shown and the walk stops, because the next run
            // begins at stop whatever length was decoded. Such a row has no opcode or length key.
            if (p + x.len > stop) {
                row["bytes"] = b.HexBytes(f, stop - p);
                row["text"] = Fmt("%u cut at the run's end: %llu of its %llu bytes, copied as they are", x.op,
                                  static_cast<U64>(stop - p), static_cast<U64>(x.len));
                w.Warning(Space::kCode, p, Fmt("a %u cut at the end of the run from %s: %llu of its %llu bytes are copied unwidened", x.op,
                                               Hex(w.Pos(Space::kCode, start)).c_str(), static_cast<U64>(stop - p), static_cast<U64>(x.len)));
                insns.push_back(std::move(row));
                break;
            }
            row["bytes"] = b.HexBytes(f, x.len);
            row["opcode"] = x.op;
            row["length"] = x.len;
            // The default's position is the base from DefaultFrom16 plus x.ret, added as signed
            // 64-bit numbers so that the sum can exceed the last input offset and be compared with
            // it.
            bool pastInput = x.form == Form::kTable && instr::DefaultFrom16(static_cast<std::int64_t>(p)) +
                                                           static_cast<std::int64_t>(x.ret) > instr::Tab16::kLastInput;
            row["text"] = InsnText(x, b, f, pastInput ? " (its default lies past 65535: the end of the code)" : "");
            Json targets = Json::array();
            for (std::uint64_t k = 0; k < instr::Targets(x); ++k) {
                std::int64_t t = instr::Target16(b.From(zeb::kBlob), p, x, k, m.codeEnd);
                std::string what = x.form != Form::kTable ? "displacement" : k == 0 ? "default" : Fmt("cell %llu", static_cast<U64>(k - 1));
                // A negative target has no place in the file and is shown unchanged; Pos takes an
                // unsigned offset and would turn -3 into a huge number.
                targets.push_back({{"what", what}, {"to", t < 0 ? t : static_cast<std::int64_t>(w.Pos(Space::kCode, static_cast<std::uint64_t>(t)))}});
                allTargets.push_back({p, t});
            }
            if (!targets.empty())
                row["targets"] = std::move(targets);
            insns.push_back(std::move(row));
            p += x.len;
        }
        runs.push_back({{"from", w.Pos(Space::kCode, start)}, {"to", w.Pos(Space::kCode, stop)}, {"instructions", std::move(insns)}});
    }
    d["runs"] = std::move(runs);
    for (const auto& [at, t] : allTargets)
        if (!valid.count(t))
            w.Warning(Space::kCode, at, Fmt("a displacement names code offset %lld, which starts no laid-out instruction: it becomes image offset 0",
                                            static_cast<long long>(t)));
    if (!result)
        w.Error(Space::kCode, m.codeEnd, Fmt("hoister rejects it: \"%s\": the image would be larger than a module image file", result.message()));
}

// ---- the text view ----

std::string U(const Json& v)
{
    return v.is_number_integer() ? Fmt("%lld", static_cast<long long>(v.get<std::int64_t>())) : Fmt("%llu", static_cast<U64>(v.get<std::uint64_t>()));
}

// A negative number is shown in decimal: -5 stays -5, where unsigned hex would read
// 0xfffffffffffffffb.
std::string H(const Json& v)
{
    return v.is_number_integer() && v.get<std::int64_t>() < 0 ? U(v) : Hex(v.get<std::uint64_t>());
}

constexpr std::size_t kRowBytes = 12;  // bytes shown on one listing line

// An instruction's lines: its first bytes and text, the rest of its bytes, then the cells of
// a jump table.
void Instruction(std::string& out, const Json& x)
{
    const std::string bytes = x["bytes"];
    const std::uint64_t at = x["at"];
    std::vector<std::string> chunks;
    // Twelve bytes take 36 characters with their spaces; the last space is dropped, which leaves
    // the 35 of the column below. Fourteen bytes, 41 characters, become chunks of 35 and 5, the
    // second shown at the position plus 12.
    for (std::size_t k = 0; k < bytes.size(); k += kRowBytes * 3)
        chunks.push_back(bytes.substr(k, kRowBytes * 3 - 1));
    // chunks[0] is printed without a test, so an instruction with no bytes still needs one empty
    // chunk.
    if (chunks.empty())
        chunks.emplace_back();
    std::string text = x["text"];
    bool table = x.contains("targets") && x["targets"][0]["what"] == "default";
    if (x.contains("targets"))
        text += (table ? ", default -> " : " -> ") + H(x["targets"][0]["to"]);
    out += Fmt("  %8s  %-35s  %s\n", Hex(at).c_str(), chunks[0].c_str(), text.c_str());
    for (std::size_t k = 1; k < chunks.size(); ++k)
        out += Fmt("  %8s  %s\n", Hex(at + kRowBytes * k).c_str(), chunks[k].c_str());
    // Starts at 1, as the default already stands on the first line.
    if (table)
        for (std::size_t k = 1; k < x["targets"].size(); ++k)
            out += Fmt("  %8s  %-35s  %s -> %s\n", "", "", x["targets"][k]["what"].get<std::string>().c_str(), H(x["targets"][k]["to"]).c_str());
}

void ImageHeaders(std::string& out, const Json& d)
{
    const Json& h = d["moduleHeader"];
    out += Fmt("file header: magic \"YAVU\"%s\n", d["fileHeader"]["restZero"].get<bool>() ? ", the rest zero" : "");
    out += "module header:\n";
    out += Fmt("  moduleName  \"%s\"\n", h["moduleName"].get<std::string>().c_str());
    out += Fmt("  descWord    %s\n", H(h["descWord"]).c_str());
    out += Fmt("  checksum    0x%08llx, computed 0x%08llx%s\n", static_cast<U64>(h["checksum"].get<std::uint64_t>()),
               static_cast<U64>(h["computedChecksum"].get<std::uint64_t>()), h["checksum"] == h["computedChecksum"] ? "" : " (mismatch)");
    out += Fmt("  flags8      %s\n", H(h["flags8"]).c_str());
    out += Fmt("  vcnt        %s\n", U(h["vcnt"]).c_str());
    out += Fmt("  ndeps       %s\n", U(h["ndeps"]).c_str());
    out += Fmt("  procTabImg  %s\n", H(h["procTabImg"]).c_str());
}

void Tables(std::string& out, const Json& d, bool image)
{
    out += Fmt("variable sizes: %zu\n", d["variableSizes"].size());
    for (std::size_t j = 0; j < d["variableSizes"].size(); ++j)
        out += Fmt("  %2zu  at %s  %s\n", j, H(d["variableSizes"][j]["at"]).c_str(), U(d["variableSizes"][j]["size"]).c_str());
    // An image's table carries bound and an object file's codeEnd, so the image flag must match
    // the reader that filled d.
    const Json& t = d["procedureTable"];
    std::size_t n = t["entries"].size();
    if (image)
        out += Fmt("procedure table: %zu %s at %s, up to %s\n", n, n == 1 ? "entry" : "entries", H(t["at"]).c_str(), t["bound"].get<std::string>().c_str());
    else
        out += Fmt("procedure table: %zu %s downward from %s; codeEnd %s\n", n, n == 1 ? "entry" : "entries", H(t["at"]).c_str(), H(t["codeEnd"]).c_str());
    for (std::size_t j = 0; j < n; ++j)
        out += Fmt("  %3zu  at %s  %s -> %s\n", j, H(t["entries"][j]["at"]).c_str(), U(t["entries"][j]["value"]).c_str(), H(t["entries"][j]["target"]).c_str());
    out += Fmt("dependencies: %zu\n", d["dependencies"].size());
    for (const Json& e : d["dependencies"]) {
        std::string dropped = e.contains("dropped") ? " | " + e["dropped"].get<std::string>() : "";
        out += Fmt("  at %s  %s%s  \"%s\"\n", H(e["at"]).c_str(), e["bytes"].get<std::string>().c_str(), dropped.c_str(), e["name"].get<std::string>().c_str());
    }
}

}  // namespace

Json Describe(const std::string& name, const std::uint8_t* data, std::size_t size, const Options& options)
{
    Json d = {{"file", name}, {"kind", ""}, {"size", size}, {"offsets", options.fileOffsets ? "file" : "own"}};
    Describer w(options);
    Bytes b(data, size);
    // The size test keeps memcmp from reading past a file shorter than the magic; such a file goes
    // to DescribeObject.
    if (size >= zeq::kMagicField.width && std::memcmp(data, zeq::kMagic, zeq::kMagicField.width) == 0)
        DescribeImage(d, w, b);
    else
        DescribeObject(d, w, b);
    int errors = 0, warnings = 0;
    // Has to come before the move below, which takes the findings away.
    for (const Json& f : w.findings)
        (f["severity"] == "error" ? errors : warnings) += 1;
    d["findings"] = std::move(w.findings);  // last, after everything they speak of
    d["errors"] = errors;
    d["warnings"] = warnings;
    return d;
}

int Errors(const Json& d)
{
    return d["errors"];
}

int Warnings(const Json& d)
{
    return d["warnings"];
}

std::string Text(const Json& d, const View& view)
{
    std::string out = "== " + d["file"].get<std::string>() + "\n";
    const std::string kind = d["kind"];
    out += Fmt("%s, %llu bytes%s\n", kind == "unknown" ? "neither a module image nor an object file" : kind.c_str(),
               static_cast<U64>(d["size"].get<std::uint64_t>()), d["offsets"] == "file" ? "; offsets from the start of the file" : "");
    bool image = kind == "module image";
    if (view.headers) {
        if (image && d.contains("moduleHeader"))
            ImageHeaders(out, d);
        if (d.contains("header"))
            out += Fmt("header: ms %s, cs %s, ndeps %s\n", H(d["header"]["ms"]).c_str(), H(d["header"]["cs"]).c_str(), U(d["header"]["ndeps"]).c_str());
        if (d.contains("descriptor")) {
            const Json& s = d["descriptor"];
            out += Fmt("descriptor at %s:\n", H(s["at"]).c_str());
            out += Fmt("  moduleName  \"%s\"\n", s["moduleName"].get<std::string>().c_str());
            out += Fmt("  descWord    %s\n", H(s["descWord"]).c_str());
            out += Fmt("  procs16     %s\n", H(s["procs16"]).c_str());
            out += Fmt("  flags8      %s\n", H(s["flags8"]).c_str());
            out += Fmt("  vcnt        %s\n", U(s["vcnt"]).c_str());
        }
        if (d.contains("procedureTable"))
            Tables(out, d, image);
        if (d.contains("entryList")) {
            out += "entry list:";
            for (const Json& e : d["entryList"])
                out += " " + H(e);
            out += "\n";
        }
    }
    if (view.code && d.contains("code")) {
        const Json& c = d["code"];
        out += Fmt("code: %s to %s, in %s forms\n", H(c["from"]).c_str(), H(c["to"]).c_str(), c["forms"].get<std::string>().c_str());
        for (const Json& p : c["procedures"]) {
            out += Fmt("procedure at %s%s:\n", H(p["start"]).c_str(),
                       p.contains("forms") ? (", read in " + p["forms"].get<std::string>() + " forms").c_str() : "");
            for (const Json& x : p["instructions"])
                Instruction(out, x);
        }
    }
    if (view.code && d.contains("runs")) {
        for (std::size_t r = 0; r < d["runs"].size(); ++r) {
            const Json& run = d["runs"][r];
            out += Fmt("run %zu: %s to %s\n", r, H(run["from"]).c_str(), H(run["to"]).c_str());
            for (const Json& x : run["instructions"])
                Instruction(out, x);
        }
    }
    // Printed whatever the view asks for, so leaving out headers or code does not hide a problem.
    out += Fmt("findings: %d errors, %d warnings\n", Errors(d), Warnings(d));
    for (const Json& f : d["findings"])
        out += Fmt("  %s: %s %s: %s\n", f["severity"].get<std::string>().c_str(), f["in"].get<std::string>().c_str(), H(f["offset"]).c_str(),
                   f["text"].get<std::string>().c_str());
    return out;
}

std::string FindingLines(const Json& d)
{
    // Each line starts with the file's name, so lines from several files can be told apart. A file
    // without findings gives an empty string.
    std::string out;
    for (const Json& f : d["findings"])
        out += Fmt("%s: %s: %s %s: %s\n", d["file"].get<std::string>().c_str(), f["severity"].get<std::string>().c_str(),
                   f["in"].get<std::string>().c_str(), H(f["offset"]).c_str(), f["text"].get<std::string>().c_str());
    return out;
}

}  // namespace Dump

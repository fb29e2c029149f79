#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "Inspect.hpp"

namespace yavu::inspect {

namespace {

using U64 = unsigned long long;
using instr::Form;

constexpr std::uint64_t kImg = zeq::kFileHeader;

constexpr std::span<const CodeInfo> kCodes = kCodeRows;

// Info finds a code's row by its value.
constexpr bool Numbered()
{
    for (std::size_t i = 0; i < std::size(kCodes); ++i)
        if (static_cast<std::size_t>(kCodes[i].code) != i + 1)
            return false;
    return true;
}
static_assert(Numbered(), "finding values run from 1 without gaps");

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
    std::vsnprintf(s.data(), s.size() + 1, format, again);
    va_end(again);
    return s;
}

// Adds findings to a model, their texts' offsets shown as the model shows offsets.
class Describer {
public:
    explicit Describer(Model& m) : m_(m) {}

    // A finding at a field of a fixed structure, or at bytes (field "").
    void Add(Code c, Space s, std::int64_t off, std::string_view field, std::string text)
    {
        (Info(c).severity == Severity::kError ? m_.errors : m_.warnings) += 1;
        m_.findings.push_back({c, s, off, field, std::move(text)});
    }
    void Add(Code c, Space s, std::int64_t off, std::string text) { Add(c, s, off, "", std::move(text)); }
    void Add(Code c, const format::Field& f, std::string text)
    {
        Add(c, Space::kImage, f.offset, f.name, std::move(text));
    }
    // An offset of space s as a message shows it: as the views show it.
    std::string H(Space s, std::int64_t off) const
    {
        Model::Written v = m_.Show(s, off);
        return Fmt("%s0x%llx", v.minus ? "-" : "", static_cast<U64>(v.magnitude));
    }
    std::string Img(std::uint64_t off) const { return H(Space::kImage, static_cast<std::int64_t>(off)); }

private:
    Model& m_;
};

// What a row keeps of an instruction's fields: a jump table's low bound, an immediate, or
// a displacement.
std::uint64_t Value(const instr::Insn& x)
{
    if (x.form == Form::kTable)
        return x.low;
    return instr::Lead(x.form) == instr::Role::kImmediate ? x.imm : static_cast<std::uint64_t>(x.disp);
}

// ---- module images ----

// The number of variable sizes that would place the code at c, if some count does.
bool PlacesCodeAt(std::uint64_t c, std::uint32_t& vcnt)
{
    for (std::uint32_t v = 0; v <= zeq::kMaxVars; ++v) {
        if (zeq::CodeStart(v) == c) {
            vcnt = v;
            return true;
        }
    }
    return false;
}

// The layout the module header fixes, checked field by field before the parts it places.
struct Parts : zeq::Parts {
    std::uint64_t imgLen, vcnt, ndeps, pt;
};

// The entry at image offset t of the image img of imgLen bytes names code: a procedure
// table may start there.
bool NamesCode(const std::uint8_t* img, std::uint64_t t, std::uint64_t imgLen)
{
    if (t > imgLen || imgLen - t < zeq::kEntry.width)
        return false;
    std::uint64_t target = zeq::EntryTarget(t, format::Get(img + t, zeq::kEntry));
    return target >= zeq::kMinCode && target < imgLen && target != t;
}

// n bytes at at read as a dependency name: printable characters, then NULs only.
bool IsName(const std::uint8_t* at, std::uint32_t n)
{
    std::uint32_t k = 0;
    while (k < n && format::Printable(at[k]))
        ++k;
    if (k == 0)
        return false;
    for (; k < n; ++k)
        if (at[k] != 0)
            return false;
    return true;
}

// A wrong ndeps can move the dependency table onto a procedure table behind the code that
// is where procTabImg says, which the entry there shows by naming code; a procTabImg moved
// into or behind a dependency table of names, with an entry that names code in front of
// it, is wrong itself. Either is blamed before the layout checks blame the other field.
bool CountsFitTable(Describer& d, const Parts& l, const std::uint8_t* img)
{
    const std::uint64_t deps = zeq::kDep.width * l.ndeps;
    if (l.ndeps > zeq::kMaxDeps || deps > l.imgLen || l.pt > l.imgLen)
        return true;
    const std::uint64_t depsAt = l.imgLen - deps;
    bool names = l.ndeps > 0 && l.pt > depsAt && depsAt >= zeq::kEntry.width && NamesCode(img, depsAt - zeq::kEntry.width, l.imgLen);
    for (std::uint64_t at = depsAt; names && at < l.imgLen; at += zeq::kDep.width)
        names = IsName(img + at, zeq::kDep.width);
    if (names) {
        d.Add(Code::kTableOverlap, zeq::kProcTab,
              Fmt("the procedure table at procTabImg %s lies past the start of the dependency table at %s, whose entries "
                  "read as names behind an entry that names code: procTabImg is wrong",
                  d.Img(l.pt).c_str(), d.Img(depsAt).c_str()));
        return false;
    }
    if (!NamesCode(img, l.pt, l.imgLen))
        return true;
    if (l.ndeps > 0 && deps <= l.imgLen && l.imgLen - deps == l.pt && l.pt >= zeq::CodeStart(static_cast<std::uint32_t>(l.vcnt))) {
        d.Add(Code::kDepsOverlap, zeq::kNdeps,
              Fmt("%llu dependencies start at the procedure table at procTabImg %s, whose first entry names code: ndeps is "
                  "wrong",
                  static_cast<U64>(l.ndeps), d.Img(l.pt).c_str()));
        return false;
    }
    return true;
}

// The n variable-size slots from slot `from` on read as sizes a writer stores: each a
// multiple of the alignment, none above the largest size rounded up.
bool SizesAt(const std::uint8_t* img, std::uint64_t from, std::uint64_t n)
{
    for (std::uint64_t j = from; j < from + n; ++j) {
        std::uint64_t v = format::Get(img + zeq::VarSizeAt(j), zeq::kVarSize);
        if (v % zeq::kAlign != 0 || v > zeq::Align8(0xffff))
            return false;
    }
    return true;
}

// True when vcnt variable sizes, rather than the image's own count, explain where its code
// starts: the slots that the two counts read differently are sizes when fits counts them,
// and are not when only vcnt does (they are then the code's first bytes).
bool VcntExplains(const std::uint8_t* img, std::uint64_t imgLen, std::uint64_t vcnt, std::uint32_t fits)
{
    if (zeq::VarSizeAt(std::max<std::uint64_t>(vcnt, fits)) > imgLen)
        return false;
    if (fits > vcnt)
        return SizesAt(img, vcnt, fits - vcnt);
    return fits < vcnt && !SizesAt(img, fits, vcnt - fits);
}

// A procedure table that the variable sizes overlap, whose entry names where fewer of them
// would place the code: vcnt is the field that moved, not procTabImg.
bool TableNamesSmallerCount(Describer& d, const Parts& l, const std::uint8_t* img)
{
    if (l.imgLen < zeq::kEntry.width || l.pt > l.imgLen - zeq::kEntry.width)
        return false;
    const std::uint64_t target = zeq::EntryTarget(l.pt, format::Get(img + l.pt, zeq::kEntry));
    for (std::uint32_t v = 0; v < l.vcnt; ++v) {
        zeq::Parts p;
        if (zeq::Place(l.imgLen, v, l.ndeps, l.pt, p) != zeq::Misplaced::kNone || target != p.codeLo)
            continue;
        // What v would make code and vcnt calls sizes must not read as sizes.
        const std::uint64_t first = (p.codeLo - zeq::kVarSizes) / zeq::kVarSize.width;
        if (first < l.vcnt && SizesAt(img, first, l.vcnt - first))
            continue;
        d.Add(Code::kVcntLayout, zeq::kVcnt,
              Fmt("vcnt %llu runs the variable sizes to %s, over the procedure table at procTabImg %s, whose entry names %s, "
                  "where %u variable sizes place the code: vcnt is wrong",
                  static_cast<U64>(l.vcnt), d.Img(l.varsEnd).c_str(), d.Img(l.pt).c_str(), d.Img(target).c_str(), v));
        return true;
    }
    return false;
}

bool CheckLayout(Describer& d, Parts& l, const std::uint8_t* img)
{
    switch (zeq::Place(l.imgLen, l.vcnt, l.ndeps, l.pt, l)) {
    case zeq::Misplaced::kNone:
        return true;
    case zeq::Misplaced::kTooManyVars:
        d.Add(Code::kTooManyVars, zeq::kVcnt,
              Fmt("%llu variable sizes, more than %u", static_cast<U64>(l.vcnt), zeq::kMaxVars));
        break;
    case zeq::Misplaced::kTooManyDeps:
        d.Add(Code::kTooManyDeps, zeq::kNdeps,
              Fmt("%llu dependencies, more than %u", static_cast<U64>(l.ndeps), zeq::kMaxDeps));
        break;
    case zeq::Misplaced::kTablePastEnd:
        d.Add(Code::kTablePastEnd, zeq::kProcTab,
              Fmt("the image ends at %s, before the procedure table at procTabImg %s: it is truncated, or procTabImg is wrong",
                  d.Img(l.imgLen).c_str(), d.Img(l.pt).c_str()));
        break;
    case zeq::Misplaced::kVarsPastEnd:
        d.Add(Code::kVarsPastEnd, zeq::kVcnt,
              Fmt("%llu variable sizes end at %s, past the end of the image at %s", static_cast<U64>(l.vcnt),
                  d.Img(l.varsEnd).c_str(), d.Img(l.imgLen).c_str()));
        break;
    case zeq::Misplaced::kDepsTooLong:
        d.Add(Code::kDepsTooLong, zeq::kNdeps,
              Fmt("%llu dependencies do not fit in the image after its variable sizes", static_cast<U64>(l.ndeps)));
        break;
    case zeq::Misplaced::kTableOverlap: {
        bool inHeader = l.pt < zeq::kVarSizes;
        if (!inHeader && TableNamesSmallerCount(d, l, img))
            break;
        d.Add(Code::kTableOverlap, zeq::kProcTab,
              Fmt("the procedure table at procTabImg %s overlaps %s (%s to %s)", d.Img(l.pt).c_str(),
                  inHeader ? "the module header" : "the variable sizes", d.Img(inHeader ? 0 : zeq::kVarSizes).c_str(),
                  d.Img(inHeader ? zeq::kVarSizes : l.varsEnd).c_str()));
        break;
    }
    case zeq::Misplaced::kDepsOverlap: {
        std::uint64_t before = l.front ? l.codeLo : l.pt;  // what the dependency table must follow
        d.Add(Code::kDepsOverlap, zeq::kNdeps,
              Fmt("%llu dependencies (%s to %s) overlap %s at %s: ndeps is wrong, or the image is cut", static_cast<U64>(l.ndeps),
                  d.Img(l.depsAt).c_str(), d.Img(l.imgLen).c_str(), l.front ? "the code" : "the procedure table",
                  d.Img(before).c_str()));
        break;
    }
    }
    return false;
}

// The procedure table: behind the code it runs up to the dependency table in whole entries;
// in front of the code, up to the lowest code its entries name.
// True when it blamed procTabImg: the entries it read are then not the table's.
bool Table(Model& m, Describer& d, const Parts& l)
{
    const std::uint8_t* img = m.bytes.data() + kImg;
    m.tableAt = l.pt;
    std::uint64_t boundBy = 0;
    std::uint64_t n = zeq::TableEntries(img, l.pt, l.depsAt, l.front, boundBy);
    m.bound = boundBy < n ? Bound::kCode : l.ndeps > 0 ? Bound::kDeps : Bound::kImageEnd;
    m.boundEntry = boundBy < n ? static_cast<std::uint32_t>(boundBy) : 0;
    for (std::uint64_t j = 0; j < n; ++j) {
        std::uint64_t t = zeq::EntryAt(l.pt, j), v = format::Get(img + t, zeq::kEntry);
        m.entries.push_back({t, static_cast<std::int64_t>(v), static_cast<std::int64_t>(zeq::EntryTarget(t, v))});
    }
    std::uint64_t tableEnd = zeq::EntryAt(l.pt, m.entries.size());
    // A table in front of the code that fills the room up to it in whole entries, one of
    // which names no code or none of which names the code's start, ran on only because an
    // entry does not mark its end, when what it ran over names no code either: the entry is
    // damaged, and what lies behind the room is code.
    const std::uint64_t room = l.front ? (l.codeLo - l.pt) / zeq::kEntry.width : 0;
    auto namesNone = [&](const Entry& e) {
        auto t = static_cast<std::uint64_t>(e.target);
        return t < l.codeLo || t > l.codeHi;
    };
    if (l.front && tableEnd > l.codeLo && room > 0 && zeq::EntryAt(l.pt, room) == l.codeLo &&
        (std::any_of(m.entries.begin(), m.entries.begin() + static_cast<std::ptrdiff_t>(room), namesNone) ||
         std::none_of(m.entries.begin(), m.entries.begin() + static_cast<std::ptrdiff_t>(room),
                      [&](const Entry& e) { return static_cast<std::uint64_t>(e.target) == l.codeLo; })) &&
        std::all_of(m.entries.begin() + static_cast<std::ptrdiff_t>(room), m.entries.end(), namesNone)) {
        m.entries.resize(static_cast<std::size_t>(room));
        tableEnd = l.codeLo;
    }
    const bool overlaps = l.front && tableEnd > l.codeLo;
    if (overlaps)
        d.Add(Code::kTableOverlap, zeq::kProcTab,
              Fmt("the procedure table at procTabImg %s runs to %s, into the code at %s", d.Img(l.pt).c_str(),
                  d.Img(tableEnd).c_str(), d.Img(l.codeLo).c_str()));
    if (!l.front && tableEnd != l.depsAt && !NamesCode(img, l.pt, l.imgLen)) {
        d.Add(Code::kTableRemainder, zeq::kProcTab,
              Fmt("the procedure table at procTabImg %s ends %llu bytes short of the dependency table at %s, and its first "
                  "entry names no code: procTabImg is wrong; the dependencies are not read",
                  d.Img(l.pt).c_str(), static_cast<U64>(l.depsAt - tableEnd), d.Img(l.depsAt).c_str()));
        return true;
    }
    if (!l.front && tableEnd != l.depsAt) {
        d.Add(Code::kTableRemainder, Space::kImage, static_cast<std::int64_t>(tableEnd),
              Fmt("%llu bytes after the procedure table's last whole entry, in front of the dependency table at %s: bytes were "
                  "added or lost, or ndeps is wrong; the dependencies are not read",
                  static_cast<U64>(l.depsAt - tableEnd), d.Img(l.depsAt).c_str()));
        return false;
    }
    for (std::uint64_t at = l.depsAt; at < l.imgLen; at += zeq::kDep.width)
        m.deps.push_back(at);
    return overlaps;
}

// Offsets where an instruction, a run end or a procedure starts.
class Starts {
public:
    // n is an image's length or an object file's input, far below any size_t.
    explicit Starts(std::uint64_t n) : bits_(static_cast<std::size_t>(n) + 1, false) {}
    void Set(std::uint64_t at) { bits_[static_cast<std::size_t>(at)] = true; }
    bool Has(std::uint64_t at) const { return at < bits_.size() && bits_[static_cast<std::size_t>(at)]; }
    void Clear(std::uint64_t from, std::uint64_t to) { std::fill(bits_.begin() + static_cast<std::ptrdiff_t>(from), bits_.begin() + static_cast<std::ptrdiff_t>(to), false); }

private:
    std::vector<bool> bits_;
};

// One procedure's listing in one reading of 226 and 229: its rows and targets go to the
// model when it keeps them, its starts and jumps to scratch until the caller decides which
// reading stands.
struct Listing {
    Starts* starts = nullptr;  // where instructions start, when the model keeps no rows
    std::vector<std::pair<std::uint64_t, std::uint64_t>> jumps;  // instruction, target
    std::uint64_t lostAt = 0, cutAt = 0;  // 0 when the listing kept step or nothing was cut
};

void Keep(Model& m, const Row& r)
{
    if (m.listed)
        m.rows.push_back(r);
}

// Notes where an instruction starts; a kept row says it itself.
void Start(const Model& m, Listing& l, std::uint32_t at)
{
    if (!m.listed)
        l.starts->Set(at);
}

// Keeps the values of the row that decoded as x, in the order Model::aux gives.
void KeepValues(Model& m, const instr::Insn& x)
{
    if (!m.listed)
        return;
    m.aux.push_back(Value(x));
    if (x.form == Form::kTable)
        m.aux.push_back(x.high - x.low);
}

// Keeps the row of the instruction x, which has room bytes before the end of its run or
// procedure: cut there, its whole length noted, when it runs past that end; else whole,
// with its values. True when it was cut.
bool KeepInsn(Model& m, Row r, const instr::Insn& x, std::uint64_t room)
{
    if (x.len > room) {
        r.len = static_cast<std::uint32_t>(room);
        r.note = Note::kCut;
        Keep(m, r);
        if (m.listed)
            m.aux.push_back(x.len);
        return true;
    }
    r.len = static_cast<std::uint32_t>(x.len);
    Keep(m, r);
    if (Model::Values(r) > 0)
        KeepValues(m, x);
    return false;
}

// Lists the procedure [start, end); padded when zeros may pad its end to an aligned table.
void ListProcedure(Model& m, Listing& l, std::uint64_t start, std::uint64_t end, bool padded, bool shortJumps)
{
    l.jumps.clear();
    l.lostAt = l.cutAt = 0;
    std::span<const std::uint8_t> img = m.bytes.subspan(kImg);
    std::uint64_t q = start;
    while (q < end) {
        Row r;
        r.at = static_cast<std::uint32_t>(q);
        r.aux = static_cast<std::uint32_t>(m.aux.size());
        // Trailing zeros that reach an aligned table may be code or the padding in front of
        // the table: each is listed as an instruction, and said to be either.
        bool padding = padded && zeq::Align8(static_cast<std::uint32_t>(q)) >= end;
        for (std::uint64_t i = q; padding && i < end; ++i)
            padding = img[static_cast<std::size_t>(i)] == 0;
        if (padding) {
            r.len = 1;
            r.note = Note::kPadding;
            for (; q < end; ++q, ++r.at) {
                Start(m, l, r.at);
                Keep(m, r);
            }
            return;
        }
        // A check keeps no values: an instruction needs only its length and, for a jump, its
        // displacement; jump tables are decoded whole.
        if (!m.listed && instr::kOps[img[static_cast<std::size_t>(q)]].form != Form::kTable) {
            const instr::Window<instr::kWideLen> w(img, q);
            const std::uint64_t len = instr::Len64(w.at, shortJumps);
            l.starts->Set(q);
            if (len > end - q) {
                l.cutAt = q;
                return;
            }
            instr::Insn x;
            x.op = w.at[0];
            x.form = instr::FormOf(x.op, shortJumps);
            if (instr::Targets(x) > 0) {
                x.len = len;
                x.disp = static_cast<std::int64_t>(instr::Load(w.at, instr::Operands64(x.op, x.form)[0]));
                l.jumps.push_back({q, instr::Target64(img, q, x, 0)});
            }
            q += len;
            continue;
        }
        instr::Insn x = instr::Decode64(img, q, shortJumps);
        r.op = x.op;
        r.form = x.form;
        if (x.len == 0) {
            l.lostAt = q;
            r.len = static_cast<std::uint32_t>(end - q);
            r.note = Note::kLost;
            Keep(m, r);
            return;
        }
        Start(m, l, r.at);
        if (KeepInsn(m, r, x, end - q)) {
            l.cutAt = q;
            return;
        }
        for (std::uint64_t k = 0; k < instr::Targets(x); ++k) {
            std::uint64_t t = instr::Target64(img, q, x, k);
            l.jumps.push_back({q, t});
            if (m.listed)
                m.aux.push_back(t);
        }
        q += x.len;
    }
}


// Where the instructions from image offset from on first reach end or beyond; 0 when one
// does not decode.
std::uint64_t Walk(std::span<const std::uint8_t> img, std::uint64_t from, std::uint64_t end, bool shortJumps)
{
    std::uint64_t q = from;
    while (q < end) {
        instr::Insn x = instr::Decode64(img, q, shortJumps);
        if (x.len == 0)
            return 0;
        q += x.len;
    }
    return q;
}

// A translated image's code starts at its lowest procedure, and no image has one below its
// code: one that starts where another variable count would place the code says vcnt is
// wrong. False when it does.
bool LowestProcedureFits(const Model& m, Describer& d, const Parts& l)
{
    std::uint64_t lowest = 0;
    for (const Entry& e : m.entries) {
        auto t = static_cast<std::uint64_t>(e.target);
        if (t != 0 && (lowest == 0 || t < lowest))
            lowest = t;
    }
    std::uint32_t fits = 0;
    const std::uint8_t* img = m.bytes.data() + kImg;
    if (lowest != 0 && (lowest < l.codeLo || (!m.generatorForms && lowest != l.codeLo)) && PlacesCodeAt(lowest, fits) &&
        VcntExplains(img, l.imgLen, l.vcnt, fits)) {
        d.Add(Code::kVcntLayout, zeq::kVcnt,
              Fmt("vcnt %llu places the code at %s, but the lowest procedure starts at %s, where %u variable sizes would place it",
                  static_cast<U64>(l.vcnt), d.Img(l.codeLo).c_str(), d.Img(lowest).c_str(), fits));
        return false;
    }
    return true;
}

// The entry names the code, or image offset 0, which stands for none.
bool InCode(const Entry& e, const Parts& l)
{
    auto t = static_cast<std::uint64_t>(e.target);
    return t == 0 || (t >= l.codeLo && t <= l.codeHi);
}

// Entries at the table's end that all name no code are one fault, not several: the table's
// end moved (bytes added after the dependency table) or the entries are damaged. Gives the
// number of entries before that tail, all of them when there is none.
std::size_t TableTail(const Model& m, Describer& d, const Parts& l)
{
    std::size_t tail = m.entries.size();
    while (!m.generatorForms && tail > 0 && !InCode(m.entries[tail - 1], l))
        --tail;
    const std::uint8_t* img = m.bytes.data() + kImg;
    bool names = tail < m.entries.size() && l.ndeps + (m.entries.size() - tail) <= zeq::kMaxDeps;
    // Entries that read as dependency names in front of dependencies that all do: ndeps
    // counts too few of them.
    for (std::size_t j = tail; names && j < m.entries.size(); ++j)
        names = IsName(img + m.entries[j].at, zeq::kDep.width);
    for (std::uint64_t at = l.depsAt; names && at < l.imgLen; at += zeq::kDep.width)
        names = IsName(img + at, zeq::kDep.width);
    if (tail < m.entries.size() && tail > 0 && names)
        d.Add(Code::kTableTail, zeq::kNdeps,
              Fmt("the procedure table's last %zu of %zu entries, from %s, read as dependency names: ndeps %llu is too small",
                  m.entries.size() - tail, m.entries.size(), d.Img(m.entries[tail].at).c_str(), static_cast<U64>(l.ndeps)));
    else if (tail < m.entries.size() && tail > 0)
        d.Add(Code::kTableTail, Space::kImage, static_cast<std::int64_t>(m.entries[tail].at), zeq::kEntry.name,
              Fmt("the procedure table's entries from %s to its end (%zu of %zu) name no code: bytes were added after the "
                  "dependency table, or the entries are damaged",
                  d.Img(m.entries[tail].at).c_str(), m.entries.size() - tail, m.entries.size()));
    else
        tail = m.entries.size();
    return tail;
}

// Entries at the table's start that name no code, while the last procedure's code runs past
// procTabImg, or goes on in whole instructions over two or more of them: the table starts
// inside the code, and procTabImg is wrong. One such entry alone, over which the code goes
// on, is more likely damaged. True when the table starts inside the code.
bool TableInsideCode(const Model& m, Describer& d, const Parts& l, std::size_t tail)
{
    std::size_t head = 0;
    while (head < tail && !InCode(m.entries[head], l))
        ++head;
    if (head == 0 || head >= tail || l.front)
        return false;
    std::uint64_t last = 0;
    for (std::size_t j = head; j < tail; ++j)
        last = std::max(last, static_cast<std::uint64_t>(m.entries[j].target));
    const std::span<const std::uint8_t> code = m.bytes.subspan(kImg);
    const std::uint64_t first = m.entries[head].at;
    if (last >= l.pt || (Walk(code, last, l.pt, m.generatorForms) <= l.pt &&
                         (head < 2 || Walk(code, last, first, m.generatorForms) != first)))
        return false;
    d.Add(Code::kTableOverlap, zeq::kProcTab,
          Fmt("the procedure table at procTabImg %s starts inside the code: its first %zu entries name no code, and the "
              "procedure at %s runs past it",
              d.Img(l.pt).c_str(), head, d.Img(last).c_str()));
    return true;
}

// The code offsets where the first tail entries' procedures start, in order and each once;
// an entry that names no code is reported, unless procTabImg was blamed (tableBlamed), and
// outside says whether one did.
std::vector<std::uint64_t> ProcedureStarts(const Model& m, Describer& d, const Parts& l, std::size_t tail, bool tableBlamed,
                                           bool& outside)
{
    std::vector<std::uint64_t> starts;
    outside = false;
    for (std::size_t j = 0; j < tail; ++j) {
        auto t = static_cast<std::uint64_t>(m.entries[j].target);
        if (t >= l.codeLo && t <= l.codeHi)
            starts.push_back(t);
        else if (tableBlamed)
            outside = true;
        else if (t == 0)
            d.Add(Code::kEntryZero, Space::kImage, static_cast<std::int64_t>(m.entries[j].at), zeq::kEntry.name,
                  Fmt("procedure %zu names image offset 0: it has no code", j));
        else {
            outside = true;
            d.Add(Code::kEntryOutside, Space::kImage, static_cast<std::int64_t>(m.entries[j].at), zeq::kEntry.name,
                  Fmt("procedure %zu names %s, outside the code (%s to %s)", j, d.Img(t).c_str(), d.Img(l.codeLo).c_str(),
                      d.Img(l.codeHi).c_str()));
        }
    }
    std::sort(starts.begin(), starts.end());
    starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
    return starts;
}

// Code that no procedure claims: in front of the first one, or all of it. Every writer
// starts its first procedure where the code starts, so code in front of it has lost the
// entry that named it: one outside the code (outside), whose finding says enough; else an
// entry in front of the table that names the code's start, so the table moved; else the
// one entry that names where the code ends, which no procedure of a program does, or the
// one entry that names the lowest procedure.
void UnclaimedCode(const Model& m, Describer& d, const Parts& l, const std::vector<std::uint64_t>& starts, std::size_t tail,
                   bool outside)
{
    const std::uint64_t codeLo = l.codeLo, codeHi = l.codeHi;
    std::size_t namer = 0, lowNamers = 0, endNamer = 0, endNamers = 0;
    for (std::size_t j = 0; j < tail && !starts.empty(); ++j) {
        auto t = static_cast<std::uint64_t>(m.entries[j].target);
        if (t == starts[0] && ++lowNamers == 1)
            namer = j;
        if (t == codeHi && ++endNamers == 1)
            endNamer = j;
    }
    const bool unclaimed = !starts.empty() && starts[0] > codeLo && !outside;
    const std::uint64_t before = l.pt - zeq::kEntry.width;
    const bool moved = unclaimed && !l.front && l.pt >= codeLo + zeq::kEntry.width &&
                       zeq::EntryTarget(before, format::Get(m.bytes.data() + kImg + before, zeq::kEntry)) == codeLo;
    if (endNamers == 1 && starts.size() > 1)
        namer = endNamer;
    if (moved)
        d.Add(Code::kCodeUnclaimed, zeq::kProcTab,
              Fmt("%llu bytes of code from %s belong to no procedure, and the word in front of the procedure table at "
                  "procTabImg %s names %s as an entry would: the table starts there, and procTabImg is wrong",
                  static_cast<U64>(starts[0] - codeLo), d.Img(codeLo).c_str(), d.Img(l.pt).c_str(), d.Img(codeLo).c_str()));
    else if (unclaimed && ((endNamers == 1 && starts.size() > 1) || lowNamers == 1))
        d.Add(Code::kCodeUnclaimed, Space::kImage, static_cast<std::int64_t>(m.entries[namer].at), zeq::kEntry.name,
              Fmt("%llu bytes of code from %s belong to no procedure, and procedure %zu names %s: its entry is damaged, since "
                  "the first procedure starts where the code does",
                  static_cast<U64>(starts[0] - codeLo), d.Img(codeLo).c_str(), namer,
                  d.Img(static_cast<std::uint64_t>(m.entries[namer].target)).c_str()));
    else if (unclaimed)
        d.Add(Code::kCodeUnclaimed, Space::kImage, static_cast<std::int64_t>(codeLo),
              Fmt("%llu bytes in front of the first procedure, at %s, belong to no procedure",
                  static_cast<U64>(starts[0] - codeLo), d.Img(starts[0]).c_str()));
    else if (starts.empty() && !outside && codeHi > codeLo && !m.generatorForms && m.entries.empty() && !l.front && l.ndeps > 0)
        d.Add(Code::kCodeUnnamed, zeq::kProcTab,
              Fmt("the procedure table at procTabImg %s holds no entry, since the dependency table starts there, and no "
                  "procedure names the code (%s to %s), which a translated image never holds: procTabImg is wrong",
                  d.Img(l.pt).c_str(), d.Img(codeLo).c_str(), d.Img(codeHi).c_str()));
    else if (starts.empty() && !outside && codeHi > codeLo && !m.generatorForms)
        d.Add(Code::kCodeUnnamed, Space::kImage, static_cast<std::int64_t>(codeLo),
              Fmt("no procedure names the code (%s to %s), which a translated image never holds", d.Img(codeLo).c_str(),
                  d.Img(codeHi).c_str()));
    else if (starts.empty() && !outside && codeHi > codeLo)
        d.Add(Code::kGeneratorUnnamed, Space::kImage, static_cast<std::int64_t>(codeLo), "no procedure names the code");
}

// Lists each procedure from its start to the next one's, and reports where the listing
// loses step, an instruction is cut, or a displacement names no instruction's start.
void ListCode(Model& m, Describer& d, const Parts& l, const std::vector<std::uint64_t>& starts)
{
    const std::uint64_t codeLo = l.codeLo, codeHi = l.codeHi;
    Starts valid(l.imgLen);
    for (std::uint64_t s : starts)
        valid.Set(s);
    valid.Set(codeHi);
    std::vector<std::pair<std::uint64_t, std::uint64_t>> jumps;
    Listing li;
    li.starts = &valid;
    if (m.listed)
        m.rows.reserve(static_cast<std::size_t>(codeHi - codeLo));  // at most one row per byte, never grown by copying
    for (std::size_t k = 0; k < starts.size(); ++k) {
        std::uint64_t end = k + 1 < starts.size() ? starts[k + 1] : codeHi;
        bool padded = end == l.pt && !m.generatorForms && k + 1 == starts.size();
        // Each procedure is read in the forms its image's layout names, unless only the
        // other reading keeps step.
        const std::size_t rows = m.rows.size(), aux = m.aux.size();
        bool other = false;
        ListProcedure(m, li, starts[k], end, padded, m.generatorForms);
        for (int pass = 0; pass < 2 && li.lostAt != 0; ++pass) {
            m.rows.resize(rows);
            m.aux.resize(aux);
            valid.Clear(starts[k], end);
            valid.Set(starts[k]);
            other = !other;
            ListProcedure(m, li, starts[k], end, padded, m.generatorForms != other);
            if (other && li.lostAt == 0)
                break;
        }
        if (m.listed)
            m.blocks.push_back({starts[k], end, static_cast<std::uint32_t>(rows), other});
        if (li.lostAt != 0)
            d.Add(Code::kLostStep, Space::kImage, static_cast<std::int64_t>(li.lostAt),
                  Fmt("no instruction decodes here: the listing of the procedure at %s loses step", d.Img(starts[k]).c_str()));
        // No writer puts dependencies in front of code that its table precedes, so the last
        // procedure's code cut where they would start says ndeps is wrong.
        const bool last = k + 1 == starts.size();
        if (li.cutAt != 0 && last && l.front && l.ndeps > 0 && end == l.depsAt)
            d.Add(Code::kDepsOverlap, zeq::kNdeps,
                  Fmt("the procedure at %s runs past %s, where %llu dependencies would start: ndeps is wrong",
                      d.Img(starts[k]).c_str(), d.Img(l.depsAt).c_str(), static_cast<U64>(l.ndeps)));
        else if (li.cutAt != 0)
            d.Add(Code::kCut, Space::kImage, static_cast<std::int64_t>(li.cutAt),
                  Fmt("an instruction cut at the end of the procedure at %s, copied unwidened", d.Img(starts[k]).c_str()));
        for (std::size_t i = rows; i < m.rows.size(); ++i)
            if (m.rows[i].note != Note::kLost)
                valid.Set(m.rows[i].at);
        jumps.insert(jumps.end(), li.jumps.begin(), li.jumps.end());
    }
    for (const auto& [at, t] : jumps)
        if (!valid.Has(t))
            d.Add(Code::kTargetNoStart, Space::kImage, static_cast<std::int64_t>(at),
                  Fmt("a displacement names %s, which starts no instruction", d.Img(t).c_str()));
}

// The code area, its checks in order: the lowest procedure against vcnt, the table's tail
// and start against the code, each entry, the code no procedure claims, then the listing.
// tableBlamed: procTabImg was blamed, so what its entries name is not told again.
void CodeArea(Model& m, Describer& d, const Parts& l, bool tableBlamed)
{
    m.generatorForms = zeq::GeneratorLayout(l.pt, static_cast<std::uint32_t>(l.codeLo));
    if (!LowestProcedureFits(m, d, l))
        return;
    m.hasCode = true;
    m.codeFrom = l.codeLo;
    m.codeTo = l.codeHi;
    const std::size_t tail = TableTail(m, d, l);
    if (TableInsideCode(m, d, l, tail))
        return;
    bool outside = false;
    const std::vector<std::uint64_t> starts = ProcedureStarts(m, d, l, tail, tableBlamed, outside);
    UnclaimedCode(m, d, l, starts, tail, outside);
    ListCode(m, d, l, starts);
}

void DescribeImage(Model& m, Describer& d)
{
    m.kind = Kind::kImage;
    const std::size_t size = m.bytes.size();
    if (size < kImg + zeq::kVarSizes) {
        d.Add(Code::kImageShort, Space::kFile, static_cast<std::int64_t>(size),
              Fmt("too short for the module header, which ends at file offset 0x%llx", static_cast<U64>(kImg + zeq::kVarSizes)));
        return;
    }
    if (size > zeq::kMaxFile)
        d.Add(Code::kImageLong, Space::kFile, zeq::kMaxFile,
              Fmt("longer than the largest module image file (%u bytes)", zeq::kMaxFile));
    m.headerZero = std::all_of(m.bytes.begin() + zeq::kMagicField.width, m.bytes.begin() + kImg, [](std::uint8_t c) { return c == 0; });
    if (!m.headerZero)
        d.Add(Code::kHeaderNotZero, Space::kFile, zeq::kMagicField.width, zeq::kFileZero.name, "file header bytes after the magic are not zero");
    m.hasHeader = true;
    const std::uint8_t* img = m.bytes.data() + kImg;
    for (std::size_t i = 0; i < std::size(zeq::kModuleHeader); ++i)
        if (zeq::kModuleHeader[i].kind == format::Kind::kNumber)
            m.header[i] = format::Get(img, zeq::kModuleHeader[i]);
    Parts l{};
    l.imgLen = size - kImg;
    m.computed = zeq::Checksum(m.bytes.data(), static_cast<std::uint32_t>(std::min<std::uint64_t>(l.imgLen, zeq::kMaxImage)));
    const auto stored = static_cast<std::uint32_t>(format::Get(img, zeq::kChecksum));
    constexpr int kDigits = 2 * zeq::kChecksum.width;
    if (size <= zeq::kMaxFile && stored != m.computed)
        d.Add(Code::kChecksum, zeq::kChecksum,
              Fmt("checksum 0x%0*x does not match the byte sum 0x%0*x", kDigits, stored, kDigits, m.computed));
    l.vcnt = format::Get(img, zeq::kVcnt);
    l.ndeps = format::Get(img, zeq::kNdeps);
    l.pt = format::Get(img, zeq::kProcTab);
    if (!CountsFitTable(d, l, img) || !CheckLayout(d, l, img))
        return;
    m.placed = true;
    for (std::uint64_t j = 0; j < l.vcnt; ++j) {
        std::uint64_t at = zeq::VarSizeAt(j);
        m.vars.push_back({at, format::Get(img + at, zeq::kVarSize)});
    }
    const bool tableBlamed = Table(m, d, l);
    CodeArea(m, d, l, tableBlamed);
}

// ---- object files ----

void Run(Model& m, Describer& d, std::span<const std::uint8_t> blob, std::uint32_t start, std::uint32_t stop,
         std::uint32_t codeEnd, Starts& valid, std::vector<std::pair<std::uint64_t, std::int64_t>>& jumps)
{
    if (m.listed)
        m.blocks.push_back({start, stop, static_cast<std::uint32_t>(m.rows.size()), false});
    for (std::uint64_t p = start; p < stop;) {
        instr::Insn x = instr::Decode16(blob, p);
        valid.Set(p);
        Row r;
        r.at = static_cast<std::uint32_t>(p);
        r.op = x.op;
        r.form = x.form;
        r.aux = static_cast<std::uint32_t>(m.aux.size());
        r.note = x.defaultPast ? Note::kPastInput : Note::kNone;
        if (KeepInsn(m, r, x, stop - p)) {
            d.Add(Code::kCut, Space::kCode, static_cast<std::int64_t>(p),
                  Fmt("a %u cut at the end of the run from %s: %llu of its %llu bytes are copied unwidened", x.op,
                      d.H(Space::kCode, start).c_str(), static_cast<U64>(stop - p), static_cast<U64>(x.len)));
            return;
        }
        for (std::uint64_t k = 0; k < instr::Targets(x); ++k) {
            std::int64_t t = instr::Target16(blob, p, x, k, codeEnd);
            jumps.push_back({p, t});
            if (m.listed)
                m.aux.push_back(static_cast<std::uint64_t>(t));
        }
        p += x.len;
    }
}

void DescribeObject(Model& m, Describer& d, yavu::Translator& translator)
{
    const yavu::Result result = translator.Translate(m.bytes);
    const yavu::Module f = translator.Found();
    if (m.bytes.size() >= zeb::kBlob) {
        m.hasObjectHeader = true;
        for (std::size_t i = 0; i < std::size(zeb::kHeader); ++i)
            if (zeb::kHeader[i].kind == format::Kind::kNumber)
                m.objectHeader[i] = format::Get(m.bytes.data(), zeb::kHeader[i]);
    }
    if (!result.accepted()) {
        m.kind = Kind::kUnknown;
        const yavu::Refusal why = yavu::Explain(result, f, m.bytes);
        d.Add(Code::kRejected, Space::kFile, why.at, why.field,
              Fmt("neither a module image (it does not start with \"%.*s\") nor an object file: hoister rejects it: \"%s\": %s",
                  static_cast<int>(sizeof zeq::kMagic), zeq::kMagic, result.message(), why.text.c_str()));
        return;
    }
    m.kind = Kind::kObject;
    const std::uint64_t size = m.bytes.size();
    if (size > zeb::kMaxInput)
        d.Add(Code::kPastInput, Space::kFile, zeb::kMaxInput, Fmt("bytes past %u are not read", zeb::kMaxInput));
    std::uint64_t depsEnd = zeb::DepsEnd(f.deps16, f.ndeps);
    if (size > depsEnd && depsEnd < zeb::kMaxInput) {
        std::uint64_t after = std::min<std::uint64_t>(size, zeb::kMaxInput) - depsEnd;
        // Whole entries whose kept bytes read as names are dependencies ndeps leaves out.
        bool names = after % zeb::kDep == 0 && f.ndeps + after / zeb::kDep <= zeb::kMaxDeps;
        for (std::uint64_t at = depsEnd; names && at < depsEnd + after; at += zeb::kDep)
            names = IsName(m.bytes.data() + at, zeb::kDepKept.width);
        if (names)
            d.Add(Code::kAfterDeps, Space::kFile, zeb::kNdeps.offset, zeb::kNdeps.name,
                  Fmt("%llu bytes after the dependency table read as %llu more entries of dependency names: ndeps %u is too small, "
                      "and they are not read",
                      static_cast<U64>(after), static_cast<U64>(after / zeb::kDep), f.ndeps));
        else
            d.Add(Code::kAfterDeps, Space::kFile, static_cast<std::int64_t>(depsEnd),
                  Fmt("%llu %s after the dependency table %s not read", static_cast<U64>(after), after == 1 ? "byte" : "bytes",
                      after == 1 ? "is" : "are"));
    }

    // Intake has checked that the descriptor and the variable sizes lie inside the blob.
    std::span<const std::uint8_t> blob = m.bytes.subspan(zeb::kBlob);
    m.descAt = f.desc;
    for (std::size_t i = 0; i < std::size(zeb::kDescriptor); ++i)
        if (zeb::kDescriptor[i].kind == format::Kind::kNumber)
            m.descriptor[i] = format::Get(blob.data() + f.desc, zeb::kDescriptor[i]);
    for (std::uint32_t j = 0; j < f.varSizes.size(); ++j)
        m.vars.push_back({zeb::VarSizeAt(f.desc, j), f.varSizes[j]});

    m.tableAt = f.procs16;
    m.codeEnd = f.codeEnd;
    // Two or more entries of which none names code say the table is elsewhere: procs16 moved.
    auto outside = [&](std::uint32_t a) {
        std::int64_t start = static_cast<std::int32_t>(a);
        return start < 0 || start > f.codeEnd;
    };
    const bool moved = f.procedures.size() > 1 && std::all_of(f.procedures.begin(), f.procedures.end(), outside);
    if (moved)
        d.Add(Code::kProcOutside, Space::kCode, f.desc + zeb::kProcs16.offset, zeb::kProcs16.name,
              Fmt("none of the %zu procedures of the table at procs16 %s starts inside the code (0x0 to %s): procs16 is wrong, and "
                  "no procedure is translated",
                  f.procedures.size(), d.H(Space::kCode, f.procs16).c_str(), d.H(Space::kCode, f.codeEnd).c_str()));
    for (std::uint32_t j = 0; j < f.procedures.size(); ++j) {
        std::uint32_t e = zeb::EntryAt(f.procs16, j);
        std::int64_t start = static_cast<std::int32_t>(f.procedures[j]);  // below 0 it wrapped
        m.entries.push_back({e, start - zeb::EntryTarget(e, 0), start});
        if (!moved && outside(f.procedures[j]))
            d.Add(Code::kProcOutside, Space::kCode, e, zeb::kEntry.name,
                  Fmt("procedure %u starts at %s, outside the code: it is not translated and its image entry names image offset 0",
                      j, d.H(Space::kCode, start).c_str()));
    }
    for (std::uint32_t j = 0; j < f.ndeps; ++j)
        m.deps.push_back(zeb::File(f.deps16) + zeb::kDep * j);
    m.entryList.assign(f.entries.begin(), f.entries.end());

    Starts valid(zeb::kMaxInput);
    for (std::uint32_t e : f.entries)
        valid.Set(e);
    std::vector<std::pair<std::uint64_t, std::int64_t>> jumps;
    m.hasCode = true;
    for (std::size_t r = 0; r + 1 < f.entries.size(); ++r)
        Run(m, d, blob, f.entries[r], f.entries[r + 1], f.codeEnd, valid, jumps);
    for (const auto& [at, t] : jumps)
        if (t < 0 || !valid.Has(static_cast<std::uint64_t>(t)))
            d.Add(Code::kTargetNoStart, Space::kCode, static_cast<std::int64_t>(at),
                  Fmt("a displacement names code offset %s, which starts no laid-out instruction: it becomes image offset 0",
                      d.H(Space::kCode, t).c_str()));
    if (!result)
        d.Add(Code::kObjectTooLarge, Space::kCode, f.codeEnd,
              Fmt("hoister rejects it: \"%s\": %s", result.message(), yavu::Explain(result, f, m.bytes).text.c_str()));
}

}  // namespace

std::span<const CodeInfo> Codes()
{
    return kCodes;
}

const CodeInfo& Info(Code c)
{
    return kCodes[static_cast<std::size_t>(c) - 1];
}

std::int64_t Model::Pos(Space s, std::int64_t off) const
{
    if (!fileOffsets || s == Space::kFile)
        return off;
    // Image offsets wrap as the 64-bit arithmetic that makes them does.
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(off) + Base(s));
}

Model Inspector::Describe(std::string_view name, std::span<const std::uint8_t> bytes, const Options& options)
{
    Model m;
    m.name = name;
    m.bytes = bytes;
    m.fileOffsets = options.fileOffsets;
    m.listed = options.listing;
    Describer d(m);
    if (bytes.size() >= sizeof zeq::kMagic && std::memcmp(bytes.data(), zeq::kMagic, sizeof zeq::kMagic) == 0)
        DescribeImage(m, d);
    else
        DescribeObject(m, d, translator_);
    return m;
}

std::span<const instr::Operand> Model::OperandRows(const Row& r) const
{
    if (kind != Kind::kImage)
        return instr::Operands16(r.form);
    return instr::Operands64(r.op, r.form);
}

Operand Model::Read(const Row& r, const instr::Operand& o, std::uint32_t cell) const
{
    Operand x{};
    x.role = o.role;
    x.isSigned = o.sign != instr::Sign::kUnsigned;
    x.width = o.width != 0 ? o.width : r.len - o.at;
    x.at = r.at + CodeBase() + o.at + std::uint64_t{o.width} * cell;
    x.cell = cell;
    if (o.width != 0 && x.at + o.width <= bytes.size()) {
        x.value = instr::LoadAt(bytes.data() + x.at, o);
    } else if (o.width == 0 && x.width <= 8) {  // a plain instruction's operand bytes as one number
        for (std::uint32_t k = x.width; k-- > 0;)
            x.value = x.value << 8 | (x.at + k < bytes.size() ? bytes[static_cast<std::size_t>(x.at + k)] : 0);
    }
    x.reaches = o.role == instr::Role::kDisplacement || o.role == instr::Role::kDefault || o.role == instr::Role::kCell;
    if (x.reaches)
        x.target = Target(r, o.role == instr::Role::kCell ? 1 + cell : 0);
    return x;
}

Report Inspector::Check(std::span<const std::uint8_t> bytes)
{
    Model m = Describe("", bytes, {false, false});
    return {std::move(m.findings), m.errors, m.warnings};
}

}  // namespace yavu::inspect

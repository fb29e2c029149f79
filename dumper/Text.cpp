/*
 * Renders a Model as the text listing, or as bare finding lines. Text hands a TextPrinter to Walk,
 * which calls it once for each structure, and the printer appends lines to the Out it was given.
 * Instruction rows first try a fast path that writes the whole line in place, and fall back to one
 * that handles long rows, jumps and tables. When jumps are wanted, CodeBegin plans the arrows of
 * all blocks before the first row is printed, because the arrow column has one width for the whole
 * listing.
 */
#include "Views.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

#include "Colour.hpp"

namespace yavu::dump {

namespace {

constexpr std::size_t kRowBytes = 12;   // bytes shown on one listing line
constexpr std::size_t kOffCol = 8;      // the offset column's width
// Twelve bytes of two digits with a blank between them take 12 * 3 - 1 = 35 columns, so a change
// of kRowBytes needs a change here.
constexpr std::size_t kBytesCol = 35;   // the bytes column's width
constexpr std::size_t kNameCol = 10;    // a header field name's width

// "  offset  " with the offset of a listing line right-aligned in its column.
void Lead(Out& out, const Model& m, std::uint64_t at)
{
    out << "  ";
    out.HexRight(static_cast<std::uint64_t>(m.Pos(m.CodeSpace(), static_cast<std::int64_t>(at))), kOffCol);
    out << "  ";
}

// The most common line, written in one piece: an instruction with the same bytes in both
// forms, whose text is its opcode and its operand. False for any other.
bool PlainLine(Out& out, const Model& m, std::size_t i, std::uint64_t f)
{
    const Row& r = m.rows[i];
    // The offset column is 8 wide and 0x takes 2 of it, which leaves 6 digits; an offset of
    // 0x1000000 or more, or a negative one turned into a huge unsigned value, goes the general
    // way.
    constexpr std::size_t kMaxDigits = kOffCol - 2;
    const auto at = static_cast<std::uint64_t>(m.Pos(m.CodeSpace(), r.at));
    if (r.note != Note::kNone || r.form != instr::Form::kPlain || r.len > kRowBytes || at >> (4 * kMaxDigits) != 0 ||
        f + r.len > m.bytes.size())
        return false;
    constexpr char kHex[] = "0123456789abcdef";
    // digits10 is 19 for 64 bits, yet the largest value has 20 decimal digits, hence the 1.
    constexpr std::size_t kValueDigits = std::numeric_limits<std::uint64_t>::digits10 + 1;
    // The sum follows the line from left to right: margin, offset, gap, bytes, gap, up to three
    // opcode digits, a blank, one operand and the newline, 74 bytes in all. Nothing below checks
    // the room again, so whatever is added to the line must be added here too.
    char* p = out.Begin(2 + kOffCol + 2 + kBytesCol + 2 + 3 + 1 + kValueDigits + 1);
    std::size_t digits = 1;
    while (digits < kMaxDigits && at >> (4 * digits) != 0)
        ++digits;
    // Blanks cover the margin and the unused part of the offset column: 0x1f has 2 digits, so 6
    // blanks and the 4 characters of the number fill the 10 columns, as Lead would.
    std::memset(p, ' ', 2 + kOffCol - 2 - digits);
    p += 2 + kOffCol - 2 - digits;
    *p++ = '0';
    *p++ = 'x';
    for (std::size_t k = digits; k-- > 0;)
        *p++ = kHex[(at >> (4 * k)) & 15];
    *p++ = ' ';
    *p++ = ' ';
    char* col = p;
    for (std::uint32_t k = 0; k < r.len; ++k) {
        std::uint8_t c = m.bytes[static_cast<std::size_t>(f + k)];
        *p++ = kHex[c >> 4];
        *p++ = kHex[c & 15];
        *p++ = ' ';
    }
    // Steps back over the blank after the last byte, then fills up to the text column. With 12
    // bytes p stands at col + 35 and just the gap of 2 is left.
    --p;
    std::memset(p, ' ', static_cast<std::size_t>(col + kBytesCol + 2 - p));
    p = col + kBytesCol + 2;
    // Leading zeros are left out: 7 gives one digit, while 205 gives 2, then 205 / 10 % 10 = 0,
    // then 5.
    if (r.op >= 100)
        *p++ = static_cast<char>('0' + r.op / 100);
    if (r.op >= 10)
        *p++ = static_cast<char>('0' + r.op / 10 % 10);
    *p++ = static_cast<char>('0' + r.op % 10);
    // Its operand, when it has one, as its row reads it; most instructions have none.
    if (r.len > instr::kOperand) {
        m.EachOperand(i, [&p](const Operand& o) {
            std::uint64_t v = o.value;
            *p++ = ' ';
            // Division yields the lowest digit first, so the digits are collected here and copied
            // out backwards.
            char dec[kValueDigits];
            std::size_t n = 0;
            do {
                dec[n++] = static_cast<char>('0' + v % 10);
                v /= 10;
            } while (v != 0);
            while (n > 0)
                *p++ = dec[--n];
        });
    }
    *p++ = '\n';
    // Only now does the line become part of the text; until then the buffer's length is unchanged.
    out.Commit(p);
    return true;
}

// objdump's arrows beside the listing: each jump, default or cell whose target starts a
// row of the same procedure or run, drawn in a lane of its own, the shorter ones nearer
// the listing; one that finds no free lane is not drawn.
class Arrows {
public:
    // Bounds the line buffer in Column, which has two characters for each lane and one for the
    // tip.
    static constexpr std::size_t kMaxLanes = 8;

    explicit Arrows(const Model& m)
    {
        // A block's rows run up to the next block's first row, or to the last row of the model.
        // Planning each block by itself keeps arrows inside their procedure or run.
        for (std::size_t b = 0; b < m.blocks.size(); ++b)
            Plan(m, m.blocks[b].row, b + 1 < m.blocks.size() ? m.blocks[b + 1].row : m.rows.size());
        // Arrows that start on one row overlap, so each has a lane of its own.
        std::sort(arrows_.begin(), arrows_.end(),
                  [](const Arrow& a, const Arrow& b) { return a.lo < b.lo || (a.lo == b.lo && a.lane < b.lane); });
        // Two columns per lane and one for the arrow tip: 3 lanes give 7 columns. Without any
        // arrow the width is 1, which Column takes as nothing to draw. It is set after every block
        // is planned, since lanes_ can still grow until then.
        width_ = 2 * lanes_ + 1;
    }
    // The column in front of row i's first line, and of its further lines.
    void Head(Out& out, std::size_t i) const { Column(out, i, true); }
    // Used for the lines a row needs beyond its first, so that arrows passing by or leaving
    // downward are not broken there.
    void Rest(Out& out, std::size_t i) const { Column(out, i, false); }

private:
    // Row indices: lo and hi are the smaller and the larger of src and dst. Lane 0 is the one next
    // to the listing.
    struct Arrow {
        std::size_t src, dst, lo, hi, lane;
    };

    void Plan(const Model& m, std::size_t from, std::size_t to)
    {
        std::vector<Arrow> found;
        for (std::size_t i = from; i < to; ++i) {
            for (std::uint32_t k = 0; k < m.Targets(i); ++k) {
                const std::uint64_t t = m.Target(m.rows[i], k);
                // The binary search needs the block's rows in ascending order of at. A target that
                // falls between two rows, outside the block or on a row noted as lost gets no
                // arrow.
                auto at = std::lower_bound(m.rows.begin() + static_cast<std::ptrdiff_t>(from), m.rows.begin() + static_cast<std::ptrdiff_t>(to), t,
                                           [](const Row& r, std::uint64_t v) { return r.at < v; });
                if (at == m.rows.begin() + static_cast<std::ptrdiff_t>(to) || at->at != t || at->note == Note::kLost)
                    continue;
                const auto d = static_cast<std::size_t>(at - m.rows.begin());
                Arrow a{i, d, std::min(i, d), std::max(i, d), 0};
                // Several cells of one table may lead to the same row; one arrow stands for all of
                // them.
                bool again = false;
                for (const Arrow& x : found)
                    again = again || (x.src == a.src && x.dst == a.dst);
                if (!again)
                    found.push_back(a);
            }
        }
        // Of arrows of one length, the first found (the upper source, its first target) gets the
        // inner lane: a stable sort, so that no standard library orders them its own way.
        std::stable_sort(found.begin(), found.end(), [](const Arrow& a, const Arrow& b) { return a.hi - a.lo < b.hi - b.lo; });
        std::vector<Arrow> placed;
        for (Arrow a : found) {
            // Takes the lowest lane in which no placed arrow shares a row with this one. Touching
            // counts as sharing: rows 3 to 5 and 5 to 9 need two lanes, while 3 to 5 and 6 to 9
            // fit in one. Shorter arrows come first and so get the inner lanes.
            for (a.lane = 0; a.lane < kMaxLanes; ++a.lane) {
                bool free = true;
                for (const Arrow& x : placed)
                    free = free && (x.lane != a.lane || x.hi < a.lo || a.hi < x.lo);
                if (free)
                    break;
            }
            if (a.lane < kMaxLanes) {
                placed.push_back(a);
                lanes_ = std::max(lanes_, a.lane + 1);
            }
        }
        arrows_.insert(arrows_.end(), placed.begin(), placed.end());
    }

    void Column(Out& out, std::size_t i, bool head) const
    {
        if (width_ == 1)
            return;
        char line[2 * kMaxLanes + 1];
        std::memset(line, ' ', width_);
        char tip = ' ';
        // Arrows are sorted by their first row; those that reach row i start at or above it.
        for (const Arrow& a : arrows_) {
            if (a.lo > i)
                break;
            // An arrow whose lower end is row i was finished on that row's first line, so the
            // further lines leave it out.
            if (a.hi < i || (!head && a.hi == i))
                continue;
            // Counts lanes from the right: with 3 lanes, lane 0 stands in column 4 and lane 2 in
            // column 0.
            const std::size_t col = 2 * (lanes_ - 1 - a.lane);
            if (!head || (a.lo < i && i < a.hi)) {
                line[col] = '|';
                continue;
            }
            line[col] = '+';
            // Dashes fill blanks only, so a vertical line already drawn stays visible where it is
            // crossed; one drawn later simply replaces the dash.
            for (std::size_t c = col + 1; c + 1 < width_; ++c)
                if (line[c] == ' ')
                    line[c] = '-';
            // One arrow that lands on the row is enough for '>', and a later arrow that merely
            // starts there does not take it back.
            tip = a.dst == i ? '>' : tip == ' ' ? '-' : tip;
        }
        line[width_ - 1] = tip;
        out << std::string_view(line, width_);
    }

    std::vector<Arrow> arrows_;
    std::size_t lanes_ = 0, width_ = 1;
};

void Instruction(Out& out, const Model& m, std::size_t i, const Arrows* arrows)
{
    const Row& r = m.rows[i];
    // Row offsets count from the start of the code; adding CodeBase gives the offset in the file's
    // bytes, which Bytes and PlainLine read.
    const std::uint64_t f = r.at + m.CodeBase();
    if (arrows)
        arrows->Head(out, i);
    if (PlainLine(out, m, i, f)) {
        // Out may flush here because the line is complete. A flush in the middle of a row would
        // invalidate the column start that Pad measures from.
        out.Item();
        return;
    }
    const std::uint32_t nt = m.Targets(i);
    Lead(out, m, r.at);
    std::size_t col = out.size();
    Bytes(out, m, f, std::min<std::uint64_t>(r.len, kRowBytes));
    out.Pad(col, kBytesCol);
    out << "  ";
    RowText(out, m, i);
    // Target 0 is the jump's own target or, for a table, its default; the table's cells are
    // targets 1 and up and get lines of their own below.
    if (nt > 0) {
        out << (r.form == instr::Form::kTable ? ", default -> " : " -> ");
        Offset(out, m, m.CodeSpace(), static_cast<std::int64_t>(m.Target(r, 0)));
    }
    out << '\n';
    // The first line held 12 bytes, so a row of 30 bytes continues with lines of 12 and 6, each
    // with its own offset.
    for (std::uint64_t k = kRowBytes; k < r.len; k += kRowBytes) {
        if (arrows)
            arrows->Rest(out, i);
        Lead(out, m, r.at + k);
        Bytes(out, m, f + k, std::min<std::uint64_t>(r.len - k, kRowBytes));
        out << '\n';
    }
    if (r.form == instr::Form::kTable) {
        for (std::uint32_t k = 1; k < nt; ++k) {
            if (arrows)
                arrows->Rest(out, i);
            // Measured from the current end, so this always adds 49 blanks, which puts the cell
            // under the instruction's text whatever the arrow column's width.
            out.Pad(out.size(), 2 + kOffCol + 2 + kBytesCol + 2);
            TargetName(out, r, k);
            out << " -> ";
            Offset(out, m, m.CodeSpace(), static_cast<std::int64_t>(m.Target(r, k)));
            out << '\n';
        }
    }
    out.Item();
}

// A field of a fixed structure at file offset base, with its name, as a header line.
void Field(Out& out, const Model& m, const format::Field& f, std::uint64_t base, std::uint64_t v)
{
    out << "  " << f.name;
    // The name has just been written, so its start is the current size less its length, and the
    // padding counts from there.
    out.Pad(out.size() - f.name.size(), kNameCol);
    out << "  ";
    // Text is read from the file's bytes at base; v is not used for it.
    if (f.kind == format::Kind::kText) {
        out << '"';
        Chars(out, m, base + f.offset, f.width);
        out << '"';
    } else if (IsCount(f)) {
        out.Dec(v);
    } else if (f.name == zeq::kChecksum.name) {
        // Two digits per byte of the field give the stored and the computed sum the same number of
        // digits, so they compare at a glance.
        out.Hex(v, 2 * f.width);
        out << ", computed ";
        out.Hex(m.computed, 2 * f.width);
        if (v != m.computed)
            out << " (mismatch)";
    } else {
        out.Hex(v);
    }
    out << '\n';
}

// The head of a table's line j: j right-aligned in width, and the entry's offset.
void Numbered(Out& out, const Model& m, std::size_t j, std::size_t width, std::uint64_t at)
{
    std::size_t col = out.size();
    out.Dec(j);
    // With width 4, entry 7 becomes three blanks and a 7; a number longer than width pushes the
    // line to the right instead of being cut.
    out.RightAlign(col, width);
    out << "  at ";
    Offset(out, m, m.CodeSpace(), static_cast<std::int64_t>(at));
    out << "  ";
}

void FindingLine(Out& out, const Model& m, const dump::Finding& f, bool colour)
{
    const CodeInfo& c = Info(f.code);
    if (colour)
        out << (c.severity == Severity::kError ? Colour::kError : Colour::kWarning) << SeverityName(c.severity) << ':' << Colour::kPlain;
    else
        out << SeverityName(c.severity) << ':';
    out << ' ' << SpaceName(m, f.space) << ' ';
    Offset(out, m, f.space, f.offset);
    out << ": " << f.text << " [" << c.name << "]\n";
}

// The listing: each structure of the walk as lines of text.
class TextPrinter final : public Printer {
public:
    TextPrinter(Out& out, const Model& m, const View& view) : out_(out), m_(m), view_(view) {}

    void Begin() override
    {
        if (view_.colour)
            out_ << Colour::kBold;
        out_ << "== ";
        out_.Name(m_.name);
        if (view_.colour)
            out_ << Colour::kPlain;
        out_ << '\n';
        out_ << (m_.kind == Kind::kUnknown ? "neither a module image nor an object file" : KindName(m_.kind)) << ", ";
        out_.Dec(m_.bytes.size());
        out_ << " bytes" << (m_.fileOffsets ? "; offsets from the start of the file" : "") << '\n';
    }

    void ImageHeaders() override
    {
        // The length comes from the array's size, so the magic needs no terminating NUL.
        out_ << "file header: magic \"" << std::string_view(zeq::kMagic, sizeof zeq::kMagic) << '"'
             << (m_.headerZero ? ", the rest zero" : "") << "\nmodule header:\n";
        // Fields and values are parallel arrays; a reserved field is skipped in print but still
        // uses up its index.
        for (std::size_t i = 0; i < std::size(zeq::kModuleHeader); ++i)
            if (zeq::kModuleHeader[i].kind != format::Kind::kReserved)
                Field(out_, m_, zeq::kModuleHeader[i], zeq::kFileHeader, m_.header[i]);
    }

    void ObjectHeader() override
    {
        out_ << "header:";
        const char* sep = " ";
        for (std::size_t i = 0; i < std::size(zeb::kHeader); ++i) {
            const format::Field& f = zeb::kHeader[i];
            if (f.kind == format::Kind::kReserved)
                continue;
            out_ << sep << f.name << ' ';
            IsCount(f) ? out_.Dec(m_.objectHeader[i]) : out_.Hex(m_.objectHeader[i]);
            sep = ", ";
        }
        out_ << '\n';
    }

    void Descriptor() override
    {
        out_ << "descriptor at ";
        Offset(out_, m_, Space::kCode, static_cast<std::int64_t>(m_.descAt));
        out_ << ":\n";
        // descAt is an offset in the code space, and kBlob turns it into the file offset that
        // Field expects.
        for (std::size_t i = 0; i < std::size(zeb::kDescriptor); ++i)
            if (zeb::kDescriptor[i].kind != format::Kind::kReserved)
                Field(out_, m_, zeb::kDescriptor[i], zeb::kBlob + m_.descAt, m_.descriptor[i]);
    }

    void Vars() override
    {
        out_ << "variable sizes: ";
        out_.Dec(m_.vars.size());
        out_ << '\n';
        for (std::size_t j = 0; j < m_.vars.size(); ++j) {
            Numbered(out_, m_, j, 4, m_.vars[j].at);
            out_.Dec(m_.vars[j].size);
            out_ << '\n';
        }
    }

    void Procedures() override
    {
        // An image's table is introduced by its start and by what bounds it, an object file's by
        // the point it runs downward from and by codeEnd.
        const bool image = m_.kind == Kind::kImage;
        const Space code = m_.CodeSpace();
        const std::size_t n = m_.entries.size();
        out_ << "procedure table: ";
        out_.Dec(n);
        out_ << (n == 1 ? " entry" : " entries") << (image ? " at " : " downward from ");
        Offset(out_, m_, code, static_cast<std::int64_t>(m_.tableAt));
        if (image) {
            out_ << ", up to ";
            BoundText(out_, m_);
        } else {
            out_ << "; codeEnd ";
            Offset(out_, m_, code, static_cast<std::int64_t>(m_.codeEnd));
        }
        out_ << '\n';
        for (std::size_t j = 0; j < n; ++j) {
            Numbered(out_, m_, j, 5, m_.entries[j].at);
            // The stored value is signed and is shown beside the target, so a reader can check one
            // against the other.
            out_.Signed(m_.entries[j].value);
            out_ << " -> ";
            Offset(out_, m_, code, m_.entries[j].target);
            out_ << '\n';
        }
    }

    void Dependencies() override
    {
        const bool image = m_.kind == Kind::kImage;
        out_ << "dependencies: ";
        out_.Dec(m_.deps.size());
        out_ << '\n';
        const Space deps = image ? Space::kImage : Space::kFile;
        // Image offsets leave out the file header, so base is added for reading the bytes but not
        // for the offset shown.
        const std::uint64_t base = image ? zeq::kFileHeader : 0;
        const std::uint32_t kept = image ? zeq::kDep.width : zeb::kDepKept.width;
        for (std::uint64_t at : m_.deps) {
            out_ << "  at ";
            Offset(out_, m_, deps, static_cast<std::int64_t>(at));
            out_ << "  ";
            Bytes(out_, m_, base + at, kept);
            // An object file's entry has a further part, shown after the bar in hex only; the
            // quoted text covers just the kept bytes.
            if (!image) {
                out_ << " | ";
                Bytes(out_, m_, at + zeb::kDepDropped.offset, zeb::kDepDropped.width);
            }
            out_ << "  \"";
            Chars(out_, m_, base + at, kept);
            out_ << "\"\n";
        }
    }

    void EntryList() override
    {
        out_ << "entry list:";
        for (std::uint32_t e : m_.entryList) {
            out_ << ' ';
            Offset(out_, m_, Space::kCode, e);
        }
        out_ << '\n';
    }

    void CodeBegin() override
    {
        // Has to precede the first Instruction call, which draws no arrows while arrows_ is empty.
        if (view_.jumps)
            arrows_.emplace(m_);
        if (m_.kind == Kind::kImage) {
            out_ << "code: ";
            Offset(out_, m_, Space::kImage, static_cast<std::int64_t>(m_.codeFrom));
            out_ << " to ";
            Offset(out_, m_, Space::kImage, static_cast<std::int64_t>(m_.codeTo));
            out_ << ", in " << FormsName(m_.generatorForms) << " forms\n";
        }
    }

    void BlockBegin(std::size_t b) override
    {
        const Block& k = m_.blocks[b];
        if (m_.kind == Kind::kImage) {
            out_ << "procedure at ";
            Offset(out_, m_, Space::kImage, static_cast<std::int64_t>(k.from));
            // The block was read in the forms the rest of the image does not use, hence the
            // negation.
            if (k.otherForms)
                out_ << ", read in " << FormsName(!m_.generatorForms) << " forms";
            out_ << ":\n";
        } else {
            out_ << "run ";
            out_.Dec(b);
            out_ << ": ";
            Offset(out_, m_, Space::kCode, static_cast<std::int64_t>(k.from));
            out_ << " to ";
            Offset(out_, m_, Space::kCode, static_cast<std::int64_t>(k.to));
            out_ << '\n';
        }
    }

    // The qualifier is needed: inside the class the plain name would find this member, not the
    // free function.
    void Instruction(std::size_t i) override { dump::Instruction(out_, m_, i, arrows_ ? &*arrows_ : nullptr); }
    void BlockEnd() override {}
    void CodeEnd() override {}

    void Findings() override
    {
        out_ << "findings: ";
        out_.Dec(static_cast<std::uint64_t>(m_.errors));
        out_ << " errors, ";
        out_.Dec(static_cast<std::uint64_t>(m_.warnings));
        out_ << " warnings\n";
        for (const dump::Finding& f : m_.findings) {
            out_ << "  ";
            FindingLine(out_, m_, f, view_.colour);
        }
        out_.Item();
    }

private:
    Out& out_;
    const Model& m_;
    const View& view_;
    std::optional<Arrows> arrows_;
};

}  // namespace

void Text(Out& out, const Model& m, const View& view)
{
    TextPrinter p(out, m, view);
    Walk(m, {.headers = view.headers, .code = view.code}, p);
}

// Goes through the findings directly instead of through Walk, so a model without findings adds
// nothing to the output.
void FindingLines(Out& out, const Model& m, bool colour)
{
    for (const dump::Finding& f : m.findings) {
        out.Name(m.name);
        out << ": ";
        FindingLine(out, m, f, colour);
    }
    out.Item();
}

}  // namespace yavu::dump

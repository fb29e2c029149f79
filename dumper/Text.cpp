#include "Views.hpp"

#include <cstring>

namespace yavu::dump {

namespace {

constexpr std::size_t kRowBytes = 12;   // bytes shown on one listing line
constexpr std::size_t kOffCol = 8;      // the offset column's width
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
bool PlainLine(Out& out, const Model& m, const Row& r, std::uint64_t f)
{
    constexpr std::size_t kMaxDigits = kOffCol - 2;
    const auto at = static_cast<std::uint64_t>(m.Pos(m.CodeSpace(), r.at));
    if (r.note != Note::kNone || r.form != instr::Form::kPlain || r.len > kRowBytes || at >> (4 * kMaxDigits) != 0 ||
        f + r.len > m.bytes.size())
        return false;
    constexpr char kHex[] = "0123456789abcdef";
    char* p = out.Begin(2 + kOffCol + 2 + kBytesCol + 2 + 3 + 1 + 5 + 1);
    std::size_t digits = 1;
    while (digits < kMaxDigits && at >> (4 * digits) != 0)
        ++digits;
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
        std::uint8_t c = m.bytes[f + k];
        *p++ = kHex[c >> 4];
        *p++ = kHex[c & 15];
        *p++ = ' ';
    }
    --p;
    std::memset(p, ' ', static_cast<std::size_t>(col + kBytesCol + 2 - p));
    p = col + kBytesCol + 2;
    if (r.op >= 100)
        *p++ = static_cast<char>('0' + r.op / 100);
    if (r.op >= 10)
        *p++ = static_cast<char>('0' + r.op / 10 % 10);
    *p++ = static_cast<char>('0' + r.op % 10);
    if (r.len > instr::kOperand) {  // one byte or a 16-bit word
        std::uint32_t v = m.bytes[f + 1] | (r.len > 2 ? std::uint32_t{m.bytes[f + 2]} << 8 : 0);
        *p++ = ' ';
        char dec[5];
        std::size_t n = 0;
        do {
            dec[n++] = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v != 0);
        while (n > 0)
            *p++ = dec[--n];
    }
    *p++ = '\n';
    out.Commit(p);
    return true;
}

void Instruction(Out& out, const Model& m, std::size_t i)
{
    const Row& r = m.rows[i];
    const std::uint64_t f = r.at + m.CodeBase();
    if (PlainLine(out, m, r, f)) {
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
    if (nt > 0) {
        out << (r.form == instr::Form::kTable ? ", default -> " : " -> ");
        Offset(out, m, m.CodeSpace(), static_cast<std::int64_t>(m.Target(r, 0)));
    }
    out << '\n';
    for (std::uint64_t k = kRowBytes; k < r.len; k += kRowBytes) {
        Lead(out, m, r.at + k);
        Bytes(out, m, f + k, std::min<std::uint64_t>(r.len - k, kRowBytes));
        out << '\n';
    }
    if (r.form == instr::Form::kTable) {
        for (std::uint32_t k = 1; k < nt; ++k) {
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
    out.Pad(out.size() - f.name.size(), kNameCol);
    out << "  ";
    if (f.kind == format::Kind::kText) {
        out << '"';
        Chars(out, m, base + f.offset, f.width);
        out << '"';
    } else if (IsCount(f)) {
        out.Dec(v);
    } else if (f.name == zeq::kChecksum.name) {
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

void ImageHeaders(Out& out, const Model& m)
{
    out << "file header: magic \"" << std::string_view(zeq::kMagic, sizeof zeq::kMagic) << '"'
        << (m.headerZero ? ", the rest zero" : "") << "\nmodule header:\n";
    for (std::size_t i = 0; i < std::size(zeq::kModuleHeader); ++i)
        if (zeq::kModuleHeader[i].kind != format::Kind::kReserved)
            Field(out, m, zeq::kModuleHeader[i], zeq::kFileHeader, m.header[i]);
}

void ObjectHeaders(Out& out, const Model& m)
{
    if (m.hasObjectHeader) {
        out << "header:";
        const char* sep = " ";
        for (std::size_t i = 0; i < std::size(zeb::kHeader); ++i) {
            const format::Field& f = zeb::kHeader[i];
            if (f.kind == format::Kind::kReserved)
                continue;
            out << sep << f.name << ' ';
            IsCount(f) ? out.Dec(m.objectHeader[i]) : out.Hex(m.objectHeader[i]);
            sep = ", ";
        }
        out << '\n';
    }
    if (m.kind != Kind::kObject)
        return;
    out << "descriptor at ";
    Offset(out, m, Space::kCode, static_cast<std::int64_t>(m.descAt));
    out << ":\n";
    for (std::size_t i = 0; i < std::size(zeb::kDescriptor); ++i)
        if (zeb::kDescriptor[i].kind != format::Kind::kReserved)
            Field(out, m, zeb::kDescriptor[i], zeb::kBlob + m.descAt, m.descriptor[i]);
}

// The head of a table's line j: j right-aligned in width, and the entry's offset.
void Numbered(Out& out, const Model& m, std::size_t j, std::size_t width, std::uint64_t at)
{
    std::size_t col = out.size();
    out.Dec(j);
    out.RightAlign(col, width);
    out << "  at ";
    Offset(out, m, m.CodeSpace(), static_cast<std::int64_t>(at));
    out << "  ";
}

void Tables(Out& out, const Model& m)
{
    const bool image = m.kind == Kind::kImage;
    const Space code = m.CodeSpace();
    out << "variable sizes: ";
    out.Dec(m.vars.size());
    out << '\n';
    for (std::size_t j = 0; j < m.vars.size(); ++j) {
        Numbered(out, m, j, 4, m.vars[j].at);
        out.Dec(m.vars[j].size);
        out << '\n';
    }
    const std::size_t n = m.entries.size();
    out << "procedure table: ";
    out.Dec(n);
    out << (n == 1 ? " entry" : " entries") << (image ? " at " : " downward from ");
    Offset(out, m, code, static_cast<std::int64_t>(m.tableAt));
    if (image) {
        out << ", up to ";
        BoundText(out, m);
    } else {
        out << "; codeEnd ";
        Offset(out, m, code, static_cast<std::int64_t>(m.codeEnd));
    }
    out << '\n';
    for (std::size_t j = 0; j < n; ++j) {
        Numbered(out, m, j, 5, m.entries[j].at);
        out.Signed(m.entries[j].value);
        out << " -> ";
        Offset(out, m, code, m.entries[j].target);
        out << '\n';
    }
    out << "dependencies: ";
    out.Dec(m.deps.size());
    out << '\n';
    const Space deps = image ? Space::kImage : Space::kFile;
    const std::uint64_t base = image ? zeq::kFileHeader : 0;
    const std::uint32_t kept = image ? zeq::kDep.width : zeb::kDepKept.width;
    for (std::uint64_t at : m.deps) {
        out << "  at ";
        Offset(out, m, deps, static_cast<std::int64_t>(at));
        out << "  ";
        Bytes(out, m, base + at, kept);
        if (!image) {
            out << " | ";
            Bytes(out, m, at + zeb::kDepDropped.offset, zeb::kDepDropped.width);
        }
        out << "  \"";
        Chars(out, m, base + at, kept);
        out << "\"\n";
    }
}

void Listing(Out& out, const Model& m)
{
    const bool image = m.kind == Kind::kImage;
    if (image) {
        out << "code: ";
        Offset(out, m, Space::kImage, static_cast<std::int64_t>(m.codeFrom));
        out << " to ";
        Offset(out, m, Space::kImage, static_cast<std::int64_t>(m.codeTo));
        out << ", in " << FormsName(m.generatorForms) << " forms\n";
    }
    for (std::size_t b = 0; b < m.blocks.size(); ++b) {
        const Block& k = m.blocks[b];
        if (image) {
            out << "procedure at ";
            Offset(out, m, Space::kImage, static_cast<std::int64_t>(k.from));
            if (k.otherForms)
                out << ", read in " << FormsName(!m.generatorForms) << " forms";
            out << ":\n";
        } else {
            out << "run ";
            out.Dec(b);
            out << ": ";
            Offset(out, m, Space::kCode, static_cast<std::int64_t>(k.from));
            out << " to ";
            Offset(out, m, Space::kCode, static_cast<std::int64_t>(k.to));
            out << '\n';
        }
        std::size_t end = b + 1 < m.blocks.size() ? m.blocks[b + 1].row : m.rows.size();
        for (std::size_t i = k.row; i < end; ++i)
            Instruction(out, m, i);
    }
}

void FindingLine(Out& out, const Model& m, const dump::Finding& f)
{
    const CodeInfo& c = Info(f.code);
    out << SeverityName(c.severity) << ": " << SpaceName(m, f.space) << ' ';
    Offset(out, m, f.space, f.offset);
    out << ": " << f.text << " [" << c.name << "]\n";
}

}  // namespace

void Text(Out& out, const Model& m, const View& view)
{
    out << "== ";
    out.Name(m.name);
    out << '\n';
    out << (m.kind == Kind::kUnknown ? "neither a module image nor an object file" : KindName(m.kind)) << ", ";
    out.Dec(m.bytes.size());
    out << " bytes" << (m.fileOffsets ? "; offsets from the start of the file" : "") << '\n';
    const bool image = m.kind == Kind::kImage;
    if (view.headers) {
        if (image && m.hasHeader)
            ImageHeaders(out, m);
        if (!image)
            ObjectHeaders(out, m);
        if (m.placed || m.kind == Kind::kObject)
            Tables(out, m);
        if (m.kind == Kind::kObject) {
            out << "entry list:";
            for (std::uint32_t e : m.entryList) {
                out << ' ';
                Offset(out, m, Space::kCode, e);
            }
            out << '\n';
        }
    }
    if (view.code && m.hasCode)
        Listing(out, m);
    out << "findings: ";
    out.Dec(static_cast<std::uint64_t>(m.errors));
    out << " errors, ";
    out.Dec(static_cast<std::uint64_t>(m.warnings));
    out << " warnings\n";
    for (const dump::Finding& f : m.findings) {
        out << "  ";
        FindingLine(out, m, f);
    }
    out.Item();
}

void FindingLines(Out& out, const Model& m)
{
    for (const dump::Finding& f : m.findings) {
        out.Name(m.name);
        out << ": ";
        FindingLine(out, m, f);
    }
    out.Item();
}

}  // namespace yavu::dump

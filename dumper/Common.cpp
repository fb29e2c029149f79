#include "Views.hpp"

#include <algorithm>

namespace yavu::dump {

namespace {

std::uint8_t At(const Model& m, std::uint64_t f)
{
    return f < m.bytes.size() ? m.bytes[static_cast<std::size_t>(f)] : 0;
}

// The word that leads an operand of role r in a listing line.
const char* Lead(instr::Role r)
{
    switch (r) {
    case instr::Role::kImmediate: return " imm ";
    case instr::Role::kDisplacement: return " disp ";
    default: return " ";
    }
}

}  // namespace

void Chars(Out& out, const Model& m, std::uint64_t f, std::uint64_t len)
{
    for (std::uint64_t k = 0; k < len && f + k < m.bytes.size() && m.bytes[static_cast<std::size_t>(f + k)] != 0; ++k) {
        std::uint8_t c = m.bytes[static_cast<std::size_t>(f + k)];
        if (format::Printable(c) && c != '"' && c != '\\') {
            out << static_cast<char>(c);
        } else {
            out << "\\x";
            out << "0123456789abcdef"[c >> 4] << "0123456789abcdef"[c & 15];
        }
    }
}

void Bytes(Out& out, const Model& m, std::uint64_t f, std::uint64_t n)
{
    if (f < m.bytes.size())
        out.HexBytes(m.bytes.data() + f, static_cast<std::size_t>(std::min<std::uint64_t>(n, m.bytes.size() - f)));
}

void Offset(Out& out, const Model& m, Space s, std::int64_t off)
{
    Model::Written v = m.Show(s, off);
    if (v.minus)
        out << '-';
    out.Hex(v.magnitude);
}

void Number(Out& out, const Operand& o)
{
    if (o.isSigned)
        out.Signed(static_cast<std::int64_t>(o.value));
    else
        out.Dec(o.value);
}

void RowText(Out& out, const Model& m, std::size_t i)
{
    const Row& r = m.rows[i];
    const bool image = m.kind == Kind::kImage;
    const std::uint64_t f = r.at + m.CodeBase();
    switch (r.note) {
    case Note::kPadding:
        out << "0, or padding in front of the table";
        return;
    case Note::kLost:
        out << "? (no instruction decodes here)";
        return;
    case Note::kCut:
        out.Dec(r.op);
        if (image) {
            out << " cut at the procedure's end: ";
            out.Dec(r.len);
            out << (r.len == 1 ? " byte" : " bytes") << ", copied as the object file had them";
        } else {
            out << " cut at the run's end: ";
            out.Dec(r.len);
            out << " of its ";
            out.Dec(m.Value(r));
            out << " bytes, copied as they are";
        }
        return;
    default:
        break;
    }
    out.Dec(r.op);
    switch (r.form) {
    case instr::Form::kTable:
        out << " jump table ";
        out.Dec(m.Value(r));
        out << "..";
        out.Dec(m.Value(r) + m.Value(r, 1));
        if (r.note == Note::kPastInput) {
            out << " (its default lies past ";
            out.Dec(instr::Tab16::kLastInput);
            out << ": the end of the code)";
        }
        return;
    case instr::Form::kSubCode:
        m.EachOperand(i, [&](const Operand& o) {
            if (o.role == instr::Role::kSubCode || o.width > 0) {
                out << (o.role == instr::Role::kSubCode ? " escape, sub-code " : ", operand ");
                out.Dec(o.value);
            }
        });
        return;
    case instr::Form::kData: {
        const std::span<const instr::Operand> rows = m.OperandRows(r);
        const std::uint8_t n = At(m, f + instr::Find(rows, instr::Role::kCount).at);
        out << " data, ";
        out.Dec(n);
        out << " bytes \"";
        Chars(out, m, f + instr::Find(rows, instr::Role::kData).at, n);
        out << '"';
        return;
    }
    default:
        break;
    }
    // Every other form's operands, each after the word its role leads with and with its
    // row's signedness; the image's added zero byte is said in words.
    m.EachOperand(i, [&](const Operand& o) {
        out << Lead(o.role);
        Number(out, o);
    });
    for (const instr::Operand& o : m.OperandRows(r))
        if (o.role == instr::Role::kZero && r.len == o.end())
            out << " (and its zero byte)";
}

bool IsCount(const format::Field& f)
{
    return f.name == zeq::kVcnt.name || f.name == zeq::kNdeps.name;
}

std::string_view SeverityName(Severity s) noexcept
{
    return s == Severity::kError ? "error" : "warning";
}

std::string_view SpaceName(const Model& m, Space s) noexcept
{
    switch (m.Shown(s)) {
    case Space::kImage: return "image";
    case Space::kCode: return "code";
    default: return "file";
    }
}

const char* KindName(Kind k)
{
    switch (k) {
    case Kind::kImage: return "module image";
    case Kind::kObject: return "object file";
    default: return "unknown";
    }
}

void BoundText(Out& out, const Model& m)
{
    if (m.bound == Bound::kCode) {
        out << "the code that entry ";
        out.Dec(m.boundEntry);
        out << " names";
    } else {
        out << (m.bound == Bound::kDeps ? "the dependency table" : "the end of the image");
    }
}

const char* FormsName(bool generator)
{
    return generator ? "the generators'" : "the translator's";
}

void TargetName(Out& out, const Row& r, std::uint32_t k)
{
    if (r.form != instr::Form::kTable) {
        out << "displacement";
    } else if (k == 0) {
        out << "default";
    } else {
        // k counts the default as 0, so target 1 is cell 0.
        out << "cell ";
        out.Dec(k - 1);
    }
}

}  // namespace yavu::dump

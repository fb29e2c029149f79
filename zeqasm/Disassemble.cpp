// The text writer: the header fields by name, then the parts of the file in file order.
// Each part is written with its structure (variable sizes, code with labels, procedure and
// dependency tables, the descriptor) when the file's layout holds it, and as raw bytes
// otherwise, so that every file assembles back to its own bytes.
#include <algorithm>
#include <cstring>
#include <tuple>

#include "Instr.hpp"
#include "Mode.hpp"
#include "Text.hpp"
#include "Translate.hpp"

namespace yavu::text {

namespace {

using instr::Form;
using format::Field;

constexpr char kDigits[] = "0123456789abcdef";

void AppendHex(std::string& s, std::uint64_t v)
{
    char d[16];
    int n = 0;
    do {
        d[n++] = kDigits[v & 15];
        v >>= 4;
    } while (v != 0);
    s += "0x";
    while (n > 0)
        s += d[--n];
}

std::string Hex(std::uint64_t v)
{
    std::string s;
    AppendHex(s, v);
    return s;
}

// A signed offset, such as an object-file target before the code.
std::string Off(std::int64_t v)
{
    return v < 0 ? "-" + Hex(0 - static_cast<std::uint64_t>(v)) : Hex(static_cast<std::uint64_t>(v));
}

void AppendQuote(std::string& s, const std::uint8_t* at, std::uint64_t n)
{
    s += '"';
    for (std::uint64_t k = 0; k < n; ++k) {
        std::uint8_t c = at[k];
        if (c == '"' || c == '\\')
            s += {'\\', static_cast<char>(c)};
        else if (c == 10)
            s += "\\n";
        else if (c == 13)
            s += "\\r";
        else if (c == 0)
            s += "\\0";
        else if (format::Printable(c))
            s += static_cast<char>(c);
        else
            s += {'\\', 'x', kDigits[c >> 4], kDigits[c & 15]};
    }
    s += '"';
}

// The bytes of a field of width bytes up to its last that is not zero: the rest, zero, the
// assembler fills in.
std::uint32_t Used(const std::uint8_t* at, std::uint32_t width)
{
    while (width > 0 && at[width - 1] == 0)
        --width;
    return width;
}

std::string TextField(const std::uint8_t* at, std::uint32_t width)
{
    std::string s;
    AppendQuote(s, at, Used(at, width));
    return s;
}

// One instruction of a code part, decoded again where it is written; raw when the text
// form cannot say it.
struct Item {
    std::uint32_t at, len;
    bool raw;
};

// A label, a few characters long, and where it goes among those of its offset.
struct NameAt {
    std::uint32_t at, order;
    char name[16];
};

class Writer {
public:
    Writer(std::span<const std::uint8_t> file, const Mode& m, Translator& translator)
        : n_(static_cast<std::uint32_t>(file.size())), m_(m), translator_(translator), buf_(file.begin(), file.end())
    {
        buf_.resize(n_ + sizeof(std::uint64_t), 0);  // a field read at the file's end finds zeros
    }

    std::string Go()
    {
        // Room for the longest text a file of this size has, lines of raw bytes (about 6.6
        // characters a byte): the text is written in place and never copied.
        out_.reserve(std::size_t{7} * n_ + 4096);
        out_ += m_.directive;
        out_ += '\n';
        if (m_.kind == TextKind::kImage)
            PlanImage();
        else
            PlanObject();
        std::sort(names_.begin(), names_.end(), [](const NameAt& a, const NameAt& b) { return a.at < b.at || (a.at == b.at && a.order < b.order); });
        Header();
        for (const Part& p : parts_) {
            Gap(p.from, false);
            (this->*p.write)(p);
        }
        Gap(n_, false);
        Labels(n_);
        return std::move(out_);
    }

private:
    struct Part {
        std::uint32_t from, to;
        void (Writer::*write)(const Part&);
    };

    // ---- reading ----

    std::uint64_t Get(std::uint32_t at, const format::Field& f) const
    {
        return format::Get(buf_.data() + at, f);
    }

    bool Zero(std::uint32_t from, std::uint32_t to) const
    {
        return std::all_of(buf_.data() + from, buf_.data() + to, [](std::uint8_t b) { return b == 0; });
    }

    // File offset of offset v in the format's own space, when it lies in the file; compared
    // before it is added, so that no offset a jump names can overflow.
    bool InFile(std::int64_t v, std::uint32_t& at) const
    {
        const std::int64_t space = m_.space;
        if (v < -space || v > std::int64_t{n_} - space)
            return false;
        at = static_cast<std::uint32_t>(v + space);
        return true;
    }

    // ---- labels ----

    // Names offset at, after the names it has (first, a procedure's own name), while the
    // file is planned; the names are sorted once before the text is written.
    void Name(std::uint32_t at, std::string_view name, bool first = false)
    {
        NameAt n{at, first ? 0 : ++order_, {}};
        name.copy(n.name, sizeof n.name - 1);  // at most "L" and 8 digits
        names_.push_back(n);
        hasName_[at] = true;
    }

    // The names of offset at, in order.
    std::span<const NameAt> NamesOf(std::uint32_t at) const
    {
        const NameAt* end = names_.data() + names_.size();
        const NameAt* from = std::lower_bound(names_.data(), end, at, [](const NameAt& n, std::uint32_t a) { return n.at < a; });
        const NameAt* to = from;
        while (to != end && to->at == at)
            ++to;
        return {from, static_cast<std::size_t>(to - from)};
    }

    // The label of offset v, or v itself.
    void Ref(std::int64_t v)
    {
        std::uint32_t at = 0;
        if (InFile(v, at) && hasName_[at])
            out_ += NamesOf(at)[0].name;
        else if (m_.kind == TextKind::kImage || v >= 0)
            AppendHex(out_, static_cast<std::uint64_t>(v));
        else
            out_ += Off(v);
    }

    void Labels(std::uint32_t at)
    {
        if (at == shown_)
            return;
        shown_ = at;
        if (!hasName_[at])
            return;
        for (const NameAt& n : NamesOf(at)) {
            out_ += n.name;
            out_ += ":  ; ";
            out_ += Off(std::int64_t{at} - m_.space);
            out_ += '\n';
        }
    }

    bool Labelled(std::uint32_t from, std::uint32_t to) const
    {
        return std::any_of(hasName_.begin() + static_cast<std::ptrdiff_t>(from), hasName_.begin() + static_cast<std::ptrdiff_t>(to), [](bool b) { return b; });
    }

    // ---- writing ----

    // A statement written in pieces: its labels, then the statement, then End.
    void Begin(std::uint32_t at, bool indent = true)
    {
        Labels(at);
        if (indent)
            out_ += "    ";
    }
    void End(std::uint32_t at, std::uint32_t len)
    {
        out_ += '\n';
        pos_ = at + len;
    }

    void Stmt(std::uint32_t at, std::uint32_t len, std::string_view text, bool indent = true)
    {
        Begin(at, indent);
        out_ += text;
        End(at, len);
    }

    void Raw(std::uint32_t from, std::uint32_t to)
    {
        while (from < to) {
            Labels(from);
            out_ += "    .byte ";
            std::uint32_t k = from;
            for (; k < to && k - from < 16 && (k == from || !hasName_[k]); ++k) {
                if (k != from)
                    out_ += ", ";
                AppendHex(out_, buf_[k]);
            }
            out_ += '\n';
            from = k;
        }
        pos_ = to;
    }

    // The bytes up to to: nothing when they are zero and what follows pads to its place, .org
    // when they are zero, raw bytes otherwise.
    void Gap(std::uint32_t to, bool pads)
    {
        if (pos_ >= to)
            return;
        if (!Zero(pos_, to) || Labelled(pos_ + 1, to))
            Raw(pos_, to);
        else if (!pads)
            Stmt(pos_, to - pos_, ".org " + Off(std::int64_t{to} - m_.space));
        pos_ = to;
    }

    // The fixed header: each field that the file holds whole, by name, in offset order; a
    // field that is not read only when it is not zero.
    void Header()
    {
        for (const Struct& st : m_.structs) {
            if (st.base == Base::kDesc)
                continue;
            for (const Field& f : st.fields) {
                std::uint32_t at = (st.base == Base::kFile ? 0 : m_.space) + f.offset;
                if (at + f.width > n_)
                    return;
                FieldLine(f, at, "");
            }
        }
    }

    void FieldLine(const Field& f, std::uint32_t at, const char* indent)
    {
        std::string v;
        std::uint64_t value = f.kind == format::Kind::kNumber ? format::Get(buf_.data() + at - f.offset, f) : 0;
        if (f.kind == format::Kind::kReserved) {
            std::uint32_t n = Used(buf_.data() + at, f.width);
            if (n == 0)
                return;
            for (std::uint32_t k = 0; k < n; ++k)
                v += (k ? ", " : "") + Hex(buf_[at + k]);
        } else if (f.kind == format::Kind::kText) {
            v = TextField(buf_.data() + at, f.width);
        } else if (f.name == m_.sum) {
            v = value == zeq::Checksum(buf_.data(), n_ - zeq::kFileHeader) ? "auto" : Hex(value);
        } else if (f.name == m_.varCount || f.name == m_.depCount) {
            v = value == (f.name == m_.varCount ? vars_ : deps_) ? "auto" : std::to_string(value);
        } else {
            v = Hex(value);
            for (const Named& r : named_)
                if (r.field == f.name && r.value == value)
                    v = r.label;
        }
        out_ += indent;
        out_ += f.name;
        out_ += ' ';
        out_ += v;
        out_ += '\n';
        pos_ = at + f.width;
    }

    // A numeric field that the plan names by a label, when it holds that label's offset.
    struct Named {
        std::string_view field;
        std::uint64_t value;
        std::string label;
    };

    void Refer(std::string_view field, std::uint64_t value, const std::string& label)
    {
        named_.push_back({field, value, label});
    }

    // The first label of a procedure's start is the procedure's: p and its table index.
    void ProcName(std::uint32_t at, std::uint32_t j)
    {
        if (!procNamed_[at])
            Name(at, "p" + std::to_string(j), true);
        procNamed_[at] = true;
    }

    // ---- module images ----

    void PlanImage()
    {
        if (n_ < m_.headerEnd)
            return;
        const std::uint32_t img = zeq::kFileHeader, imgLen = n_ - img;
        const std::uint8_t* h = buf_.data() + img;
        const std::uint64_t vcnt = format::Get(h, zeq::kVcnt), ndeps = format::Get(h, zeq::kNdeps), pt = format::Get(h, zeq::kProcTab);
        zeq::Parts l;
        if (zeq::Place(imgLen, vcnt, ndeps, pt, l) != zeq::Misplaced::kNone)
            return;
        // Place has put every part inside the image, which a text file's size bounds.
        const auto varsEnd = static_cast<std::uint32_t>(l.varsEnd), depsAt = static_cast<std::uint32_t>(l.depsAt);
        const auto t0 = static_cast<std::uint32_t>(pt), codeLo = static_cast<std::uint32_t>(l.codeLo);
        std::uint64_t boundBy = 0;
        const auto k = static_cast<std::uint32_t>(zeq::TableEntries(h, t0, depsAt, l.front, boundBy));
        const auto codeHi = static_cast<std::uint32_t>(l.codeHi);
        Part vars{img + zeq::kVarSizes, img + varsEnd, &Writer::Vars};
        Part table{img + t0, img + static_cast<std::uint32_t>(zeq::EntryAt(t0, k)), &Writer::Table};
        Part code{img + codeLo, img + codeHi, &Writer::Code};
        Part deps{img + depsAt, n_, &Writer::Deps};
        // In file order; each goes behind those of the same bounds (empty ones), so that their
        // order is the one here, whatever the library.
        std::vector<Part> parts;
        for (const Part& p : {vars, table, code, deps})
            parts.insert(std::upper_bound(parts.begin(), parts.end(), p,
                                          [](const Part& a, const Part& b) { return std::tie(a.from, a.to) < std::tie(b.from, b.to); }),
                         p);
        for (std::size_t j = 1; j < parts.size(); ++j)
            if (parts[j].from < parts[j - 1].to)  // a table in front that runs into the code
                return;
        parts_ = std::move(parts);
        vars_ = vcnt;
        deps_ = ndeps;
        tableAt_ = img + t0;
        entries_ = k;
        Name(img + t0, "procs");
        Refer(zeq::kProcTab.name, pt, "procs");
        shortJumps_ = zeq::GeneratorLayout(t0, codeLo);
        padTo_ = shortJumps_ ? 0 : img + t0;
        Procedures(code);
        Sweep(code);
    }

    // The procedures that the table names inside the code, each a place where the listing
    // starts afresh.
    void Procedures(const Part& code)
    {
        cuts_ = {code.from};
        for (std::uint32_t j = 0; j < entries_; ++j) {
            auto e = static_cast<std::uint32_t>(zeq::EntryAt(tableAt_, j));
            std::int64_t target = EntryTarget(e);
            std::uint32_t at = 0;
            if (!InFile(target, at) || at < code.from || at > code.to)
                continue;
            ProcName(at, j);
            cuts_.push_back(at);
        }
        cuts_.push_back(code.to);
        std::sort(cuts_.begin(), cuts_.end());
        cuts_.erase(std::unique(cuts_.begin(), cuts_.end()), cuts_.end());
    }

    std::int64_t EntryTarget(std::uint32_t e) const
    {
        std::int64_t self = std::int64_t{e} - m_.space;
        if (m_.kind == TextKind::kImage)
            return static_cast<std::int64_t>(zeq::EntryTarget(static_cast<std::uint64_t>(self), Get(e, m_.entry)));
        return zeb::EntryTarget(static_cast<std::uint32_t>(self), static_cast<std::int16_t>(Get(e, m_.entry)));
    }

    void Vars(const Part& p)
    {
        const std::uint32_t width = m_.varSize.width;
        for (std::uint32_t at = p.from; at < p.to; at += width)
            Stmt(at, width, "var " + std::to_string(Get(at, m_.varSize)), m_.kind == TextKind::kObject);
    }

    void Table(const Part& p)
    {
        for (std::uint32_t at = p.from; at < p.to; at += m_.entry.width) {
            Begin(at);
            out_ += "proc ";
            Ref(EntryTarget(at));
            End(at, m_.entry.width);
        }
    }

    void Deps(const Part& p)
    {
        for (std::uint32_t at = p.from; at + m_.dep <= p.to; at += m_.dep)
            Stmt(at, m_.dep, "dep " + TextField(buf_.data() + at, m_.dep));
    }

    // ---- code ----

    // The bytes that instructions' offsets count in: the image, or the blob and what follows.
    std::span<const std::uint8_t> Space() const
    {
        return std::span<const std::uint8_t>(buf_.data(), n_).subspan(m_.space);
    }

    instr::Insn Decode(std::uint32_t at) const
    {
        std::uint32_t q = at - m_.space;
        return m_.kind == TextKind::kImage ? instr::Decode64(Space(), q, shortJumps_) : instr::Decode16(Space(), q);
    }

    // Whether the text form gives back exactly these bytes: each byte the image adds is
    // zero, and an object file's jump table counts all its cells.
    bool Sayable(const instr::Insn& x, std::uint32_t at) const
    {
        for (const instr::Operand& o : Rows(x))
            if (o.role == instr::Role::kZero && instr::Load(buf_.data() + at, o) != 0)
                return false;
        return x.form != Form::kTable || m_.kind == TextKind::kImage || x.cells == x.wideCells;
    }

    // Decodes every instruction of the code, each listing from one cut to the next, and
    // names the targets that start an instruction.
    void Sweep(const Part& code)
    {
        std::vector<bool> start(n_ + 1, false);
        items_.reserve(code.to - code.from + 1);  // an instruction takes a byte or more
        for (std::size_t c = 0; c + 1 < cuts_.size(); ++c) {
            std::uint32_t at = cuts_[c], end = cuts_[c + 1];
            start[at] = true;
            while (at < end) {
                instr::Insn x = Decode(at);
                if (x.len == 0 || x.len > end - at) {
                    items_.push_back({at, end - at, true});
                    break;
                }
                auto len = static_cast<std::uint32_t>(x.len);
                items_.push_back({at, len, !Sayable(x, at)});
                start[at] = true;
                at += len;
            }
        }
        start[code.to] = true;
        for (const Item& it : items_) {
            if (it.raw)
                continue;
            instr::Insn x = Decode(it.at);
            for (std::uint64_t k = 0; k < instr::Targets(x); ++k) {
                std::uint32_t at = 0;
                if (InFile(Target(it.at, x, k), at) && start[at] && !hasName_[at])
                    Name(at, "L" + Hex(std::uint64_t(at - m_.space)).substr(2));
            }
        }
    }

    // The offset that target k of the instruction names, with the bytes as they stand.
    std::int64_t Target(std::uint32_t from, const instr::Insn& x, std::uint64_t k) const
    {
        std::uint32_t q = from - m_.space;
        if (m_.kind == TextKind::kImage)
            return static_cast<std::int64_t>(instr::Target64(Space(), q, x, k));
        if (x.form == Form::kTable && k == 0)  // the default as its field gives it, before the end-of-code rule
            return instr::DefaultFrom16(q) + x.disp;
        return instr::Target16(Space(), q, x, k, 0);
    }

    void Code(const Part& p)
    {
        for (const Item& it : items_) {
            if (padTo_ == p.to && zeq::Align8(it.at - m_.space) + m_.space == p.to && Zero(it.at, p.to) && !Labelled(it.at + 1, p.to)) {
                Stmt(it.at, p.to - it.at, ".align " + std::to_string(zeq::kAlign));
                return;
            }
            if (it.raw) {
                Raw(it.at, it.at + it.len);
            } else {
                Begin(it.at);
                Insn(it);
                End(it.at, it.len);
            }
        }
    }

    // The operand rows of x in this file's form.
    std::span<const instr::Operand> Rows(const instr::Insn& x) const
    {
        return m_.kind == TextKind::kImage ? instr::Operands64(x.op, x.form) : instr::Operands16(x.form);
    }

    instr::Operand Find(const instr::Insn& x, instr::Role r) const
    {
        return instr::Find(Rows(x), r);
    }

    void Insn(const Item& it)
    {
        const instr::Insn x = Decode(it.at);
        const std::uint8_t* at = buf_.data() + it.at;
        Dec(x.op);
        const char* form = instr::FormName(x.form);
        if (*form) {
            out_ += ' ';
            out_ += form;
        }
        switch (x.form) {
        case Form::kData: {
            const std::uint64_t n = instr::Load(at, Find(x, instr::Role::kCount));
            if (n != 0) {
                out_ += ' ';
                AppendQuote(out_, at + Find(x, instr::Role::kData).at, n);
            }
            return;
        }
        case Form::kTable:
            out_ += ' ';
            Dec(x.low);
            for (std::uint64_t k = 0; k < instr::Targets(x); ++k) {
                out_ += ", ";
                Ref(Target(it.at, x, k));
            }
            return;
        default:
            break;
        }
        // Every other form's operands, each as its row says, the first after a blank.
        const char* lead = " ";
        for (const instr::Operand& o : Rows(x)) {
            switch (o.role) {
            case instr::Role::kSubCode:
                out_ += lead;
                Dec(instr::Load(at, o));
                lead = ", ";
                break;
            case instr::Role::kBytes:
            case instr::Role::kData:
                for (std::uint32_t k = o.at; k < it.len; ++k, lead = ", ") {
                    out_ += lead;
                    AppendHex(out_, at[k]);
                }
                break;
            case instr::Role::kImmediate: {
                out_ += lead;
                if (static_cast<std::int64_t>(x.imm) < 0)
                    out_ += '-';
                Dec(static_cast<std::int64_t>(x.imm) < 0 ? 0 - x.imm : x.imm);
                break;
            }
            case instr::Role::kDisplacement:
                out_ += lead;
                Ref(Target(it.at, x, 0));
                break;
            default:
                break;
            }
        }
    }

    void Dec(std::uint64_t v)
    {
        char d[20];
        int n = 0;
        do {
            d[n++] = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v != 0);
        while (n > 0)
            out_ += d[--n];
    }

    // ---- object files ----

    void PlanObject()
    {
        Result r = translator_.Translate({buf_.data(), n_});
        if (!r.accepted())
            return;
        const Module& m = translator_.Found();
        const std::uint32_t blob = zeb::kBlob;
        const std::uint32_t descEnd = zeb::VarSizeAt(m.desc, m.vcnt), entry = zeb::kEntry.width;
        // Code, the word that ends the table, the table up to entry 0, then the descriptor.
        if (m.procs16 + entry > m.desc)
            return;
        Part code{blob, blob + m.codeEnd, &Writer::Code};
        Part table{blob + m.codeEnd, blob + m.procs16 + entry, &Writer::ObjectTable};
        Part desc{blob + m.desc, blob + descEnd, &Writer::Descriptor};
        Part deps{blob + m.cs, blob + m.cs + zeb::kDep * m.ndeps, &Writer::Deps};
        parts_ = {code, table, desc, deps};
        vars_ = m.vcnt;
        deps_ = m.ndeps;
        tableAt_ = blob + m.procs16;
        entries_ = m.k0;
        Name(blob + m.desc, "desc");
        Name(blob + m.cs, "end");
        Name(blob + m.procs16, "procs");
        Refer(zeb::kMs.name, m.desc, "desc");
        Refer(zeb::kCs.name, m.cs, "end");
        Refer(zeb::kProcs16.name, m.procs16, "procs");
        ObjectProcedures(code, m);
        Sweep(code);
    }

    void ObjectProcedures(const Part& code, const Module& m)
    {
        cuts_ = {code.from};
        for (std::uint32_t e : m.entries)
            cuts_.push_back(zeb::kBlob + e);
        // Entries run downward from procs16.
        for (std::uint32_t j = 0; j < m.k0; ++j) {
            std::int64_t target = EntryTarget(zeb::EntryAt(tableAt_, j));
            std::uint32_t at = 0;
            if (InFile(target, at) && at >= code.from && at <= code.to)
                ProcName(at, j);
        }
        std::sort(cuts_.begin(), cuts_.end());
        cuts_.erase(std::unique(cuts_.begin(), cuts_.end()), cuts_.end());
    }

    void ObjectTable(const Part& p)
    {
        const std::uint32_t entry = zeb::kEntry.width;
        Stmt(p.from, entry, ".u16 " + Hex(Get(p.from, zeb::kEntry)) + "  ; ends the procedure table");
        for (std::uint32_t at = p.from + entry; at < p.to; at += entry)
        {
            Begin(at);
            out_ += "proc ";
            Ref(EntryTarget(at));
            out_ += "  ; procedure ";
            Dec((tableAt_ - at) / entry);
            End(at, entry);
        }
    }

    void Descriptor(const Part& p)
    {
        Stmt(p.from, 0, ".descriptor", false);
        for (const Field& f : zeb::kDescriptor)
            FieldLine(f, p.from + f.offset, "    ");
        Vars({p.from + zeb::kVarSizes, p.to, nullptr});
        pos_ = p.to;
    }

    const std::uint32_t n_;
    const Mode& m_;
    Translator& translator_;
    std::vector<std::uint8_t> buf_;  // the file and zeros past it, for the decoders' fixed fields
    std::vector<NameAt> names_;  // sorted by offset once planned
    std::vector<bool> hasName_ = std::vector<bool>(n_ + 1, false);
    std::uint32_t order_ = 0;
    std::vector<Part> parts_;
    std::vector<std::uint32_t> cuts_;  // where the code listing starts afresh
    std::vector<Item> items_;
    std::vector<Named> named_;
    std::vector<bool> procNamed_ = std::vector<bool>(n_ + 1, false);
    std::uint64_t vars_ = ~0ull, deps_ = ~0ull;  // var and dep lines the parts write
    std::uint32_t tableAt_ = 0, entries_ = 0;
    bool shortJumps_ = false;
    std::uint32_t padTo_ = 0;          // the aligned table that zeros at the code's end pad to
    std::uint32_t pos_ = 0;            // file offset written so far
    std::uint32_t shown_ = ~0u;        // where the labels were written last
    std::string out_;
};

}  // namespace

}  // namespace yavu::text

namespace yavu {

static_assert(kMaxTextFile == std::max(zeq::kMaxFile, zeb::kMaxInput), "the text form holds the largest file of either format");

TextKind NamedKind(std::string_view name) noexcept
{
    if (name.size() < 4 || name[name.size() - 4] != '.')
        return TextKind::kNone;
    char ext[4] = {};
    for (int k = 0; k < 3; ++k)
        ext[k] = static_cast<char>(name[name.size() - 3 + static_cast<std::size_t>(k)] | 0x20);
    if (std::strcmp(ext, "zeb") == 0)
        return TextKind::kObject;
    return std::strcmp(ext, "zeq") == 0 ? TextKind::kImage : TextKind::kNone;
}

std::optional<std::string> Disassembler::Disassemble(std::span<const std::uint8_t> file, TextKind named)
{
    if (file.size() > kMaxTextFile)
        return std::nullopt;
    const format::Field& magic = zeq::kMagicField;
    bool image = file.size() >= magic.end() && std::memcmp(file.data() + magic.offset, zeq::kMagic, magic.width) == 0;
    // A name that says which kind of file it is decides, so that the text goes back under
    // the same name: an image whose magic is damaged stays an image, an object file that
    // starts with the magic stays an object file. Other names leave it to the magic.
    bool asImage = named == TextKind::kNone ? image : named == TextKind::kImage;
    const text::Mode& mode = asImage ? text::kImageMode : text::kObjectMode;
    return text::Writer(file, mode, translator_).Go();
}

std::optional<std::string> Disassemble(std::span<const std::uint8_t> file, TextKind named)
{
    thread_local Disassembler d;
    return d.Disassemble(file, named);
}

}  // namespace yavu

/*
 * Turns a Model into a JSON document on one line. Json hands a JsonPrinter to Walk, which calls
 * its overrides, and each override writes its part of the Model under a key. All of them share one
 * Writer, whose two flags decide where commas go, so a key must be followed by exactly one value
 * and an Open by its Close, sometimes in a later override. Begin opens the outermost object and
 * Findings closes it, so they have to come first and last. JsonUnreadable needs no Model and
 * writes a short document from a name and a reason.
 */
#include "Views.hpp"

namespace yavu::dump {

namespace {

// JSON text as it is written: every key and value goes through here, so that each
// document is one line of valid JSON whatever bytes the file and its name hold.
class Writer {
public:
    // The scratch space holds any one text of a document, so that a document allocates
    // nothing once it has started.
    explicit Writer(Out& out) : out_(out) { scratch_.Reserve(kScratch); }

    // Returns the Writer so that the value can be chained on. The key goes out unescaped, which
    // suits the fixed names used here but not text taken from a file.
    Writer& Key(std::string_view k)
    {
        Sep();
        out_ << '"' << k << "\":";
        fresh_ = true;
        return *this;
    }
    // The bracket is itself a value of the enclosing object or array, so the separator comes
    // first; first_ is set afterwards so that the first member inside gets no comma.
    void Open(char c)
    {
        Sep();
        out_ << c;
        first_ = true;
    }
    // No stack of open brackets is kept: the caller passes the matching one. Clearing first_ is
    // enough to restore the outer level, which now holds at least this value, and it also covers
    // an empty object or array.
    void Close(char c)
    {
        out_ << c;
        first_ = false;
    }
    void Str(std::string_view s);
    void Num(std::uint64_t v)
    {
        Sep();
        out_.Dec(v);
    }
    void Bool(bool v)
    {
        Sep();
        out_ << (v ? "true" : "false");
    }
    void Int(std::int64_t v)
    {
        Sep();
        out_.Signed(v);
    }
    // An offset of space s: a number, as the views show it (code offsets may be negative).
    void Off(const Model& m, Space s, std::int64_t off)
    {
        Sep();
        // Show gives sign and magnitude apart, so the minus is written by hand before the digits.
        Model::Written v = m.Show(s, off);
        if (v.minus)
            out_ << '-';
        out_.Dec(v.magnitude);
    }
    // A 64-bit value that may exceed 2^53, which a JSON number may not carry exactly: its
    // decimal digits in a string, with a minus sign only where it is signed.
    void Wide(std::uint64_t v, bool isSigned)
    {
        // The same bits read differently by isSigned: all ones gives "-1" when signed and
        // "18446744073709551615" when not.
        Sep();
        out_ << '"';
        if (isSigned)
            out_.Signed(static_cast<std::int64_t>(v));
        else
            out_.Dec(v);
        out_ << '"';
    }
    // Text that a view function writes, as one JSON string.
    template <typename F>
    void Text(F&& write)
    {
        // The scratch text is built first because its bytes still need escaping, and Str writes
        // the separator. The callback must not call Text on this Writer, since that would clear
        // the text it is building.
        scratch_.Clear();
        write(scratch_);
        Str(scratch_.text());
    }
    // Text that holds nothing JSON escapes, such as hex bytes, written straight out.
    template <typename F>
    void Plain(F&& write)
    {
        // Str is bypassed here, so the separator and both quotes have to be written around the
        // callback's output.
        Sep();
        out_ << '"';
        write(out_);
        out_ << '"';
    }
    // For output that is no JSON value, such as the newline after the document; what is written
    // this way leaves the comma state alone.
    Out& out() { return out_; }

private:
    // Runs before each key and value. For {"a":1,"b":2}, the key a follows Open and gets no comma,
    // 1 follows its key and only clears fresh_, and the key b finds both flags false and writes
    // the comma.
    void Sep()
    {
        if (fresh_)
            fresh_ = false;
        else if (!first_)
            out_ << ',';
        first_ = false;
    }

    static constexpr std::size_t kScratch = 1 << 12;
    Out& out_;
    Out scratch_;
    bool first_ = true;   // nothing yet inside the current object or array
    bool fresh_ = false;  // a key was just written
};

// Valid UTF-8 passes as it is; control characters, quotes and backslashes are escaped;
// a byte that starts no valid sequence becomes U+FFFD, since JSON text is Unicode.
void Writer::Str(std::string_view s)
{
    Sep();
    out_ << '"';
    for (std::size_t i = 0; i < s.size();) {
        // Unsigned, since with a signed char the bytes from 0x80 up would be negative and pass the
        // test for control characters.
        auto c = static_cast<unsigned char>(s[i]);
        if (c == '"' || c == '\\') {
            out_ << '\\' << static_cast<char>(c);
            ++i;
        } else if (c < 0x20 || c == 0x7f) {
            out_ << "\\u00" << "0123456789abcdef"[c >> 4] << "0123456789abcdef"[c & 15];
            ++i;
        } else if (c < 0x80) {
            out_ << static_cast<char>(c);
            ++i;
        } else {
            // The sequence length that the lead byte announces. 0 marks a byte that cannot lead: a
            // continuation byte, 0xc0 or 0xc1 (overlong forms only), or anything above 0xf4.
            std::size_t n = c >= 0xc2 && c <= 0xdf ? 2 : c >= 0xe0 && c <= 0xef ? 3 : c >= 0xf0 && c <= 0xf4 ? 4 : 0;
            // The length is tested before the loop reads ahead, so a sequence cut off by the end
            // of the text is rejected without reading past it.
            bool ok = n > 0 && i + n <= s.size();
            for (std::size_t k = 1; ok && k < n; ++k)
                ok = (static_cast<unsigned char>(s[i + k]) & 0xc0) == 0x80;
            if (ok && n == 3) {  // no overlong forms, no surrogates
                auto d = static_cast<unsigned char>(s[i + 1]);
                ok = !(c == 0xe0 && d < 0xa0) && !(c == 0xed && d >= 0xa0);
            }
            // After 0xf0 a second byte below 0x90 would be an overlong form; after 0xf4 one from
            // 0x90 up would lie beyond U+10FFFF, the last code point.
            if (ok && n == 4) {
                auto d = static_cast<unsigned char>(s[i + 1]);
                ok = !(c == 0xf0 && d < 0x90) && !(c == 0xf4 && d >= 0x90);
            }
            if (ok) {
                out_ << s.substr(i, n);
                i += n;
            } else {
                // Only one byte is skipped, so the ones after it are examined afresh: e2 82 41
                // gives two replacement characters and then the letter A, which is not swallowed.
                out_ << "\\ufffd";
                ++i;
            }
        }
    }
    out_ << '"';
}


// Must be called just inside an open object. Both kinds of document start with these keys, so a
// reader can check the format before relying on the rest.
void Version(Writer& w)
{
    w.Key("format").Num(kJsonFormat);
    w.Key("tool").Str("zeqdump");
    w.Key("version").Str(YAVU_VERSION);
}

// The fields of a fixed structure at file offset base, each under its name.
template <std::size_t N>
void Fields(Writer& w, const Model& m, const format::Field (&rows)[N], std::uint64_t base,
            const std::array<std::uint64_t, N>& values)
{
    // Rows and values have the same N, so a table and an array of different lengths do not
    // compile. Reserved fields are left out, and text fields are read from the file's bytes at
    // base plus their offset, not from values.
    for (std::size_t i = 0; i < N; ++i) {
        const format::Field& f = rows[i];
        if (f.kind == format::Kind::kReserved)
            continue;
        w.Key(f.name);
        if (f.kind == format::Kind::kText)
            w.Text([&](Out& o) { Chars(o, m, base + f.offset, f.width); });
        else if (f.width == 8)
            w.Wide(values[i], false);
        else
            w.Num(values[i]);
    }
}

const char* KindWord(Kind k)
{
    switch (k) {
    case Kind::kImage: return "image";
    case Kind::kObject: return "object";
    default: return "unknown";
    }
}

const char* BoundName(Bound b)
{
    switch (b) {
    case Bound::kDeps: return "dependencies";
    case Bound::kImageEnd: return "image-end";
    default: return "code";
    }
}

const char* FormsWord(bool generator)
{
    return generator ? "generators" : "translator";
}

const char* NoteName(Note n)
{
    switch (n) {
    case Note::kPadding: return "padding";
    case Note::kLost: return "lost-step";
    case Note::kCut: return "cut";
    case Note::kPastInput: return "default-past-input";
    default: return "";
    }
}

// An operand's value: a number, or a string where its field has 64 bits.
void Value(Writer& w, const inspect::Operand& o)
{
    if (o.width == 8)
        w.Wide(o.value, o.isSigned);
    else if (o.isSigned)
        w.Int(static_cast<std::int64_t>(o.value));
    else
        w.Num(o.value);
}

// The offset a displacement names, in the code's space: a string where the displacement
// has 64 bits, since the offset wraps as the machine's arithmetic does.
void Target(Writer& w, const Model& m, const inspect::Operand& o)
{
    // Read as unsigned after Pos, so a position of -16 is written as "18446744073709551600".
    if (o.width == 8)
        w.Wide(static_cast<std::uint64_t>(m.Pos(m.CodeSpace(), static_cast<std::int64_t>(o.target))), false);
    else
        w.Off(m, m.CodeSpace(), static_cast<std::int64_t>(o.target));
}

// One operand under its row's name; a jump's target beside its displacement, a jump
// table's default and cells each as the displacement and the target.
void Operand(Writer& w, const Model& m, std::size_t i, const inspect::Operand& o)
{
    // Called once per operand inside the open "operands" object, so the "cells" array stays open
    // from one call to the next. Nothing else may be written between a table's first cell and its
    // last.
    switch (o.role) {
    case instr::Role::kDisplacement:
        w.Key("displacement");
        Value(w, o);
        w.Key("target");
        Target(w, m, o);
        return;
    case instr::Role::kDefault:
    case instr::Role::kCell:
        if (o.role == instr::Role::kDefault)
            w.Key("default");
        else if (o.cell == 0)
            w.Key("cells").Open('[');
        w.Open('{');
        w.Key("displacement");
        Value(w, o);
        w.Key("target");
        Target(w, m, o);
        w.Close('}');
        // Targets counts the default along with the cells, so the last cell's index is two less.
        // With three cells it is 4, and cell 2 closes the array.
        if (o.role == instr::Role::kCell && o.cell + 2 == m.Targets(i))
            w.Close(']');
        return;
    case instr::Role::kData:
        w.Key("data").Plain([&](Out& out) { Bytes(out, m, o.at, o.width); });
        return;
    default:
        w.Key(instr::RoleName(o.role));
        Value(w, o);
        return;
    }
}

// One listed instruction as an object.
void Instruction(Writer& w, const Model& m, std::size_t i)
{
    const Row& r = m.rows[i];
    w.Open('{');
    w.Key("at").Off(m, m.CodeSpace(), r.at);
    // Row offsets count from the start of the code's space, while Bytes takes a file offset;
    // CodeBase makes up the difference.
    w.Key("bytes").Plain([&](Out& o) { Bytes(o, m, m.CodeBase() + r.at, r.len); });
    // Lost and padding rows hold no decoded instruction, so they get no opcode. A cut row keeps
    // its opcode, but has "fullLength" in place of "length" and no operands.
    if (r.note != Note::kLost && r.note != Note::kPadding)
        w.Key("opcode").Num(r.op);
    if (r.note == Note::kNone || r.note == Note::kPastInput)
        w.Key("length").Num(r.len);
    if (r.note != Note::kNone)
        w.Key("note").Str(NoteName(r.note));
    // Value must be asked for this only on a cut row: in other rows the first aux value is an
    // operand, or belongs to a later row.
    if (r.note == Note::kCut)
        w.Key("fullLength").Num(m.Value(r));
    if (r.note == Note::kNone || r.note == Note::kPastInput) {
        w.Key("operands").Open('{');
        m.EachOperand(i, [&](const inspect::Operand& o) { Operand(w, m, i, o); });
        w.Close('}');
    }
    w.Key("text").Text([&](Out& o) { RowText(o, m, i); });
    w.Close('}');
    w.out().Item();
}

// The document: each structure of the walk under its key, on one line.
class JsonPrinter final : public Printer {
public:
    JsonPrinter(Out& out, const Model& m) : w_(out), m_(m) {}

    void Begin() override
    {
        w_.Open('{');
        Version(w_);
        w_.Key("file").Str(m_.name);
        w_.Key("kind").Str(KindWord(m_.kind));
        w_.Key("size").Num(m_.bytes.size());
        w_.Key("offsets").Str(m_.fileOffsets ? "file" : "own");
    }

    void ImageHeaders() override
    {
        w_.Key("fileHeader").Open('{');
        // Written from the constant, which equals the file's own bytes, because a file counts as
        // an image only when it starts with the magic.
        w_.Key("magic").Str(std::string_view(zeq::kMagic, sizeof zeq::kMagic));
        w_.Key("restZero").Bool(m_.headerZero);
        w_.Close('}');
        w_.Key("moduleHeader").Open('{');
        Fields(w_, m_, zeq::kModuleHeader, zeq::kFileHeader, m_.header);
        // The sum worked out from the bytes, placed beside the stored header fields so that a
        // reader can compare the two.
        w_.Key("computedChecksum").Num(m_.computed);
        w_.Close('}');
    }

    void ObjectHeader() override
    {
        w_.Key("header").Open('{');
        Fields(w_, m_, zeb::kHeader, 0, m_.objectHeader);
        w_.Close('}');
    }

    void Descriptor() override
    {
        w_.Key("descriptor").Open('{');
        w_.Key("at").Off(m_, Space::kCode, static_cast<std::int64_t>(m_.descAt));
        // descAt counts from the blob, but Fields needs a file offset, hence the added kBlob.
        Fields(w_, m_, zeb::kDescriptor, zeb::kBlob + m_.descAt, m_.descriptor);
        w_.Close('}');
    }

    void Vars() override
    {
        w_.Key("variableSizes").Open('[');
        for (const Var& v : m_.vars) {
            w_.Open('{');
            w_.Key("at").Off(m_, m_.CodeSpace(), static_cast<std::int64_t>(v.at));
            // The JSON type depends on the file's kind: a string for an image's size, a plain
            // number for an object file's.
            if (m_.kind == Kind::kImage)
                w_.Key("size").Wide(v.size, false);
            else
                w_.Key("size").Num(v.size);
            w_.Close('}');
        }
        w_.Close(']');
    }

    void Procedures() override
    {
        const bool image = m_.kind == Kind::kImage;
        const Space code = m_.CodeSpace();
        w_.Key("procedureTable").Open('{');
        w_.Key("at").Off(m_, code, static_cast<std::int64_t>(m_.tableAt));
        if (image) {
            // An image's table holds no count, so the document says what ended it; the entry
            // number has a meaning only when that was code.
            w_.Key("bound").Str(BoundName(m_.bound));
            if (m_.bound == Bound::kCode)
                w_.Key("boundEntry").Num(m_.boundEntry);
        } else {
            w_.Key("codeEnd").Off(m_, code, static_cast<std::int64_t>(m_.codeEnd));
        }
        w_.Key("entries").Open('[');
        for (const Entry& e : m_.entries) {
            w_.Open('{');
            w_.Key("at").Off(m_, code, static_cast<std::int64_t>(e.at));
            // An image's entries are written as strings, the value signed and the target unsigned
            // because it wraps at 64 bits. An object file's are plain numbers, and its target may
            // be negative.
            if (image) {
                w_.Key("value").Wide(static_cast<std::uint64_t>(e.value), true);
                w_.Key("target").Wide(static_cast<std::uint64_t>(m_.Pos(code, e.target)), false);
            } else {
                w_.Key("value").Int(e.value);
                w_.Key("target").Off(m_, code, e.target);
            }
            w_.Close('}');
        }
        w_.Close(']');
        w_.Close('}');
    }

    void Dependencies() override
    {
        const bool image = m_.kind == Kind::kImage;
        const Space deps = image ? Space::kImage : Space::kFile;
        // An image's dependency offsets count from after the file header and an object file's from
        // the start of the file, so only the former need a base to become file offsets.
        const std::uint64_t base = image ? zeq::kFileHeader : 0;
        const std::uint32_t kept = image ? zeq::kDep.width : zeb::kDepKept.width;
        w_.Key("dependencies").Open('[');
        for (std::uint64_t at : m_.deps) {
            w_.Open('{');
            w_.Key("at").Off(m_, deps, static_cast<std::int64_t>(at));
            w_.Key("bytes").Plain([&](Out& o) { Bytes(o, m_, base + at, kept); });
            if (!image)
                w_.Key("dropped").Plain([&](Out& o) { Bytes(o, m_, at + zeb::kDepDropped.offset, zeb::kDepDropped.width); });
            // The name covers only the kept bytes; what an object file's entry holds beyond them
            // appears under "dropped" alone.
            w_.Key("name").Text([&](Out& o) { Chars(o, m_, base + at, kept); });
            w_.Close('}');
        }
        w_.Close(']');
    }

    void EntryList() override
    {
        w_.Key("entryList").Open('[');
        for (std::uint32_t e : m_.entryList)
            w_.Off(m_, Space::kCode, e);
        w_.Close(']');
    }

    void CodeBegin() override
    {
        // An image gets an object with an array inside it, an object file just an array. CodeEnd
        // tests the same kind to close the same brackets, so the two must change together.
        if (m_.kind == Kind::kImage) {
            const Space s = m_.CodeSpace();
            w_.Key("code").Open('{');
            w_.Key("from").Off(m_, s, static_cast<std::int64_t>(m_.codeFrom));
            w_.Key("to").Off(m_, s, static_cast<std::int64_t>(m_.codeTo));
            w_.Key("forms").Str(FormsWord(m_.generatorForms));
            w_.Key("procedures");
        } else {
            w_.Key("runs");
        }
        w_.Open('[');
    }

    void BlockBegin(std::size_t b) override
    {
        const bool image = m_.kind == Kind::kImage;
        const Block& k = m_.blocks[b];
        const Space s = m_.CodeSpace();
        w_.Open('{');
        w_.Key(image ? "start" : "from").Off(m_, s, static_cast<std::int64_t>(k.from));
        w_.Key(image ? "end" : "to").Off(m_, s, static_cast<std::int64_t>(k.to));
        // Written only for a block that departs from the image's forms, and then it names the
        // opposite of what "code" says; without the key, the outer "forms" holds.
        if (k.otherForms)
            w_.Key("forms").Str(FormsWord(!m_.generatorForms));
        w_.Key("instructions");
        w_.Open('[');
    }

    // The qualifier is needed: inside the class the plain name finds this member, which hides the
    // function of the same name.
    void Instruction(std::size_t i) override { dump::Instruction(w_, m_, i); }

    void BlockEnd() override
    {
        w_.Close(']');
        w_.Close('}');
    }

    void CodeEnd() override
    {
        w_.Close(']');
        if (m_.kind == Kind::kImage)
            w_.Close('}');
    }

    void Findings() override
    {
        w_.Key("findings").Open('[');
        for (const Finding& f : m_.findings) {
            const CodeInfo& c = Info(f.code);
            w_.Open('{');
            w_.Key("code").Str(c.name);
            w_.Key("severity").Str(SeverityName(c.severity));
            w_.Key("id").Num(static_cast<std::uint64_t>(f.code));
            w_.Key("in").Str(SpaceName(m_, f.space));
            w_.Key("offset").Off(m_, f.space, f.offset);
            if (!f.field.empty())
                w_.Key("field").Str(f.field);
            w_.Key("text").Str(f.text);
            w_.Close('}');
        }
        w_.Close(']');
        // The totals follow the array, and the brace after them closes the object that Begin
        // opened, so nothing can be added to the document after this call.
        w_.Key("errors").Num(static_cast<std::uint64_t>(m_.errors));
        w_.Key("warnings").Num(static_cast<std::uint64_t>(m_.warnings));
        w_.Close('}');
        w_.out() << '\n';
        w_.out().Item();
    }

private:
    Writer w_;
    const Model& m_;
};

}  // namespace

void Json(Out& out, const Model& m)
{
    JsonPrinter p(out, m);
    // The empty braces pass a default view, so no display choice made for the listing affects the
    // document.
    Walk(m, {}, p);
}

void JsonUnreadable(Out& out, std::string_view name, std::string_view reason)
{
    Writer w(out);
    w.Open('{');
    Version(w);
    w.Key("file").Str(name);
    w.Key("kind").Str("unreadable");
    w.Key("reason").Str(reason);
    // Counted as one error, so a program that adds up "errors" over many documents also notices
    // the file that could not be read.
    w.Key("errors").Num(1);
    w.Key("warnings").Num(0);
    w.Close('}');
    out << '\n';
    out.Item();
}

}  // namespace yavu::dump

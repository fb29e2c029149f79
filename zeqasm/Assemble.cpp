// The assembler: two passes over the text, the first measuring every statement and placing
// the labels, the second writing the bytes with every label known.
#include <cinttypes>
#include <cstdio>
#include <limits>
#include <new>

#include "Instr.hpp"
#include "Mode.hpp"
#include "Text.hpp"

namespace yavu::text {

namespace {

constexpr std::uint32_t kMaxLabels = 65536;
constexpr std::uint32_t kSlots = 2 * kMaxLabels;  // a power of two, at most half full

struct Label {
    std::string_view name;
    std::int64_t value;
    std::uint32_t line;
    std::uint32_t slot;  // where the hash table holds it
};

}  // namespace

struct State {
    Label labels[kMaxLabels];
    std::uint32_t slots[kSlots];  // label index + 1; 0 where free
    std::uint32_t nLabels;        // of the last text; their slots are freed for the next
    std::uint8_t out[kMaxTextFile];
};

namespace {

using instr::Form;

// A number as the text wrote it: its two's-complement bits, and whether it is below zero.
struct Num {
    std::uint64_t bits = 0;
    bool neg = false;
};

Num FromInt(std::int64_t v)
{
    return {static_cast<std::uint64_t>(v), v < 0};
}

bool FitsUnsigned(const Num& n, std::uint32_t width)
{
    return !n.neg && (width >= 8 || n.bits >> (8 * width) == 0);
}

// Unsigned or signed: the bits of any value from -2^(8w-1) to 2^(8w) - 1.
bool FitsRaw(const Num& n, std::uint32_t width)
{
    if (!n.neg || width >= 8)
        return FitsUnsigned(n, width) || n.neg;
    return static_cast<std::int64_t>(n.bits) >= -(std::int64_t{1} << (8 * width - 1));
}

bool FitsSigned(std::int64_t v, std::uint32_t width)
{
    std::int64_t half = std::int64_t{1} << (8 * width - 1);
    return v >= -half && v < half;
}

std::string Text(const Num& n)
{
    char s[32];
    if (n.neg)
        std::snprintf(s, sizeof s, "%" PRId64, static_cast<std::int64_t>(n.bits));
    else
        std::snprintf(s, sizeof s, "%" PRIu64, n.bits);
    return s;
}

std::string Hex(std::int64_t v)
{
    char s[32];
    std::snprintf(s, sizeof s, v < 0 ? "-0x%" PRIx64 : "0x%" PRIx64, v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v));
    return s;
}

bool IsAlpha(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

std::uint32_t Hash(std::string_view name)
{
    std::uint32_t h = 2166136261u;
    for (char c : name)
        h = (h ^ static_cast<std::uint8_t>(c)) * 16777619u;
    return h;
}

// One run of the assembler over a text.
class Run {
public:
    Run(State& s, Assembly& r, std::string_view text) : s_(s), r_(r), text_(text) {}

    void Go()
    {
        for (std::uint32_t j = 0; j < s_.nLabels; ++j)
            s_.slots[s_.labels[j].slot] = 0;
        s_.nLabels = 0;
        Pass(1);
        if (!mode_ && !unstarted_) {
            lineNo_ = 1;
            Err(0, "the text must start with .zeb or .zeq");
        }
        if (!r_.errors.empty())
            return;
        varsTotal_ = vars_;
        depsTotal_ = deps_;
        Pass(2);
        if (!r_.errors.empty())
            return;
        if (checksumAt_ != 0)
            format::Put(s_.out + zeq::kFileHeader, zeq::kChecksum, zeq::Checksum(s_.out, pos_ - zeq::kFileHeader));
        r_.bytes.assign(s_.out, s_.out + pos_);
    }

private:
    // ---- passes and lines ----

    void Pass(int pass)
    {
        pass_ = pass;
        mode_ = nullptr;
        pos_ = 0;
        vars_ = deps_ = 0;
        desc_ = open_ = -1;
        checksumAt_ = 0;
        tooLarge_ = false;
        lineNo_ = 0;
        for (std::size_t at = 0; at <= text_.size();) {
            std::size_t end = text_.find('\n', at);
            if (end == std::string_view::npos)
                end = text_.size();
            line_ = text_.substr(at, end - at);
            ++lineNo_;
            Line();
            at = end + 1;
        }
        Close();
    }

    void Line()
    {
        i_ = 0;
        failed_ = false;
        for (;;) {
            Space();
            std::size_t at = i_;
            std::string_view name = Ident();
            if (name.empty() || i_ >= line_.size() || line_[i_] != ':') {
                i_ = at;
                break;
            }
            ++i_;
            if (!Define(name, at))
                return;
        }
        if (AtEnd())
            return;
        col_ = i_;
        char c = line_[i_];
        bool ok = c == '.' ? Directive() : IsDigit(c) ? Instruction() : IsAlpha(c) ? Statement()
                                                                          : Err(i_, "expected a label, a directive, a field or an instruction");
        if (ok && !AtEnd())
            Err(i_, "unexpected text after the statement");
    }

    // Without the first statement nothing has a place: the first line that needs one says so.
    bool Started(std::size_t at)
    {
        if (mode_)
            return true;
        if (!unstarted_)
            Err(at, "the text must start with .zeb or .zeq");
        unstarted_ = failed_ = true;
        return false;
    }

    // ---- errors ----

    bool Err(std::size_t at, const std::string& message)
    {
        if (!failed_)
            r_.errors.push_back({lineNo_, static_cast<std::uint32_t>(at + 1), message});
        failed_ = true;
        return false;
    }

    // A value found wrong: known only in the second pass, where every label has its value.
    // The message is made only for an error, since only the result allocates.
    template <typename Message>
    bool Check(bool ok, std::size_t at, Message message)
    {
        return ok || pass_ == 1 || Err(at, std::string(message()));
    }

    // ---- characters and tokens ----

    void Space()
    {
        while (i_ < line_.size() && (line_[i_] == ' ' || line_[i_] == '\t' || line_[i_] == '\r'))
            ++i_;
    }

    bool AtEnd()
    {
        Space();
        return i_ >= line_.size() || line_[i_] == ';';
    }

    bool Eat(char c)
    {
        Space();
        if (i_ < line_.size() && line_[i_] == c) {
            ++i_;
            return true;
        }
        return false;
    }

    std::string_view Ident()
    {
        Space();
        std::size_t at = i_;
        if (i_ < line_.size() && IsAlpha(line_[i_]))
            while (i_ < line_.size() && (IsAlpha(line_[i_]) || IsDigit(line_[i_])))
                ++i_;
        return line_.substr(at, i_ - at);
    }

    bool PeekIdent()
    {
        Space();
        return i_ < line_.size() && IsAlpha(line_[i_]);
    }

    bool Number(Num& n)
    {
        Space();
        std::size_t at = i_;
        bool neg = i_ < line_.size() && line_[i_] == '-';
        if (neg)
            ++i_;
        unsigned base = 10;
        if (i_ + 1 < line_.size() && line_[i_] == '0' && (line_[i_ + 1] == 'x' || line_[i_ + 1] == 'X')) {
            base = 16;
            i_ += 2;
        }
        std::size_t digits = i_;
        std::uint64_t v = 0;
        bool over = false;
        for (; i_ < line_.size(); ++i_) {
            char c = line_[i_];
            unsigned d = IsDigit(c) ? unsigned(c - '0') : (c | 0x20) >= 'a' && (c | 0x20) <= 'f' && base == 16 ? unsigned((c | 0x20) - 'a' + 10) : 99;
            if (d >= base)
                break;
            over = over || v > (std::numeric_limits<std::uint64_t>::max() - d) / base;
            v = v * base + d;
        }
        if (i_ == digits || (i_ < line_.size() && (IsAlpha(line_[i_]) || IsDigit(line_[i_]))))
            return Err(at, "expected a number");
        if (over || (neg && v > std::uint64_t{1} << 63))
            return Err(at, "number out of range");
        n = {neg ? 0 - v : v, neg && v != 0};
        return true;
    }

    // A label's value or a number.
    bool Value(Num& n)
    {
        if (!PeekIdent())
            return Number(n);
        std::size_t at = i_;
        std::string_view name = Ident();
        const Label* l = Find(name);
        if (!l) {
            n = {};
            return pass_ == 1 || Err(at, "label " + std::string(name) + " is not defined");
        }
        n = FromInt(l->value);
        return true;
    }

    // A value that names an offset in the text's own space, as a signed 64-bit number; an
    // image's offsets wrap around as its 64-bit displacements do.
    bool Offset(std::int64_t& v, std::size_t& at)
    {
        Num n;
        Space();
        at = i_;
        if (!Value(n))
            return false;
        if (mode_->kind == TextKind::kObject && !n.neg && n.bits > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
            return Err(at, "offset out of range");
        v = static_cast<std::int64_t>(n.bits);
        return true;
    }

    // A string's bytes, through put; false after an error.
    template <typename Put>
    bool String(Put put)
    {
        std::size_t at = i_++;
        while (i_ < line_.size() && line_[i_] != '"') {
            char c = line_[i_++];
            if (c != '\\') {
                put(static_cast<std::uint8_t>(c));
                continue;
            }
            if (i_ >= line_.size())
                break;
            std::size_t esc = i_ - 1;
            switch (char e = line_[i_++]) {
            case 'n': put(10); break;
            case 'r': put(13); break;
            case 't': put(9); break;
            case '0': put(0); break;
            case '\\': case '"': put(static_cast<std::uint8_t>(e)); break;
            case 'x': {
                unsigned v = 0, k = 0;
                for (; k < 2 && i_ < line_.size(); ++k, ++i_) {
                    char h = static_cast<char>(line_[i_] | 0x20);
                    if (!IsDigit(h) && (h < 'a' || h > 'f'))
                        break;
                    v = v * 16 + unsigned(IsDigit(h) ? h - '0' : h - 'a' + 10);
                }
                if (k != 2)
                    return Err(esc, "\\x takes two hex digits");
                put(static_cast<std::uint8_t>(v));
                break;
            }
            default:
                return Err(esc, "unknown escape \\" + std::string(1, e));
            }
        }
        if (i_ >= line_.size())
            return Err(at, "unterminated string");
        ++i_;
        return true;
    }

    // A comma-separated list of byte values and strings, through put.
    template <typename Put>
    bool Bytes(Put put)
    {
        do {
            Space();
            std::size_t at = i_;
            if (i_ < line_.size() && line_[i_] == '"') {
                if (!String(put))
                    return false;
                continue;
            }
            Num n;
            if (!Number(n))
                return false;
            if (!FitsRaw(n, 1))
                return Err(at, "byte value " + Text(n) + " out of range");
            put(static_cast<std::uint8_t>(n.bits));
        } while (Eat(','));
        return true;
    }

    // How many bytes the list at the cursor holds; the cursor stays.
    bool CountBytes(std::uint64_t& n)
    {
        std::size_t at = i_;
        n = 0;
        bool ok = Bytes([&](std::uint8_t) { ++n; });
        i_ = at;
        return ok;
    }

    // ---- output ----

    bool TooLarge()
    {
        if (!tooLarge_)
            Err(col_, "the file would be larger than " + std::to_string(kMaxTextFile) + " bytes");
        tooLarge_ = true;
        return false;
    }

    void Emit(std::uint8_t b)
    {
        if (pos_ >= kMaxTextFile) {
            TooLarge();
            return;
        }
        if (pass_ == 2)
            s_.out[pos_] = b;
        ++pos_;
    }

    void Zeros(std::uint32_t n)
    {
        while (n-- > 0)
            Emit(0);
    }

    void Put(std::uint64_t v, std::uint32_t width)
    {
        for (std::uint32_t k = 0; k < width; ++k)
            Emit(static_cast<std::uint8_t>(v >> (8 * k)));
    }

    // Zeros up to file offset at.
    bool Pad(std::int64_t at)
    {
        if (at > std::int64_t{kMaxTextFile})
            return TooLarge();
        while (pos_ < at)
            Emit(0);
        return true;
    }

    std::int64_t Here() const { return std::int64_t{pos_} - mode_->space; }

    // Pads up to the fixed place at of what, which must not lie behind the text.
    template <typename What>
    bool Place(std::int64_t at, What what)
    {
        if (at < pos_)
            return Err(col_, std::string(what()) + " belongs at " + Hex(at - mode_->space) + ", behind the current position " + Hex(Here()));
        return Pad(at);
    }

    // The descriptor is whole: what follows its fields, other than the variable sizes,
    // begins after it.
    void Close()
    {
        if (open_ >= 0)
            Pad(open_);
        open_ = -1;
    }

    // ---- labels ----

    const Label* Find(std::string_view name) const
    {
        for (std::uint32_t h = Hash(name) & (kSlots - 1);; h = (h + 1) & (kSlots - 1)) {
            if (s_.slots[h] == 0)
                return nullptr;
            const Label& l = s_.labels[s_.slots[h] - 1];
            if (l.name == name)
                return &l;
        }
    }

    bool Define(std::string_view name, std::size_t at)
    {
        if (!Started(at))
            return false;
        col_ = at;
        Close();
        if (pass_ == 2)
            return true;
        if (name == "auto")
            return Err(at, "auto is not a label name");
        if (const Label* l = Find(name))
            return Err(at, "label " + std::string(name) + " is already defined at line " + std::to_string(l->line));
        if (s_.nLabels == kMaxLabels)
            return Err(at, "more than " + std::to_string(kMaxLabels) + " labels");
        std::uint32_t h = Hash(name) & (kSlots - 1);
        while (s_.slots[h] != 0)
            h = (h + 1) & (kSlots - 1);
        s_.labels[s_.nLabels] = {name, Here(), lineNo_, h};
        s_.slots[h] = ++s_.nLabels;
        return true;
    }

    // ---- directives ----

    bool Directive()
    {
        std::size_t at = i_++;
        while (i_ < line_.size() && (IsAlpha(line_[i_]) || IsDigit(line_[i_])))
            ++i_;
        std::string_view name = line_.substr(at, i_ - at);
        for (const Mode* m : {&kObjectMode, &kImageMode}) {
            if (name != m->directive)
                continue;
            if (mode_)
                return Err(at, std::string(name) + " may only begin the text");
            mode_ = m;
            r_.kind = m->kind;
            return true;
        }
        if (!Started(at))
            return false;
        Close();
        if (name == ".byte")
            return Bytes([&](std::uint8_t b) { Emit(b); });
        if (name == ".u16" || name == ".u32" || name == ".u64")
            return Words(name, name == ".u16" ? 2 : name == ".u32" ? 4 : 8);
        if (name == ".org")
            return Org();
        if (name == ".align")
            return Align();
        if (name == ".descriptor")
            return Descriptor(at);
        return Err(at, "unknown directive " + std::string(name));
    }

    bool Words(std::string_view name, std::uint32_t width)
    {
        do {
            Space();
            std::size_t at = i_;
            Num n;
            if (!Value(n) || !Check(FitsRaw(n, width), at, [&] { return "value " + Text(n) + " does not fit " + std::string(name); }))
                return false;
            Put(n.bits, width);
        } while (Eat(','));
        return true;
    }

    bool Org()
    {
        Space();
        std::size_t at = i_;
        Num n;
        if (!Number(n))
            return false;
        std::int64_t lo = -std::int64_t{mode_->space}, hi = kMaxTextFile - mode_->space;
        auto off = static_cast<std::int64_t>(n.bits);
        if ((!n.neg && n.bits > std::uint64_t(hi)) || off < lo || off > hi)
            return Err(at, ".org needs an offset from " + Hex(lo) + " to " + Hex(hi));
        return Place(off + mode_->space, [&] { return ".org " + Text(n); });
    }

    bool Align()
    {
        Space();
        std::size_t at = i_;
        Num n;
        if (!Number(n))
            return false;
        if (n.neg || n.bits == 0 || n.bits > kMaxTextFile)
            return Err(at, ".align needs a size from 1 to " + std::to_string(kMaxTextFile));
        auto a = static_cast<std::int64_t>(n.bits);
        std::int64_t rest = ((Here() % a) + a) % a;
        return Pad(pos_ + (rest == 0 ? 0 : a - rest));
    }

    bool Descriptor(std::size_t at)
    {
        if (mode_->kind != TextKind::kObject)
            return Err(at, ".descriptor belongs to object files");
        if (desc_ >= 0)
            return Err(at, "a second .descriptor");
        desc_ = pos_;
        open_ = pos_ + zeb::kVarSizes;
        return true;
    }

    // ---- fields and tables ----

    std::int64_t BaseOf(Base b) const
    {
        return b == Base::kFile ? 0 : b == Base::kImage ? mode_->space : desc_;
    }

    bool Statement()
    {
        std::size_t at = i_;
        std::string_view name = Ident();
        if (!Started(at))
            return false;
        for (const Struct& st : mode_->structs)
            for (const format::Field& f : st.fields)
                if (f.name == name)
                    return FieldValue(f, st.base);
        if (name == "var")
            return Var();
        Close();
        if (name == "dep")
            return Dep();
        if (name == "proc")
            return Proc();
        return Err(at, "unknown statement " + std::string(name));
    }

    bool InDescriptor(Base b, std::string_view name)
    {
        return b != Base::kDesc || desc_ >= 0 || Err(col_, std::string(name) + " belongs to the descriptor: .descriptor comes first");
    }

    bool FieldValue(const format::Field& f, Base base)
    {
        if (!InDescriptor(base, f.name) || !Place(BaseOf(base) + f.offset, [&] { return f.name; }))
            return false;
        Space();
        std::size_t at = i_;
        if (f.kind != format::Kind::kNumber)
            return Filled(f, at);
        Num n;
        if (PeekIdent() && line_.substr(i_, 4) == "auto" && (i_ + 4 == line_.size() || !(IsAlpha(line_[i_ + 4]) || IsDigit(line_[i_ + 4])))) {
            i_ += 4;
            if (f.name == mode_->sum)
                checksumAt_ = pos_;
            else if (f.name == mode_->varCount)
                n.bits = varsTotal_;
            else if (f.name == mode_->depCount)
                n.bits = depsTotal_;
            else
                return Err(at, std::string(f.name) + " takes a value, not auto");
        } else if (!Value(n)) {
            return false;
        }
        if (!Check(FitsUnsigned(n, f.width), at, [&] { return "value " + Text(n) + " does not fit the " + std::to_string(f.width) + "-byte field " + std::string(f.name); }))
            return false;
        Put(n.bits, f.width);
        return true;
    }

    // A text field takes a string, a field that is not read any bytes; the rest is zero.
    bool Filled(const format::Field& f, std::size_t at)
    {
        if (f.kind == format::Kind::kText && (i_ >= line_.size() || line_[i_] != '"'))
            return Err(at, "expected a string");
        std::uint64_t n = 0;
        if (!CountBytes(n))
            return false;
        if (n > f.width)
            return Err(at, std::string(f.name) + " holds at most " + std::to_string(f.width) + " bytes");
        Bytes([&](std::uint8_t b) { Emit(b); });
        Zeros(f.width - static_cast<std::uint32_t>(n));
        return true;
    }

    bool Var()
    {
        const std::uint32_t width = mode_->varSize.width;
        if (!InDescriptor(mode_->varBase, "var") || !Place(BaseOf(mode_->varBase) + mode_->varAt + std::int64_t{width} * vars_, [&] { return "var " + std::to_string(vars_); }))
            return false;
        Space();
        std::size_t at = i_;
        Num n;
        if (!Value(n) || !Check(FitsUnsigned(n, width), at, [&] { return "variable size " + Text(n) + " does not fit its " + std::to_string(width) + "-byte field"; }))
            return false;
        Put(n.bits, width);
        ++vars_;
        return true;
    }

    bool Dep()
    {
        Space();
        std::size_t at = i_;
        std::uint64_t n = 0;
        if (!CountBytes(n))
            return false;
        if (n > mode_->dep)
            return Err(at, "a dependency entry holds at most " + std::to_string(mode_->dep) + " bytes");
        Bytes([&](std::uint8_t b) { Emit(b); });
        Zeros(mode_->dep - static_cast<std::uint32_t>(n));
        ++deps_;
        return true;
    }

    bool Proc()
    {
        std::int64_t t = 0;
        std::size_t at = 0;
        std::int64_t from = Here() + mode_->entryFrom;
        if (!Offset(t, at))
            return false;
        std::uint64_t v = static_cast<std::uint64_t>(t) - static_cast<std::uint64_t>(from);
        if (mode_->kind == TextKind::kObject) {
            auto d = static_cast<std::int64_t>(v);
            if (!Check(d < 0, at, [&] { return "procedure-table entry " + std::to_string(d) + " is not negative: a procedure lies below its entry"; }) ||
                !Check(FitsSigned(d, mode_->entry.width), at, [&] { return "displacement " + std::to_string(d) + " does not fit its 16-bit field"; }))
                return false;
        }
        Put(v, mode_->entry.width);
        return true;
    }

    // ---- instructions ----

    bool Instruction()
    {
        Num n;
        std::size_t at = i_;
        if (!Started(at) || !Number(n))
            return false;
        Close();
        if (!FitsUnsigned(n, 1))
            return Err(at, "opcode " + Text(n) + " is not 0 to 255");
        auto op = static_cast<std::uint8_t>(n.bits);
        Form f = instr::kOps[op].form;
        bool image = mode_->kind == TextKind::kImage;
        if (!FormNamed(op, f))
            return false;
        std::int64_t q = Here();
        Emit(op);
        switch (f) {
        case Form::kPlain:
            return Operands(op, instr::kOps[op].in - 1u);
        case Form::kSubCode:
            return Escape(op);
        case Form::kData:
            return Data(at);
        case Form::kImmU16:
        case Form::kImmS32:
            return Imm(f, image);
        case Form::kJumpLast:
        case Form::kJumpNext:
            return Jump(f, q, image);
        case Form::kGainsZero:
            if (image)
                Emit(0);
            return true;
        case Form::kTable:
            return Table(q, image);
        case Form::kShortJump:
            return Short(op, q);
        }
        return true;
    }

    // The form's name after the opcode, when one follows: it must be the opcode's, or short
    // for the generators' 226 and 229 in an image.
    bool FormNamed(std::uint8_t op, Form& f)
    {
        if (!PeekIdent())
            return true;
        std::size_t at = i_;
        std::string_view name = Ident();
        bool isForm = false;
        for (Form g : {Form::kSubCode, Form::kData, Form::kImmU16, Form::kImmS32, Form::kJumpLast, Form::kGainsZero, Form::kTable, Form::kShortJump})
            isForm = isForm || name == instr::FormName(g);
        if (!isForm) {
            i_ = at;  // a label
            return true;
        }
        if (mode_->kind == TextKind::kImage && (op == instr::kSkip || op == instr::kBack) && name == instr::FormName(Form::kShortJump)) {
            f = Form::kShortJump;
            return true;
        }
        if (name == instr::FormName(f))
            return true;
        return Err(at, "opcode " + std::to_string(op) + (*instr::FormName(f) ? " has the form " + std::string(instr::FormName(f)) : " has no named form"));
    }

    bool Operands(std::uint8_t op, std::uint32_t want)
    {
        std::uint64_t n = 0;
        if (!AtEnd() && !CountBytes(n))
            return false;
        if (n != want)
            return Err(i_, "opcode " + std::to_string(op) + " takes " + std::to_string(want) + " operand byte" + (want == 1 ? "" : "s"));
        if (n != 0)
            Bytes([&](std::uint8_t b) { Emit(b); });
        return true;
    }

    bool Escape(std::uint8_t op)
    {
        Space();
        std::size_t at = i_;
        Num sub;
        if (!Number(sub))
            return false;
        if (!FitsUnsigned(sub, 1))
            return Err(at, "sub-code " + Text(sub) + " is not 0 to 255");
        Emit(static_cast<std::uint8_t>(sub.bits));
        std::uint32_t want = instr::QuadLen(static_cast<std::uint32_t>(sub.bits));
        std::uint64_t n = 0;
        if (Eat(',') && !CountBytes(n))
            return false;
        if (n != want)
            return Err(at, "opcode " + std::to_string(op) + " with sub-code " + Text(sub) + " takes " + std::to_string(want) + " more byte" + (want == 1 ? "" : "s"));
        if (n != 0)
            Bytes([&](std::uint8_t b) { Emit(b); });
        return true;
    }

    bool Data(std::size_t at)
    {
        std::uint64_t n = 0;
        if (!AtEnd() && !CountBytes(n))
            return false;
        if (n > 255)
            return Err(at, "inline data of " + std::to_string(n) + " bytes does not fit its count byte");
        Emit(static_cast<std::uint8_t>(n));
        if (n != 0)
            Bytes([&](std::uint8_t b) { Emit(b); });
        return true;
    }

    bool Imm(Form f, bool image)
    {
        Space();
        std::size_t at = i_;
        Num n;
        if (!Value(n))
            return false;
        std::uint32_t width = image ? 8 : f == Form::kImmU16 ? 2 : 4;
        bool fits = image || (f == Form::kImmU16 ? FitsUnsigned(n, width) : FitsRaw(n, width));
        if (!Check(fits, at, [&] { return "immediate " + Text(n) + " does not fit its " + std::to_string(8 * width) + "-bit field"; }))
            return false;
        Put(n.bits, width);
        return true;
    }

    // A displacement from from to the target at the cursor, in a field of width bytes;
    // signed unless ret, where it may not lie behind.
    bool Disp(std::int64_t from, std::uint32_t width, bool ret = false)
    {
        std::int64_t t = 0;
        std::size_t at = 0;
        if (!Offset(t, at))
            return false;
        std::uint64_t v = static_cast<std::uint64_t>(t) - static_cast<std::uint64_t>(from);
        if (width < 8) {
            auto d = static_cast<std::int64_t>(v);
            bool fits = ret ? d >= 0 && d < (std::int64_t{1} << (8 * width)) : FitsSigned(d, width);
            if (!Check(fits, at, [&] { return "displacement " + std::to_string(d) + " does not fit its " + std::to_string(8 * width) + "-bit field"; }))
                return false;
        }
        Put(v, width);
        return true;
    }

    bool Jump(Form f, std::int64_t q, bool image)
    {
        if (image)
            return Disp(q + instr::Disp64From(f), 8);
        return Disp(instr::DispFrom16(q), 2);
    }

    bool Short(std::uint8_t op, std::int64_t q)
    {
        std::int64_t t = 0;
        std::size_t at = 0;
        if (!Offset(t, at))
            return false;
        std::int64_t end = q + instr::kShortJumpLen;
        std::int64_t d = op == instr::kSkip ? t - end : end - t;
        if (!Check(d >= 0 && d <= 255, at, [&] { return "short jump distance " + std::to_string(d) + " is not 0 to 255"; }))
            return false;
        Emit(static_cast<std::uint8_t>(d));
        return true;
    }

    // Counts the targets after the cursor, which stays.
    bool CountTargets(std::uint64_t& n)
    {
        std::size_t at = i_;
        n = 0;
        do {
            std::int64_t t;
            std::size_t v;
            if (!Offset(t, v))
                return false;
            ++n;
        } while (Eat(','));
        i_ = at;
        return true;
    }

    bool Table(std::int64_t q, bool image)
    {
        Space();
        std::size_t at = i_;
        Num low;
        if (!Value(low) || !Check(FitsUnsigned(low, image ? 8 : 2), at, [&] { return "low bound " + Text(low) + " does not fit its field"; }))
            return false;
        if (!Eat(','))
            return Err(i_, "expected ',' and the default target");
        std::size_t dflt = i_;
        std::uint64_t n = 0;
        if (!CountTargets(n))
            return false;
        std::uint64_t cells = n - 1;
        std::uint64_t most = image ? zeq::kMaxImage / instr::Tab64::kCell : instr::Tab16::kMaxCells;
        if (cells == 0 || cells > most)
            return Err(col_, "a jump table has 1 to " + std::to_string(most) + " cells, not " + std::to_string(cells));
        i_ = dflt;
        if (image) {
            if (!Check(low.bits + (cells - 1) >= low.bits, at, [&] { return "the high bound overflows 64 bits"; }))
                return false;
            Put(low.bits, 8);
            Put(low.bits + cells - 1, 8);
            if (!Disp(static_cast<std::int64_t>(instr::DefaultFrom64(static_cast<std::uint64_t>(q), cells)), 8))
                return false;
        } else {
            Put(low.bits, 2);
            Put(cells - 1, 2);
            if (!Disp(instr::DefaultFrom16(q), 2, true))
                return false;
        }
        for (std::uint64_t j = 0; j < cells; ++j) {
            Eat(',');
            bool ok = image ? Disp(static_cast<std::int64_t>(instr::CellFrom64(static_cast<std::uint64_t>(q), j)), 8)
                            : Disp(instr::CellFrom16(q, j), 2);
            if (!ok)
                return false;
        }
        return true;
    }

    State& s_;
    Assembly& r_;
    std::string_view text_;
    const Mode* mode_ = nullptr;
    int pass_ = 1;
    std::uint32_t pos_ = 0;                  // file offset of the next byte
    std::uint32_t vars_ = 0, deps_ = 0;      // var and dep statements so far
    std::uint32_t varsTotal_ = 0, depsTotal_ = 0;  // in the whole text, for auto
    std::int64_t desc_ = -1;                 // file offset of the descriptor
    std::int64_t open_ = -1;                 // where the descriptor ends while its fields are written
    std::uint32_t checksumAt_ = 0;           // file offset of an auto checksum; 0 for none
    bool tooLarge_ = false;
    bool unstarted_ = false;                 // a statement came before the first
    std::uint32_t lineNo_ = 0;
    std::string_view line_;
    std::size_t i_ = 0, col_ = 0;            // the cursor, and where the statement began
    bool failed_ = false;                    // the line has its error
};

}  // namespace

}  // namespace yavu::text

namespace yavu {

Assembler::Assembler() : s_(new text::State()) {}

Assembler::~Assembler() = default;

void Assembler::Free::operator()(text::State* s) const noexcept
{
    delete s;
}

Assembly Assembler::Assemble(std::string_view text)
{
    Assembly r;
    text::Run(*s_, r, text).Go();
    return r;
}

Assembly Assemble(std::string_view text)
{
    thread_local Assembler a;
    return a.Assemble(text);
}

}  // namespace yavu

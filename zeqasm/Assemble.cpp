// The assembler: the parser makes the statement list (Parse.cpp), the layout gives every
// statement its file offset and every label its value, the encoder writes the bytes and
// judges each value, and a file that assembled is read as hoister or the VM would read it.
// The text is read once; every stage reports all it finds, in text order.
#include <algorithm>
#include <array>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "Program.hpp"
#include "Translate.hpp"

namespace yavu::text {

struct State : Program {
    std::vector<std::uint8_t> bytes;   // an instruction's operand bytes, for the encoder
    std::vector<std::uint64_t> cells;  // a jump table's cell targets
    Translator translator;  // reads an assembled object file as hoister does
};

namespace {

using instr::Form;

// A number's two's-complement bits, and whether it is below zero.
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

std::string Hex(std::int64_t v)
{
    char s[32];
    std::snprintf(s, sizeof s, v < 0 ? "-0x%" PRIx64 : "0x%" PRIx64, v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v));
    return s;
}

std::string UHex(std::uint64_t v)
{
    char s[32];
    std::snprintf(s, sizeof s, "0x%" PRIx64, v);
    return s;
}

// The values a field of width bytes takes, in the base the value was written in.
std::string Range(bool sign, bool raw, std::uint32_t width, bool hex)
{
    std::uint32_t bits = std::min<std::uint32_t>(8 * width, 64);
    std::int64_t lo = !(sign || raw) ? 0 : bits == 64 ? INT64_MIN : -(std::int64_t{1} << (bits - 1));
    std::uint64_t hi = sign ? (std::uint64_t{1} << (bits - 1)) - 1 : bits == 64 ? ~0ull : (std::uint64_t{1} << bits) - 1;
    if (hex)
        return "(" + Hex(lo) + " to " + UHex(hi) + ")";
    return "(" + std::to_string(lo) + " to " + std::to_string(hi) + ")";
}

std::string Bits(std::uint32_t width)
{
    return std::to_string(8 * width) + "-bit field";
}

// One run of the assembler over a text.
class Run {
public:
    Run(State& s, Assembly& r) : s_(s), r_(r) {}

    void Go(std::string_view text)
    {
        if (text.size() > kMaxText) {
            s_.Reset(r_.errors, {});
            s_.Err(1, 0, "the text is longer than 4 GiB, more than the text form reads");
            return;
        }
        s_.Reset(r_.errors, text);
        static constexpr char kMark[] = "\xEF\xBB\xBF";
        if (text.substr(0, 3) == kMark) {
            s_.Err(1, 0, "the text starts with a byte-order mark, which is no part of the text form");
            text.remove_prefix(3);
        }
        s_.text = text;
        bool parsed = Parse(s_);
        if (s_.mode)
            r_.kind = s_.mode->kind;
        if (parsed) {
            mode_ = s_.mode;
            Resolve();
            Layout();
            Encode();
        }
        s_.SortErrors();
        if (!r_.errors.empty()) {
            r_.bytes = {};
            return;
        }
        std::uint8_t* out = r_.bytes.data();
        if (checksum_)
            format::Put(out + zeq::kFileHeader, zeq::kChecksum, zeq::Checksum(out, s_.end - zeq::kFileHeader));
        Check();
    }

private:
    // ---- labels ----

    void Resolve()
    {
        for (Stmt& s : s_.stmts) {
            for (std::uint32_t j = 0; j < s.nv && !s.failed; ++j) {
                Value& v = s_.vals[s.v0 + j];
                if (v.kind != Val::kLabel)
                    continue;
                if (const Label* l = s_.Find(s_.Chars(s, v)))
                    v.label = s_.Index(l);
                else
                    s_.Err(s, v.col, "label " + std::string(s_.Chars(s, v)) + " is not defined");
            }
        }
    }

    // ---- layout ----

    std::int64_t Here() const { return std::int64_t{pos_} - mode_->space; }

    void Layout()
    {
        std::uint32_t next = 0;  // the first label not yet placed
        for (std::uint32_t i = 0; i < s_.stmts.size(); ++i) {
            next = Define(next, i);
            Stmt& s = s_.stmts[i];
            cur_ = &s;
            s.known = known_;
            s.at = pos_;
            if (over_) {
                s.failed = true;
                continue;
            }
            if (s.failed && !s.sized) {
                known_ = false;
                continue;
            }
            Lay(s, i);
        }
        Define(next, static_cast<std::uint32_t>(s_.stmts.size()));
        Close();
        s_.end = pos_;
    }

    // Gives each label from number next on that lies where statement i begins its value,
    // ending the descriptor as a statement would; returns the first label past them.
    std::uint32_t Define(std::uint32_t next, std::uint32_t i)
    {
        for (; next < s_.nLabels && s_.labels[next].stmt == i; ++next) {
            Label& l = s_.labels[next];
            mark_.line = l.line;  // what the label closes is reported at it
            mark_.col = l.col;
            cur_ = &mark_;
            Close();
            l.value = Here();
            l.known = known_;
        }
        return next;
    }

    void Lay(Stmt& s, std::uint32_t i)
    {
        switch (s.kind) {
        case St::kBytes:
        case St::kWords:
            Close();
            Emit(s, s_.Length(s));
            return;
        case St::kOrg:
            Close();
            Org(s, i);
            return;
        case St::kAlign:
            Close();
            Align(s, i);
            return;
        case St::kDescriptor:
            Close();
            s_.desc = pos_;
            descKnown_ = known_;
            open_ = pos_ + zeb::kVarSizes;
            s.at = pos_;
            return;
        case St::kField:
            if (const format::Field& f = s_.FieldOf(s); InDescriptor(s, s.base, f.name) && Place(s, s.base, BaseOf(s.base) + f.offset, [&] { return std::string(f.name); }))
                Emit(s, s_.Length(s));
            return;
        case St::kVar: {
            const std::uint32_t width = mode_->varSize.width;
            std::int64_t at = BaseOf(mode_->varBase) + mode_->varAt + std::int64_t{width} * s.index;
            if (InDescriptor(s, mode_->varBase, "var") && Place(s, mode_->varBase, at, [&] { return "var " + std::to_string(s.index); }))
                Emit(s, s_.Length(s));
            return;
        }
        case St::kDep:
            Close();
            if (s.index == 0)
                s_.depsAt = pos_;
            Emit(s, s_.Length(s));
            return;
        case St::kProc:
        case St::kInsn:
            Close();
            Emit(s, s_.Length(s));
            return;
        }
    }

    bool TooLarge(Stmt& s)
    {
        s_.Err(s, s.col, "the file would be larger than " + std::to_string(kMaxTextFile) + " bytes");
        over_ = true;
        known_ = false;
        return false;
    }

    void Emit(Stmt& s, std::uint64_t n)
    {
        s.at = pos_;
        if (n > kMaxTextFile - pos_) {
            TooLarge(s);
            return;
        }
        s.size = static_cast<std::uint32_t>(n);
        pos_ += s.size;
    }

    // Zeros up to file offset at.
    bool Pad(Stmt& s, std::int64_t at)
    {
        if (at > std::int64_t{kMaxTextFile})
            return TooLarge(s);
        if (at > pos_)
            pos_ = static_cast<std::uint32_t>(at);
        return true;
    }

    // Pads up to the fixed place at of what, which must not lie behind the text. The place
    // is known wherever its base is, even when a line before it could not be laid out.
    template <typename What>
    bool Place(Stmt& s, Base base, std::int64_t at, What what)
    {
        if (at < pos_) {
            s_.Err(s, s.col, what() + " belongs at " + Hex(at - mode_->space) + ", behind the current position " + Hex(Here()) +
                              ": write it before the statement that fills " + Hex(at - mode_->space));
            return false;
        }
        if (!Pad(s, at))
            return false;
        known_ = base != Base::kDesc || descKnown_;
        s.known = known_;
        return true;
    }

    // The descriptor is whole: what follows its fields, other than the variable sizes,
    // begins after it.
    void Close()
    {
        if (open_ >= 0 && !over_)
            Pad(*cur_, open_);
        open_ = -1;
    }

    std::int64_t BaseOf(Base b) const
    {
        return b == Base::kFile ? 0 : b == Base::kImage ? mode_->space : s_.desc;
    }

    bool InDescriptor(Stmt& s, Base b, std::string_view name)
    {
        if (b != Base::kDesc || s_.desc >= 0)
            return true;
        s_.Err(s, s.col, std::string(name) + " belongs to the descriptor: .descriptor comes first");
        return false;
    }

    // The value of .org or .align, which decides where what follows lies: a number, or a
    // label defined above it. False when it is wrong or not known.
    bool LayoutValue(Stmt& s, std::uint32_t i, Num& n)
    {
        const Value& v = s_.vals[s.v0];
        if (v.kind == Val::kNumber) {
            n = {v.bits, v.neg};
            return true;
        }
        if (s.failed) {  // its label is not defined: where it leads is not known
            known_ = false;
            return false;
        }
        const Label& l = s_.labels[v.label];
        if (l.stmt > i) {
            s_.Err(s, v.col, std::string(s_.Name(s)) + " takes a number or a label defined above it, and " + std::string(s_.Chars(s, v)) + " is defined below");
            return false;
        }
        if (!l.known) {
            known_ = false;
            return false;
        }
        n = FromInt(l.value);
        return true;
    }

    void Org(Stmt& s, std::uint32_t i)
    {
        Num n;
        if (!LayoutValue(s, i, n))
            return;
        const Value& v = s_.vals[s.v0];
        std::int64_t lo = -std::int64_t{mode_->space}, hi = kMaxTextFile - mode_->space;
        auto off = static_cast<std::int64_t>(n.bits);
        if ((!n.neg && n.bits > std::uint64_t(hi)) || off < lo || off > hi) {
            s_.Err(s, v.col, ".org needs an offset from " + Hex(lo) + " to " + Hex(hi));
            return;
        }
        if (Place(s, Base::kFile, off + mode_->space, [&] { return ".org " + std::string(s_.Chars(s, v)); }))
            s.size = 0;
    }

    void Align(Stmt& s, std::uint32_t i)
    {
        Num n;
        if (!LayoutValue(s, i, n))
            return;
        if (n.neg || n.bits == 0 || n.bits > kMaxTextFile) {
            s_.Err(s, s_.vals[s.v0].col, ".align needs a size from 1 to " + std::to_string(kMaxTextFile));
            return;
        }
        auto a = static_cast<std::int64_t>(n.bits);
        std::int64_t rest = ((Here() % a) + a) % a;
        Pad(s, pos_ + (rest == 0 ? 0 : a - rest));
    }

    // ---- encoding ----

    // Writes the file in the result's bytes, which hold nothing else: its one copy.
    void Encode()
    {
        r_.bytes.assign(s_.end, 0);
        for (Stmt& s : s_.stmts) {
            if (s.failed || s.cut)
                continue;
            cur_ = &s;
            at_ = r_.bytes.data() + s.at;
            Write(s);
        }
    }

    const Value& V(const Stmt& s, std::uint32_t j) const { return s_.vals[s.v0 + j]; }

    // Whether a check of v can be trusted: the layout up to its label is known, and for a
    // distance from the statement (Near) also the layout up to the statement.
    bool Known(const Value& v) const
    {
        return v.kind != Val::kLabel || s_.labels[v.label].known;
    }

    bool Near(const Stmt& s, const Value& v) const
    {
        return s.known && Known(v);
    }

    Num Of(const Value& v) const
    {
        if (v.kind == Val::kLabel)
            return FromInt(s_.labels[v.label].value);
        return {v.bits, v.neg};
    }

    // A value as written: a number in its own base, a label with the value it has.
    std::string Shown(const Stmt& s, const Value& v) const
    {
        std::string chars(s_.Chars(s, v));
        if (v.kind != Val::kLabel)
            return chars;
        return chars + " (" + std::to_string(s_.labels[v.label].value) + ")";
    }

    bool Fail(Stmt& s, std::uint32_t col, std::string message)
    {
        s_.Err(s, col, std::move(message));
        return false;
    }

    // Writes n's low width bytes and moves on.
    void Put(std::uint64_t n, std::uint32_t width)
    {
        for (std::uint32_t k = 0; k < width; ++k)
            *at_++ = static_cast<std::uint8_t>(n >> (8 * k));
    }

    void Write(Stmt& s)
    {
        switch (s.kind) {
        case St::kBytes:
        case St::kDep:
            Bytes(s, 0);
            return;
        case St::kWords:
            for (std::uint32_t j = 0; j < s.nv; ++j) {
                const Value& v = V(s, j);
                Num n = Of(v);
                if (Known(v) && !FitsRaw(n, s.width)) {
                    Fail(s, v.col, "value " + Shown(s, v) + " does not fit " + std::string(s_.Name(s)) + " " + Range(false, true, s.width, v.hex));
                    return;
                }
                Put(n.bits, s.width);
            }
            return;
        case St::kField:
            Field(s);
            return;
        case St::kVar: {
            const Value& v = V(s, 0);
            std::uint32_t width = mode_->varSize.width;
            if (Known(v) && !FitsUnsigned(Of(v), width))
                Fail(s, v.col, "variable size " + Shown(s, v) + " does not fit its " + std::to_string(width) + "-byte field " + Range(false, false, width, v.hex));
            Put(Of(v).bits, width);
            return;
        }
        case St::kProc:
            Proc(s);
            return;
        case St::kInsn:
            Insn(s);
            return;
        default:
            return;
        }
    }

    // The byte values and strings from value j on.
    void Bytes(Stmt& s, std::uint32_t j)
    {
        for (; j < s.nv; ++j) {
            const Value& v = V(s, j);
            if (v.kind == Val::kString) {
                std::memcpy(at_, s_.pool.data() + v.from, v.n);
                at_ += v.n;
                continue;
            }
            Num n = Of(v);
            if (Known(v) && !FitsRaw(n, 1)) {
                Fail(s, v.col, "byte value " + Shown(s, v) + " out of range " + Range(false, true, 1, v.hex));
                return;
            }
            *at_++ = static_cast<std::uint8_t>(n.bits);
        }
    }

    void Field(Stmt& s)
    {
        const format::Field& f = s_.FieldOf(s);
        if (f.kind != format::Kind::kNumber) {
            Bytes(s, 0);
            return;
        }
        const Value& v = V(s, 0);
        Num n = Of(v);
        if (v.kind == Val::kAuto && !Auto(s, f, n))
            return;
        if (Known(v) && !FitsUnsigned(n, f.width)) {
            std::string shown = v.kind == Val::kAuto ? "auto (" + std::to_string(n.bits) + ")" : Shown(s, v);
            Fail(s, v.col, "value " + shown + " does not fit the " + std::to_string(f.width) + "-byte field " + std::string(f.name) + " " + Range(false, false, f.width, v.hex));
            return;
        }
        Put(n.bits, f.width);
    }

    // What auto stands for in field f.
    bool Auto(Stmt& s, const format::Field& f, Num& n)
    {
        if (f.name == mode_->sum)
            checksum_ = true;
        else if (f.name == mode_->varCount)
            n.bits = s_.vars;
        else if (f.name == mode_->depCount)
            n.bits = s_.deps;
        else if (f.name == zeb::kMs.name && s_.desc < 0)
            return Fail(s, V(s, 0).col, "ms auto needs a .descriptor");
        else if (f.name == zeb::kMs.name)
            n.bits = static_cast<std::uint64_t>(s_.desc - mode_->space);
        else  // cs: the blob ends where the dependency table begins, or with the file
            n.bits = (s_.deps > 0 ? s_.depsAt : s_.end) - mode_->space;
        return true;
    }

    // An offset in the text's own space, as a signed 64-bit number; an image's offsets wrap
    // around as its 64-bit displacements do.
    bool Offset(Stmt& s, const Value& v, std::int64_t& t)
    {
        if (!IsOffset(v))
            return Fail(s, v.col, kNoOffset);
        t = static_cast<std::int64_t>(Of(v).bits);
        return true;
    }

    static constexpr const char* kNoOffset = "offset out of range";

    bool IsOffset(const Value& v) const
    {
        Num n = Of(v);
        return mode_->kind != TextKind::kObject || n.neg || n.bits <= std::uint64_t(INT64_MAX);
    }

    void Proc(Stmt& s)
    {
        const Value& v = V(s, 0);
        std::int64_t t = 0;
        if (!Offset(s, v, t))
            return;
        std::int64_t from = static_cast<std::int64_t>(s.at) - mode_->space + mode_->entryFrom;
        std::uint64_t d = static_cast<std::uint64_t>(t) - static_cast<std::uint64_t>(from);
        const std::uint32_t width = mode_->entry.width;
        if (mode_->kind == TextKind::kObject && Near(s, v)) {
            auto sd = static_cast<std::int64_t>(d);
            if (sd >= 0) {
                Fail(s, v.col, "procedure-table entry " + std::to_string(sd) +
                                   " is not negative, and such a word ends the table: a procedure lies below its entry, so place it in front of the table");
                return;
            }
            if (!zeb::EntryFits(sd)) {
                Fail(s, v.col, "procedure-table entry " + std::to_string(sd) + " does not fit its " + Bits(width) + " " + Range(true, false, width, false));
                return;
            }
        }
        Put(d, width);
    }

    // ---- instructions ----

    // The operand rows of the statement's instruction in the text's format.
    std::span<const instr::Operand> Rows(const Stmt& s) const
    {
        if (mode_->kind == TextKind::kImage)
            return instr::Operands64(s.op, s.form);
        return instr::Operands16(s.form);
    }

    // The bytes of the byte list from value j on, judged and gathered for the encoder.
    bool Gather(Stmt& s, std::uint32_t j)
    {
        s_.bytes.clear();
        for (; j < s.nv; ++j) {
            const Value& v = V(s, j);
            if (v.kind == Val::kString) {
                s_.bytes.insert(s_.bytes.end(), s_.pool.data() + v.from, s_.pool.data() + v.from + v.n);
                continue;
            }
            Num n = Of(v);
            if (Known(v) && !FitsRaw(n, 1))
                return Fail(s, v.col, "byte value " + Shown(s, v) + " out of range " + Range(false, true, 1, v.hex));
            s_.bytes.push_back(static_cast<std::uint8_t>(n.bits));
        }
        return true;
    }

    // Says why the target v of displacement row o (its cell j) of the instruction at offset
    // q does not fit the row: its width, its sign and where it counts from.
    void Misaimed(Stmt& s, const Value& v, const instr::Operand& o, std::uint64_t q, std::uint64_t j)
    {
        std::uint64_t d = Of(v).bits - instr::Base(o, q, s.size, j);
        auto sd = static_cast<std::int64_t>(d);
        if (o.width == 1) {  // the generators' short jump: a distance forward, or back for 229
            Fail(s, v.col, "short jump distance " + std::to_string(static_cast<std::int64_t>(o.sign == instr::Sign::kBackward ? 0 - d : d)) + " is not 0 to " +
                               std::to_string((1u << 8 * o.width) - 1));
            return;
        }
        if (o.role == instr::Role::kDefault && o.sign != instr::Sign::kSigned && sd < 0) {
            const auto from = static_cast<std::int64_t>(instr::Base(o, q, s.size));
            Fail(s, v.col, "a jump table's default counts forward from the table's start + " + std::to_string(instr::Base(o, 0, s.size)) + ", " +
                               Hex(from) + "; this one lies " + std::to_string(0 - d) + " bytes before it: place the default at or after " +
                               Hex(from) + ", or jump back from a 207 there");
            return;
        }
        bool sign = o.sign == instr::Sign::kSigned;
        Fail(s, v.col, std::string(o.role == instr::Role::kDefault && !sign ? "the default's distance " : "displacement ") + std::to_string(sd) +
                           " does not fit its " + Bits(o.width) + " " + Range(sign, false, o.width, false));
    }

    // Says why value v does not fit operand row o, as the encoder found.
    void Misfit(Stmt& s, const Value& v, const instr::Operand& o, std::uint64_t q, std::uint64_t j)
    {
        using instr::Role;
        switch (o.role) {
        case Role::kImmediate:
            Fail(s, v.col, "immediate " + Shown(s, v) + " does not fit its " + Bits(o.width) + " " + Range(false, o.sign == instr::Sign::kSigned, o.width, v.hex));
            return;
        case Role::kLow:
            Fail(s, v.col, "low bound " + Shown(s, v) + " does not fit its " + Bits(o.width) + " " + Range(false, false, o.width, v.hex));
            return;
        case Role::kHigh:
            Fail(s, v.col, "the high bound overflows " + std::to_string(8 * o.width) + " bits: for " + std::to_string(s.bytes) +
                               " cells the low bound is at most " + UHex(0 - std::uint64_t{s.bytes}));
            return;
        default:
            Misaimed(s, v, o, q, j);
            return;
        }
    }

    // Writes the instruction: each operand row takes its values from the statement in the
    // order the rows lie, and the encoder judges each against its row. A value whose layout
    // is not known (a line above failed) is not judged, nor a target that is no offset: the
    // encoder gets one that fits, and the first wrong value in text order is reported.
    void Insn(Stmt& s)
    {
        using instr::Role;
        const std::span<const instr::Operand> rows = Rows(s);
        const auto q = static_cast<std::uint64_t>(static_cast<std::int64_t>(s.at) - mode_->space);
        instr::Values x;
        std::array<std::uint32_t, instr::kRoles> first{};  // each row's first value
        std::uint32_t j = 0, noOffset = s.nv;  // the first target that is no offset
        s_.cells.clear();
        // A target as the encoder takes it, or one at distance 0 from row o's cell k.
        auto target = [&](const instr::Operand& o, std::uint64_t k) {
            const Value& v = V(s, j++);
            if (!IsOffset(v))
                noOffset = std::min(noOffset, j - 1);
            if (!Near(s, v) || !IsOffset(v))
                return instr::Base(o, q, s.size, k);
            return Of(v).bits;
        };
        for (const instr::Operand& o : rows) {
            first[static_cast<std::size_t>(o.role)] = j;
            switch (o.role) {
            case Role::kSubCode:
                x.sub = static_cast<std::uint8_t>(V(s, j++).bits);
                break;
            case Role::kBytes:
            case Role::kData:
                if (!Gather(s, j))
                    return;
                j = s.nv;
                break;
            case Role::kImmediate:
            case Role::kLow: {
                const Value& v = V(s, j++);
                Num n = Of(v);
                // The encoder sees bits: an unsigned bound of 64 bits takes no value below 0.
                if (o.role == Role::kLow && Known(v) && n.neg) {
                    Misfit(s, v, o, q, 0);
                    return;
                }
                (o.role == Role::kLow ? x.low : x.imm) = Known(v) ? n.bits : 0;
                break;
            }
            case Role::kDisplacement:
                x.target = target(o, 0);
                break;
            case Role::kDefault:
                x.dflt = target(o, 0);
                break;
            case Role::kCell:
                for (std::uint64_t k = 0; j < s.nv; ++k)
                    s_.cells.push_back(target(o, k));
                break;
            case Role::kCount:
            case Role::kHigh:
            case Role::kZero:
                break;
            }
        }
        first[static_cast<std::size_t>(Role::kHigh)] = first[static_cast<std::size_t>(Role::kLow)];  // the bound it adds to
        x.bytes = s_.bytes;
        x.cells = s_.cells;
        std::span<std::uint8_t> to(r_.bytes.data() + s.at, s.size);
        const bool image = mode_->kind == TextKind::kImage;
        const instr::Encoded e = image ? instr::Encode64(to, q, s.op, x, s.form == Form::kShortJump) : instr::Encode16(to, q, s.op, x);
        // The layout gave the statement its length and the parser its shape: only a value
        // can be out of range.
        const bool misfit = e.fault == instr::Fault::kRange;
        std::uint32_t k = misfit ? first[static_cast<std::size_t>(e.role)] + static_cast<std::uint32_t>(e.cell) : s.nv;
        if (noOffset < k)
            Fail(s, V(s, noOffset).col, kNoOffset);
        else if (misfit)
            Misfit(s, V(s, k), instr::Find(rows, e.role), q, e.cell);
    }

    // ---- what readers would say of the file ----

    // The statement whose bytes hold file offset at, if any.
    const Stmt* Holder(std::uint32_t at) const
    {
        for (const Stmt& s : s_.stmts)
            if (s.size > 0 && s.at <= at && at - s.at < s.size)
                return &s;
        return nullptr;
    }

    // A warning at statement s; at the first statement when there is none.
    void Warn(const Stmt* s, std::string message)
    {
        r_.warnings.push_back({s ? s->line : s_.first, s ? s->col + 1 : 1, std::move(message)});
    }

    void Check()
    {
        const std::uint8_t* file = r_.bytes.data();
        const std::uint32_t n = s_.end;
        if (mode_->kind == TextKind::kObject) {
            Result t = s_.translator.Translate(r_.bytes);
            if (t)
                return;
            // At the statement that wrote the field most likely wrong; one never written is
            // said to be so, at the first statement.
            Refusal why = Explain(t, s_.translator.Found(), r_.bytes);
            const Stmt* holder = why.field.empty() ? nullptr : Holder(why.at);
            Warn(holder, std::string("hoister refuses this object file: \"") + t.message() + "\": " +
                             (why.field.empty() || holder ? "" : std::string(why.field) + " is not set; ") + why.text);
            return;
        }
        const format::Field& m = zeq::kMagicField;
        if (n >= m.end() && std::memcmp(file + m.offset, zeq::kMagic, m.width) == 0)
            return;
        std::string want(zeq::kMagic, m.width), got;
        for (std::uint32_t k = 0; k < m.width && m.offset + k < n; ++k) {
            std::uint8_t c = file[m.offset + k];
            char h[8];
            std::snprintf(h, sizeof h, format::Printable(c) && c != '"' && c != '\\' ? "%c" : "\\x%02x", c);
            got += h;
        }
        Warn(Holder(m.offset), (n < m.end() ? "the file ends before its magic \"" + want + "\"" : "the magic is \"" + got + "\", not \"" + want + "\"") +
                                   ": the VM does not load this file");
    }

    State& s_;
    Assembly& r_;
    const Mode* mode_ = nullptr;
    Stmt* cur_ = nullptr;             // the statement being laid out or written
    Stmt mark_;                       // a label's line and column, when it is laid out
    std::uint8_t* at_ = nullptr;      // where the encoder writes
    std::uint32_t pos_ = 0;           // file offset of the next byte
    std::int64_t open_ = -1;          // where the descriptor ends while its fields are written
    bool known_ = true;               // every statement so far has its place
    bool descKnown_ = true;
    bool over_ = false;               // the file grew past the largest a format allows
    bool checksum_ = false;           // checksum auto: stamped over the finished file
};

}  // namespace

}  // namespace yavu::text

namespace yavu {

Assembler::Assembler() : s_(new text::State())
{
    s_->bytes.reserve(256);
    s_->cells.reserve(std::max(text::MostCells(TextKind::kObject), text::MostCells(TextKind::kImage)));
}

Assembler::~Assembler() = default;

void Assembler::Free::operator()(text::State* s) const noexcept
{
    delete s;
}

Assembly Assembler::Assemble(std::string_view text)
{
    Assembly r;
    text::Run(*s_, r).Go(text);
    return r;
}

Assembly Assemble(std::string_view text)
{
    thread_local Assembler a;
    return a.Assemble(text);
}

}  // namespace yavu

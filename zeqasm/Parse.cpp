// The parser: each line's tokens become label definitions and at most one statement, with
// the values it names. What a value must be (its range, a label's offset) is judged later,
// once the layout has given every label its value; here only what the text says.
#include <algorithm>
#include <array>
#include <span>
#include <utility>

#include "Program.hpp"

namespace yavu::text {

using instr::Form;

// 32-bit FNV-1a: each byte is XORed in before the multiplication, and unsigned arithmetic wraps
// modulo 2^32. The cast to an unsigned byte keeps a character above 127 from being sign-extended
// where char is signed. Find and Define both mask this value with kSlots - 1, so a change here
// moves both alike.
std::uint32_t Hash(std::string_view name)
{
    std::uint32_t h = 2166136261u;
    for (char c : name)
        h = (h ^ static_cast<std::uint8_t>(c)) * 16777619u;
    return h;
}

std::string_view Program::Name(const Stmt& s) const
{
    std::size_t at = std::size_t{s.lineAt} + s.col, past = at + 1;
    while (past < text.size() && (IsAlpha(text[past]) || IsDigit(text[past])))
        ++past;
    return text.substr(at, past - at);
}

std::uint64_t Program::Length(const Stmt& s) const
{
    switch (s.kind) {
    case St::kBytes: return s.bytes;
    case St::kWords: return std::uint64_t{s.width} * s.bytes;
    case St::kField: return FieldOf(s).width;
    case St::kVar: return mode->varSize.width;
    case St::kDep: return mode->dep;
    case St::kProc: return mode->entry.width;
    case St::kInsn: break;
    default: return 0;
    }
    bool image = mode->kind == TextKind::kImage;
    switch (s.form) {
    case Form::kSubCode:
    case Form::kData:
        return instr::OperandLen(s.form, s.bytes);
    case Form::kTable:
        return image ? instr::JumpTabLen64(s.bytes) : instr::JumpTabLen16(s.bytes - 1);
    default:
        return instr::FixedLen(s.op, s.form, image);
    }
}

void Program::Reset(std::vector<Located>& into, std::string_view next)
{
    // A bound on each row from the text's lines and colons: every label is defined by a
    // name and a colon, every statement has a line of its own; every value is a token, and
    // all but .org's and .align's (one a statement) take a byte of the file or more.
    std::size_t lines = 1, colons = 0;
    for (std::size_t at = 0; at < next.size();) {  // in runs that byte-wide counts vectorise
        std::size_t run = std::min<std::size_t>(next.size() - at, 255);
        std::uint8_t nl = 0, co = 0;
        for (std::size_t k = 0; k < run; ++k) {
            nl = static_cast<std::uint8_t>(nl + (next[at + k] == '\n'));
            co = static_cast<std::uint8_t>(co + (next[at + k] == ':'));
        }
        lines += nl;
        colons += co;
        at += run;
    }
    std::size_t nLab = std::min<std::size_t>(colons, kMaxLabels);
    std::size_t nStmt = std::min<std::size_t>(lines, kMaxStmts);
    std::size_t nVal = std::min<std::size_t>(next.size(), kMaxTextFile + nStmt);
    std::size_t nPool = std::min<std::size_t>(next.size(), kMaxTextFile);
    std::size_t words = lines / 64 + 1;
    std::uint32_t nSlots = 1;  // at least twice the labels: at most half full
    while (nSlots < 2 * nLab)
        nSlots *= 2;
    arena.Start(Arena::Bytes<Stmt>(nStmt) + Arena::Bytes<Value>(nVal) + Arena::Bytes<std::uint8_t>(nPool) +
                Arena::Bytes<std::uint64_t>(words) + Arena::Bytes<Label>(nLab) + Arena::Bytes<std::uint32_t>(nSlots));
    arena.Carve(stmts, nStmt);
    arena.Carve(vals, nVal);
    arena.Carve(pool, nPool);
    arena.Carve(erred, words);
    std::fill_n(erred.Grow(words), words, 0);
    arena.Carve(labelRow, nLab);
    labels = labelRow.Grow(nLab);
    arena.Carve(slotRow, nSlots);
    slots = slotRow.Grow(nSlots);
    std::fill_n(slots, nSlots, 0);
    mask = nSlots - 1;
    nLabels = 0;
    nErrors = 0;
    mode = nullptr;
    first = 0;
    vars = deps = 0;
    desc = -1;
    depsAt = 0;
    end = 0;
    errors = &into;
}

const format::Field& Program::FieldOf(const Stmt& s) const
{
    const Struct* st = mode->structs.data();
    while (st->base != s.base)
        ++st;
    return st->fields[s.fieldAt];
}

const Label* Program::Find(std::string_view name) const
{
    for (std::uint32_t h = Hash(name) & mask;; h = (h + 1) & mask) {
        if (slots[h] == 0)
            return nullptr;
        const Label& l = labels[slots[h] - 1];
        if (Name(l) == name)
            return &l;
    }
}

namespace {

// The forms the text names, in the order of their rows.
constexpr auto kNamedForms = [] {
    std::array<Form, std::size(instr::kForms)> t{};
    std::size_t n = 0;
    for (Form f : instr::kForms)
        if (instr::Info(f).named)
            t[n++] = f;
    return std::pair{t, n};
}();

std::span<const Form> NamedForms()
{
    return std::span(kNamedForms.first).first(kNamedForms.second);
}

bool IsFormName(std::string_view name)
{
    std::span<const Form> forms = NamedForms();
    return std::any_of(forms.begin(), forms.end(), [&](Form f) { return name == instr::FormName(f); });
}

// Edit distance, for the nearest form name to a word that is none.
std::size_t Distance(std::string_view a, std::string_view b)
{
    // One row of the edit table, kept in place, so b may have at most 15 characters. A longer b
    // returns its own length, 16 or more, which UnknownForm's limit of 3 rejects.
    std::size_t row[16];
    if (b.size() >= std::size(row))
        return b.size();
    for (std::size_t j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        // diag holds the value up and to the left, which writing row[j] would otherwise destroy.
        // For "ab" against "ba" the row goes from 0 1 2 to 1 1 1 and then to 2 1 2, so the
        // distance is 2.
        std::size_t diag = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            std::size_t up = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diag + (a[i - 1] != b[j - 1])});
            diag = up;
        }
    }
    return row[b.size()];
}

std::string UnknownForm(std::string_view name, Form own)
{
    std::string m = "unknown form " + std::string(name);
    std::string_view best;
    std::size_t d = 3;  // close: at most two edits away
    for (Form f : NamedForms()) {
        std::string_view n = instr::FormName(f);
        std::size_t k = Distance(name, n);
        if (k < d || (k == d && f == own && !best.empty())) {
            d = k;
            best = n;
        }
    }
    if (!best.empty() && d < name.size())
        return m + "; did you mean " + std::string(best) + "?";
    m += "; the forms are";
    for (Form f : NamedForms())
        m += std::string(f == NamedForms()[0] ? " " : ", ") + instr::FormName(f);
    return m;
}

std::string Escaped(std::uint8_t b)
{
    if (format::Printable(b) && b != ' ')
        return "\\" + std::string(1, static_cast<char>(b));
    const char* d = "0123456789abcdef";
    return std::string("\\ and the byte 0x") + d[b >> 4] + d[b & 15];
}

class Parser {
public:
    explicit Parser(Program& p) : p_(p) {}

    bool Go()
    {
        std::string_view text = p_.text;
        std::uint32_t line = 0;
        for (std::size_t at = 0; at <= text.size();) {
            std::size_t end = text.find('\n', at);
            if (end == std::string_view::npos)
                end = text.size();
            line_ = text.substr(at, end - at);
            lineAt_ = at;
            lineNo_ = ++line;
            lexer_ = Lexer(line_);
            t_ = lexer_.Next();
            peeked_ = false;
            if (!Line())
                return false;
            at = end + 1;
        }
        if (!p_.mode) {
            p_.Err(1, 0, "the text must start with .zeb or .zeq");
            return false;
        }
        if (!misfit_.empty()) {
            // The first statement chose the other format: what follows would be errors
            // from top to bottom, so only the first statement is blamed.
            p_.ClearErrors();
            bool image = p_.mode->kind == TextKind::kImage;
            p_.Err(p_.first, firstCol_,
                   std::string(p_.mode->directive) + " begins " + (image ? "a module image" : "an object file") + ", but line " +
                       std::to_string(misfitLine_) + " has " + misfit_ + ", which belongs to " +
                       (image ? "object files (.zeb)" : "module images (.zeq)"));
            return false;
        }
        return true;
    }

private:
    const Token& T() const { return t_; }
    bool At(Tok kind) const { return T().kind == kind; }
    std::string_view Chars(const Token& t) const { return line_.substr(t.col, t.len); }

    // The token after the current one.
    const Token& Peek()
    {
        if (!peeked_)
            next_ = lexer_.Next();
        peeked_ = true;
        return next_;
    }

    void Skip()
    {
        t_ = peeked_ ? next_ : lexer_.Next();
        peeked_ = false;
    }

    // ---- what is kept ----

    // Whether the statement or label at column col is kept: while the values so far would
    // fit a file, and statements and labels together are at most kMaxStmts.
    bool Counts(std::uint32_t col)
    {
        if (keep_ && counted_ == kMaxStmts) {
            p_.Err(lineNo_, col, "more than " + std::to_string(kMaxStmts) + " statements");
            keep_ = false;
        }
        counted_ += keep_;
        return keep_;
    }

    // Room for statement s: in the list when it is kept, else a scratch statement that is
    // parsed but not kept.
    Stmt* NewStmt(const Stmt& s)
    {
        if (!Counts(s.col)) {
            scratch_ = s;
            return &scratch_;
        }
        Stmt& kept = p_.stmts.push_back(s);
        kept.lineAt = static_cast<std::uint32_t>(lineAt_);  // the text is shorter than 4 GiB
        kept.v0 = static_cast<std::uint32_t>(p_.vals.size());
        poolMark_ = p_.pool.size();
        charged_ = 0;
        return &kept;
    }

    // Whether the statement keeps a value that takes cost bytes of the file. Values are
    // kept only while those of all statements kept would fit a file together: a text that
    // assembles has no more, so past that point one of them has an error, and the
    // statement is cut (laid out by its counts alone) and nothing after it is kept.
    bool Keeps(std::uint64_t cost)
    {
        if (stmt_ == &scratch_ || stmt_->cut)
            return false;
        if (used_ + cost <= kMaxTextFile) {
            used_ += cost;
            charged_ += cost;
            return true;
        }
        Drop(*stmt_);
        stmt_->cut = true;
        keep_ = false;
        return false;
    }

    // Forgets the values of s, the statement being parsed.
    void Drop(Stmt& s)
    {
        p_.vals.Truncate(s.v0);
        s.nv = 0;
        p_.pool.Truncate(poolMark_);
    }

    // A kept statement that parsed is charged the bytes it takes in the file.
    void Charge(Stmt& s)
    {
        if (&s == &scratch_ || s.cut || !s.sized)
            return;
        std::uint64_t length = p_.Length(s);
        if (length <= charged_)
            return;
        if (used_ + (length - charged_) > kMaxTextFile)
            keep_ = false;
        else
            used_ += length - charged_;
    }

    // ---- errors ----

    bool Err(std::uint32_t col, std::string message)
    {
        // Before a line's statement exists stmt_ is null, as in First, and the error belongs to
        // the line alone.
        if (stmt_)
            stmt_->failed = true;
        p_.Err(lineNo_, col, std::move(message));
        return false;
    }

    // The fault of a kBad token.
    bool BadToken(const Token& t)
    {
        switch (t.bad) {
        case Bad::kNumber: return Err(t.badCol, "expected a number");
        case Bad::kFraction: return Err(t.badCol, "bad number " + std::string(Chars(t)) + ": numbers are whole, decimal or 0x hexadecimal");
        case Bad::kRange: return Err(t.badCol, "number " + std::string(Chars(t)) + " out of range (-2^63 to 2^64-1)");
        case Bad::kUnterminated: return Err(t.badCol, "unterminated string");
        case Bad::kEscape: return Err(t.badCol, "unknown escape " + Escaped(t.byte));
        case Bad::kHexEscape: return Err(t.badCol, "\\x takes two hex digits");
        case Bad::kHash: return Err(t.badCol, "# begins no comment: a comment begins with ;");
        }
        return false;
    }

    bool Expected(const char* what)
    {
        // A token the lexer could not read has a more exact fault of its own, so that is reported
        // in place of what was expected.
        if (At(Tok::kBad))
            return BadToken(T());
        return Err(T().col, std::string("expected ") + what);
    }

    // ---- lines ----

    bool Line()
    {
        stmt_ = nullptr;
        while (At(Tok::kIdent) && Peek().kind == Tok::kColon && Peek().col == T().col + T().len) {
            if (!p_.mode) {
                p_.Err(lineNo_, T().col, "the text must start with .zeb or .zeq");
                return false;
            }
            Define(Chars(T()), T().col);
            Skip();
            Skip();
        }
        if (At(Tok::kEnd))
            return true;
        if (!p_.mode)
            return First();
        Stmt s;
        s.line = lineNo_;
        s.col = T().col;
        stmt_ = NewStmt(s);
        bool ok = false;
        if (At(Tok::kDirective) || At(Tok::kNumber) || At(Tok::kIdent)) {
            ok = At(Tok::kDirective) ? Directive() : At(Tok::kNumber) ? Instruction() : Statement();
        } else {
            stmt_->sized = false;  // what it was meant to be is not known, nor its length
            if (At(Tok::kBad))
                BadToken(T());
            else
                Err(T().col, "expected a label, a directive, a field or an instruction");
        }
        if (!ok) {
            stmt_->failed = true;
            if (stmt_ != &scratch_) {  // a failed statement is not encoded: its values go
                Drop(*stmt_);
                used_ -= charged_;
                keep_ = keep_ || stmt_->cut;
                stmt_->cut = false;
            }
            return true;
        }
        Charge(*stmt_);
        if (At(Tok::kBad))
            BadToken(T());
        else if (!At(Tok::kEnd))
            p_.Err(lineNo_, T().col, "unexpected text after the statement");
        return true;
    }

    // The first statement chooses the format; a comment written with # before it is named
    // and passed over, anything else stops the run.
    bool First()
    {
        if (At(Tok::kBad) && T().bad == Bad::kHash) {
            BadToken(T());
            return true;
        }
        std::string_view name = Chars(T());
        for (const Mode* m : {&kObjectMode, &kImageMode}) {
            if (!At(Tok::kDirective) || name != m->directive)
                continue;
            p_.mode = m;
            p_.first = lineNo_;
            firstCol_ = T().col;
            Skip();
            if (At(Tok::kBad))
                BadToken(T());
            else if (!At(Tok::kEnd))
                p_.Err(lineNo_, T().col, "unexpected text after the statement");
            return true;
        }
        p_.Err(lineNo_, T().col, "the text must start with .zeb or .zeq");
        return false;
    }

    void Define(std::string_view name, std::uint32_t col)
    {
        if (name == "auto") {
            p_.Err(lineNo_, col, "auto is not a label name");
            return;
        }
        if (const Label* l = p_.Find(name)) {
            p_.Err(lineNo_, col, "label " + std::string(name) + " is already defined at line " + std::to_string(l->line));
            return;
        }
        if (p_.nLabels == kMaxLabels) {
            p_.Err(lineNo_, col, "more than " + std::to_string(kMaxLabels) + " labels");
            return;
        }
        std::uint32_t h = Hash(name) & p_.mask;
        while (p_.slots[h] != 0)
            h = (h + 1) & p_.mask;
        // A label past what is kept is defined below every kept statement, its place unknown.
        auto stmt = Counts(col) ? static_cast<std::uint32_t>(p_.stmts.size()) : kNoStmt;
        auto at = static_cast<std::uint32_t>(lineAt_ + col);  // the text is shorter than 4 GiB
        p_.labels[p_.nLabels] = {at, static_cast<std::uint32_t>(name.size()), lineNo_, col, stmt, false, 0};
        p_.slots[h] = ++p_.nLabels;
    }

    // ---- values ----

    // Value t of the statement, which takes cost bytes of the file: kept, or scratch.
    Value& NewValue(const Token& t, Val kind, std::uint64_t cost = 1)
    {
        if (!Keeps(cost))
            return scratchValue_;
        ++stmt_->nv;
        Value v;
        v.kind = kind;
        v.col = t.col;
        v.len = t.len;
        return p_.vals.push_back(v);
    }

    // A number, or a label's name; what names what it was meant to be. Each takes a byte
    // of the file or more, but .org's and .align's (cost 0).
    bool Operand(const char* what, bool labels = true, std::uint64_t cost = 1)
    {
        const Token& t = T();
        if (t.kind == Tok::kNumber) {
            Value& v = NewValue(t, Val::kNumber, cost);
            v.bits = t.bits;
            v.neg = t.neg;
            v.hex = t.hex;
        } else if (t.kind == Tok::kIdent && labels) {
            NewValue(t, Val::kLabel, cost);
        } else {
            return Expected(what);
        }
        Skip();
        return true;
    }

    bool Eat(Tok kind)
    {
        if (!At(kind))
            return false;
        Skip();
        return true;
    }

    // Comma-separated byte values and strings; n counts their bytes, no more than the
    // text's characters. An empty string adds nothing and is not kept.
    bool Bytes(std::uint32_t& n)
    {
        n = 0;
        do {
            if (At(Tok::kString)) {
                const Token& t = T();
                n += static_cast<std::uint32_t>(t.n);
                if (t.n > 0 && Keeps(t.n)) {
                    ++stmt_->nv;
                    Value v;
                    v.kind = Val::kString;
                    v.col = t.col;
                    v.len = t.len;
                    v.from = static_cast<std::uint32_t>(p_.pool.size());
                    v.n = static_cast<std::uint32_t>(t.n);
                    Unescape(line_, t, p_.pool.Grow(v.n));
                    p_.vals.push_back(v);
                }
                Skip();
                continue;
            }
            if (!Operand("a number"))
                return false;
            ++n;
        } while (Eat(Tok::kComma));
        return true;
    }

    // A byte list, or nothing at the end of the statement.
    bool MaybeBytes(std::uint32_t& n)
    {
        n = 0;
        return At(Tok::kEnd) || Bytes(n);
    }

    // ---- directives ----

    bool Directive()
    {
        Stmt& s = *stmt_;
        std::string_view name = Chars(T());
        Skip();
        if (name == kObjectMode.directive || name == kImageMode.directive)
            return Err(s.col, std::string(name) + " may only begin the text");
        if (name == ".byte") {
            s.kind = St::kBytes;
            s.sized = false;
            if (!Bytes(s.bytes))
                return false;
            s.sized = true;
            return true;
        }
        if (name == ".u16" || name == ".u32" || name == ".u64") {
            s.kind = St::kWords;
            s.width = static_cast<std::uint8_t>(name == ".u16" ? 2 : name == ".u32" ? 4 : 8);
            s.sized = false;
            s.bytes = 0;
            do {
                if (!Operand("a number", true, s.width))
                    return false;
                ++s.bytes;
            } while (Eat(Tok::kComma));
            s.sized = true;
            return true;
        }
        if (name == ".org" || name == ".align") {
            s.kind = name == ".org" ? St::kOrg : St::kAlign;
            s.sized = false;
            if (!Operand("a number", true, 0))
                return false;
            s.sized = true;
            return true;
        }
        if (name == ".descriptor") {
            s.kind = St::kDescriptor;
            if (p_.mode->kind != TextKind::kObject)
                return Misfit(name);
            if (descriptor_)
                return Err(s.col, "a second .descriptor");
            descriptor_ = true;
            return true;
        }
        s.sized = false;
        return Err(s.col, "unknown directive " + std::string(name));
    }

    // A name the other format has: the first statement is wrong.
    bool Misfit(std::string_view name)
    {
        // The first such name is kept, for Go's single message. Nothing is reported here, so
        // parsing goes on without an error for this line.
        if (misfit_.empty()) {
            misfit_ = name;
            misfitLine_ = lineNo_;
        }
        stmt_->failed = true;
        return false;
    }

    // ---- fields and tables ----

    bool Statement()
    {
        Stmt& s = *stmt_;
        std::string_view name = Chars(T());
        Skip();
        for (const Struct& st : p_.mode->structs)
            for (const format::Field& f : st.fields)
                if (f.name == name)
                    return Field(f, st.base);
        const Mode& other = p_.mode->kind == TextKind::kImage ? kObjectMode : kImageMode;
        for (const Struct& st : other.structs)
            for (const format::Field& f : st.fields)
                if (f.name == name)
                    return Misfit(name);
        if (name == "var") {
            s.kind = St::kVar;
            s.index = p_.vars++;
            return Operand("a number");
        }
        if (name == "dep") {
            s.kind = St::kDep;
            s.index = p_.deps++;
            std::uint32_t at = T().col;
            if (!Bytes(s.bytes))
                return false;
            if (s.bytes > p_.mode->dep)
                return Err(at, "a dependency entry holds at most " + std::to_string(p_.mode->dep) + " bytes");
            return true;
        }
        if (name == "proc") {
            s.kind = St::kProc;
            return Operand("a procedure's start");
        }
        s.sized = false;
        return Err(s.col, "unknown statement " + std::string(name));
    }

    bool Field(const format::Field& f, Base base)
    {
        Stmt& s = *stmt_;
        s.kind = St::kField;
        s.base = base;
        for (const Struct& st : p_.mode->structs)
            if (st.base == base)
                s.fieldAt = static_cast<std::uint8_t>(&f - st.fields.data());
        std::uint32_t at = T().col;
        if (f.kind != format::Kind::kNumber) {
            if (f.kind == format::Kind::kText && !At(Tok::kString))
                return At(Tok::kBad) ? BadToken(T()) : Err(at, "expected a string");
            if (!Bytes(s.bytes))
                return false;
            if (s.bytes > f.width)
                return Err(at, std::string(f.name) + " holds at most " + std::to_string(f.width) + " bytes");
            return true;
        }
        if (At(Tok::kIdent) && Chars(T()) == "auto") {
            const Mode& m = *p_.mode;
            bool object = m.kind == TextKind::kObject;
            if (f.name != m.sum && f.name != m.varCount && f.name != m.depCount && !(object && (f.name == zeb::kMs.name || f.name == zeb::kCs.name)))
                return Err(at, std::string(f.name) + " takes a value, not auto");
            NewValue(T(), Val::kAuto);
            Skip();
            return true;
        }
        return Operand("a number");
    }

    // ---- instructions ----

    bool Instruction()
    {
        Stmt& s = *stmt_;
        s.kind = St::kInsn;
        const Token& t = T();
        // The opcode decides the statement's length, so it is judged here.
        if (t.neg || t.bits >= instr::kOps.size()) {
            s.sized = false;
            return Err(s.col, "opcode " + std::string(Chars(t)) + " is not 0 to " + std::to_string(instr::kOps.size() - 1));
        }
        s.op = static_cast<std::uint8_t>(t.bits);
        s.form = instr::kOps[s.op].form;
        Skip();
        if (!FormNamed())
            return false;
        switch (s.form) {
        case Form::kSubCode:
            return Escape();
        case Form::kData: {
            s.sized = false;
            if (!MaybeBytes(s.bytes))
                return false;
            if (!instr::Fits(instr::Op16(Form::kData, instr::Role::kCount), s.bytes))
                return Err(s.col, "inline data of " + std::to_string(s.bytes) + " bytes does not fit its count byte");
            s.sized = true;
            return true;
        }
        case Form::kTable:
            return Table();
        default:
            return Fixed();
        }
    }

    // The operand of an instruction of fixed length, as its first row names it: operand
    // bytes, a number or a target; the image's added zero byte is not written.
    bool Fixed()
    {
        Stmt& s = *stmt_;
        switch (instr::Lead(s.form)) {
        case instr::Role::kBytes: {
            std::uint32_t at = T().col;
            std::uint32_t n = 0;
            if (!MaybeBytes(n))
                return false;
            std::uint32_t want = instr::kOps[s.op].in - 1u;
            if (n != want)
                return Err(at, "opcode " + std::to_string(s.op) + " takes " + std::to_string(want) + " operand byte" + (want == 1 ? "" : "s"));
            s.bytes = n;
            return true;
        }
        case instr::Role::kImmediate:
            return Operand("an immediate value");
        case instr::Role::kDisplacement:
            return Operand("a jump target");
        default:
            return true;
        }
    }

    // The form's name after the opcode, when one follows: it must be the opcode's, or short
    // for the generators' 226 and 229 in an image. A word that is no form's name is an
    // operand when the statement ends or a comma follows it, else a misspelled form.
    bool FormNamed()
    {
        Stmt& s = *stmt_;
        if (!At(Tok::kIdent))
            return true;
        std::string_view name = Chars(T());
        std::uint32_t at = T().col;
        if (!IsFormName(name)) {
            Tok next = Peek().kind;
            if (next == Tok::kEnd || next == Tok::kComma)
                return true;
            s.sized = s.form != Form::kTable;
            return Err(at, UnknownForm(name, s.form));
        }
        Skip();
        const Form generators = instr::FormOf(s.op, p_.mode->kind == TextKind::kImage);
        if (generators != s.form && name == instr::FormName(generators)) {
            s.form = generators;
            return true;
        }
        if (name == instr::FormName(s.form))
            return true;
        s.sized = !*instr::Info(s.form).lenVar;
        const char* own = instr::FormName(s.form);
        return Err(at, "opcode " + std::to_string(s.op) + (*own ? " has the form " + std::string(own) : " has no named form"));
    }

    bool Escape()
    {
        Stmt& s = *stmt_;
        s.sized = false;
        std::uint32_t at = T().col;
        const Token sub = T();  // a copy: the lexer moves on
        if (!Operand("a sub-code", false))
            return false;
        const instr::Operand row = instr::Op16(Form::kSubCode, instr::Role::kSubCode);
        if (sub.neg || !instr::Fits(row, sub.bits))
            return Err(at, "sub-code " + std::string(Chars(sub)) + " is not 0 to " + std::to_string((std::uint64_t{1} << (8 * row.width)) - 1));
        std::uint32_t want = instr::QuadLen(static_cast<std::uint32_t>(sub.bits));
        s.bytes = static_cast<std::uint32_t>(sub.bits);
        s.sized = true;
        std::uint32_t n = 0;
        if (Eat(Tok::kComma) && !Bytes(n))
            return false;
        if (n != want)
            return Err(at, "opcode " + std::to_string(s.op) + " with sub-code " + std::string(Chars(sub)) + " takes " + std::to_string(want) + " more byte" +
                               (want == 1 ? "" : "s"));
        return true;
    }

    bool Table()
    {
        Stmt& s = *stmt_;
        s.sized = false;
        if (!Operand("the low bound"))
            return false;
        if (!Eat(Tok::kComma))
            return At(Tok::kBad) ? BadToken(T()) : Err(T().col, "expected ',' and the default target");
        std::uint32_t n = 0;  // no more than the text's characters
        do {
            if (!Operand("a jump target"))
                return false;
            ++n;
        } while (Eat(Tok::kComma));
        std::uint32_t cells = n - 1;
        std::uint64_t most = MostCells(p_.mode->kind);
        if (cells == 0 || cells > most)
            return Err(s.col, "a jump table has 1 to " + std::to_string(most) + " cells, not " + std::to_string(cells));
        s.bytes = cells;
        s.sized = true;
        return true;
    }

    Program& p_;
    std::string_view line_;
    std::size_t lineAt_ = 0;
    std::uint32_t lineNo_ = 0;
    Lexer lexer_{""};
    Token t_, next_;       // the current token, and the one after it once peeked
    bool peeked_ = false;
    Stmt* stmt_ = nullptr;
    Stmt scratch_;         // a statement past what is kept
    Value scratchValue_;   // a value that is not kept
    bool keep_ = true;     // statements are kept
    std::uint32_t counted_ = 0;  // statements and labels kept
    std::uint64_t used_ = 0;     // bytes of the file the kept statements take, at least
    std::uint64_t charged_ = 0;  // of them, the current statement's values
    std::size_t poolMark_ = 0;   // the pool's size before the current statement
    bool descriptor_ = false;
    std::uint32_t firstCol_ = 0;
    // The first name that belongs to the other format; empty means none was met.
    std::string misfit_;
    std::uint32_t misfitLine_ = 0;
};

}  // namespace

// The caller must have set p.text and, through Reset, the error list, as Err writes to it. True
// means the statement list was built, not that the text has no errors: those are in p.errors.
bool Parse(Program& p)
{
    return Parser(p).Go();
}

}  // namespace yavu::text

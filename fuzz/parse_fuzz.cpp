// libFuzzer target: the assembler's statement stage alone, the parser over one Program kept
// from input to input as the assembler keeps it. Besides the sanitizers' findings it traps
// when the statement list does not hold together (statements in line order, each inside its
// line; values inside the value list, strings inside the pool; every label found under its
// name, in line order, and placed at the first kept statement below it or past them all; in
// a text that parsed, a failed statement with an error on its line, or past the errors
// listed; a refused text with an error; each error on a line of the text), and when the same
// text parsed again gives another result: the earlier text would have leaked into it.
// Texts are mutated as asm_fuzz's are.
#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

#include "Program.hpp"

namespace {

namespace text = yavu::text;

void Check(bool ok)
{
    if (!ok)
        __builtin_trap();
}

struct Parsed {
    bool ok;
    std::vector<text::Stmt> stmts;
    std::vector<text::Value> vals;
    std::vector<std::uint8_t> pool;
    std::vector<text::Label> labels;
    std::vector<yavu::Located> errors;
};

Parsed Parse(text::Program& p, std::string_view t)
{
    Parsed r;
    p.Reset(r.errors, t);
    p.text = t;
    r.ok = text::Parse(p);
    r.stmts.assign(p.stmts.begin(), p.stmts.end());
    r.vals.assign(p.vals.begin(), p.vals.end());
    r.pool.assign(p.pool.begin(), p.pool.end());
    r.labels.assign(p.labels, p.labels + p.nLabels);
    return r;
}

bool Same(const Parsed& a, const Parsed& b)
{
    auto sameError = [](const yavu::Located& x, const yavu::Located& y) {
        return x.line == y.line && x.column == y.column && x.message == y.message;
    };
    return a.ok == b.ok && a.stmts == b.stmts && a.vals == b.vals && a.pool == b.pool && a.labels == b.labels &&
           std::equal(a.errors.begin(), a.errors.end(), b.errors.begin(), b.errors.end(), sameError);
}

void Hold(const text::Program& p, const Parsed& r, std::string_view t)
{
    std::vector<std::size_t> len{0};  // each line's length, from line 1
    for (std::size_t at = 0; at <= t.size();) {
        std::size_t end = std::min(t.find('\n', at), t.size());
        len.push_back(end - at);
        at = end + 1;
    }
    std::size_t lines = len.size() - 1;
    // Past the errors listed, a line's error may be one left out.
    std::uint32_t listed = r.errors.size() > yavu::kMaxTextErrors ? 0 : UINT32_MAX;
    for (const yavu::Located& e : r.errors)
        listed = std::max(listed, e.line);
    auto onLine = [&](std::uint32_t line) {
        for (const yavu::Located& e : r.errors)
            if (e.line == line)
                return true;
        return line > listed;
    };
    Check(r.ok ? p.mode != nullptr : !r.errors.empty());
    for (const yavu::Located& e : r.errors)
        Check(e.line >= 1 && e.line <= lines && e.column >= 1 && e.column <= len[e.line] + 1 && !e.message.empty());
    std::uint32_t line = 0;
    for (std::size_t k = 0; k < r.stmts.size(); ++k) {
        const text::Stmt& s = r.stmts[k];
        Check(s.line >= line && s.line >= 1 && s.line <= lines && s.col <= len[s.line]);
        line = s.line;
        Check(!r.ok || !s.failed || onLine(s.line));  // a refused text keeps only its first error
        Check(s.v0 + std::uint64_t{s.nv} <= r.vals.size());
        for (std::uint32_t j = s.v0; j < s.v0 + s.nv; ++j) {
            const text::Value& v = r.vals[j];
            Check(v.col <= len[s.line]);
            Check(v.kind != text::Val::kString || v.from + std::uint64_t{v.n} <= r.pool.size());
            Check(v.kind != text::Val::kLabel || v.len != 0);
        }
        if (s.kind == text::St::kVar || s.kind == text::St::kDep)
            Check(s.index < (s.kind == text::St::kVar ? p.vars : p.deps));
    }
    for (std::uint32_t j = 0; j < r.labels.size(); ++j) {
        const text::Label& l = r.labels[j];
        Check(j == 0 || (r.labels[j - 1].line <= l.line && r.labels[j - 1].stmt <= l.stmt));
        if (l.stmt != text::kNoStmt)  // kNoStmt: past what is kept
            Check(l.stmt <= r.stmts.size() && (l.stmt == 0 || r.stmts[l.stmt - 1].line <= l.line) &&
                  (l.stmt == r.stmts.size() || r.stmts[l.stmt].line >= l.line));
        Check(p.Find(p.Name(l)) == p.labels + j && p.Name(l).size() == l.len);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static text::Program& p = *new text::Program();  // its label tables take megabytes
    std::string_view t(reinterpret_cast<const char*>(data), size);
    Parsed first = Parse(p, t);
    Hold(p, first, t);
    Check(Same(first, Parse(p, t)));
    return 0;
}

// libFuzzer target: the text form's lexer, line by line. Besides the sanitizers' findings
// it traps when the tokens do not tile the line (in order, inside it, only blanks between
// them, the end at the line's end or its comment, nothing read after a bad token), a token's
// characters are not of its kind, or a number or a string, written anew in hexadecimal and
// with every byte escaped, lexes to another value.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Lex.hpp"

namespace {

using yavu::text::Tok;
using yavu::text::Token;

void Check(bool ok)
{
    if (!ok)
        __builtin_trap();
}

bool Blank(std::string_view s)
{
    return s.find_first_not_of(" \t\r") == std::string_view::npos;
}

bool Word(std::string_view s)
{
    for (char c : s)
        if (!yavu::text::IsAlpha(c) && !yavu::text::IsDigit(c))
            return false;
    return true;
}

constexpr char kHex[] = "0123456789abcdef";

// The tokens of line up to its kEnd, which the lexer then gives again and again.
void Lex(std::string_view line, std::vector<Token>& toks)
{
    toks.clear();
    yavu::text::Lexer lexer(line);
    do
        toks.push_back(lexer.Next());
    while (!toks.back().Is(Tok::kEnd));
    for (int k = 0; k < 2; ++k) {
        Token again = lexer.Next();
        Check(again.Is(Tok::kEnd) && again.col == toks.back().col && again.len == 0);
    }
}

// The only token of text, and its string's bytes.
Token Alone(const std::string& text, std::vector<std::uint8_t>& bytes)
{
    static std::vector<Token> toks;
    bytes.clear();
    Lex(text, toks);
    Check(toks.size() == 2 && toks[0].col == 0 && toks[0].len == text.size() && toks[1].Is(Tok::kEnd));
    if (toks[0].Is(Tok::kString)) {
        bytes.resize(toks[0].n);
        yavu::text::Unescape(text, toks[0], bytes.data());
    }
    return toks[0];
}

void Line(std::string_view line, std::vector<Token>& toks, std::vector<std::uint8_t>& pool)
{
    Lex(line, toks);
    std::size_t at = 0;
    static std::vector<std::uint8_t> bytes;
    for (std::size_t k = 0; k < toks.size(); ++k) {
        const Token& t = toks[k];
        // After a bad token the rest of the line is not read.
        bool afterBad = k > 0 && toks[k - 1].Is(Tok::kBad);
        Check(t.col >= at && t.col + t.len <= line.size() && (afterBad || Blank(line.substr(at, t.col - at))));
        at = t.col + t.len;
        std::string_view chars = line.substr(t.col, t.len);
        switch (t.kind) {
        case Tok::kEnd:
            Check(k + 1 == toks.size() && t.len == 0 && (t.col == line.size() || (!afterBad && line[t.col] == ';')));
            break;
        case Tok::kIdent:
            Check(!chars.empty() && yavu::text::IsAlpha(chars[0]) && Word(chars));
            break;
        case Tok::kDirective:
            Check(!chars.empty() && chars[0] == '.' && Word(chars.substr(1)));
            break;
        case Tok::kComma:
        case Tok::kColon:
            Check(chars == (t.Is(Tok::kComma) ? "," : ":"));
            break;
        case Tok::kBad:
            Check(k + 2 == toks.size() && t.badCol >= t.col && t.badCol <= t.col + t.len);
            break;
        case Tok::kOther:
            Check(t.len == 1);
            break;
        case Tok::kNumber: {
            std::uint64_t mag = t.neg ? 0 - t.bits : t.bits;
            std::string s = "0x";
            for (int shift = 60; shift >= 0; shift -= 4)
                s += kHex[(mag >> shift) & 15];
            Token u = Alone(t.neg ? "-" + s : s, bytes);
            Check(u.Is(Tok::kNumber) && u.bits == t.bits && u.neg == t.neg && u.hex);
            break;
        }
        case Tok::kString: {
            pool = std::vector<std::uint8_t>(t.n);  // exactly t.n: the sanitizer sees a byte more
            yavu::text::Unescape(line, t, pool.data());
            Check(chars.size() >= 2 && chars.front() == '"' && chars.back() == '"');
            std::string s = "\"";
            for (std::uint32_t j = 0; j < t.n; ++j) {
                std::uint8_t b = pool[j];
                s += "\\x";
                s += kHex[b >> 4];
                s += kHex[b & 15];
            }
            Token u = Alone(s + "\"", bytes);
            Check(u.Is(Tok::kString) && u.n == t.n && bytes == pool);
            break;
        }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static std::vector<Token> toks;
    static std::vector<std::uint8_t> pool;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    for (std::size_t at = 0; at <= text.size();) {
        std::size_t end = std::min(text.find('\n', at), text.size());
        Line(text.substr(at, end - at), toks, pool);
        at = end + 1;
    }
    return 0;
}

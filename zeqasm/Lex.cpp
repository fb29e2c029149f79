// The lexer of the text form.
#include "Lex.hpp"

#include <limits>

namespace yavu::text {

namespace {

// A point is not a word character, so a name or directive ends at one; only Number takes points
// into its run.
bool IsWord(char c)
{
    return IsAlpha(c) || IsDigit(c);
}

// Gives 99 for anything but a hex digit, which exceeds both bases, so the callers' range
// comparison also rejects non-digits.
unsigned HexDigit(char c)
{
    char l = static_cast<char>(c | 0x20);
    return IsDigit(c) ? unsigned(c - '0') : l >= 'a' && l <= 'f' ? unsigned(l - 'a' + 10) : 99;
}

std::uint32_t Col(std::size_t i)
{
    return static_cast<std::uint32_t>(i);
}

Token& Fail(Token& t, Bad why, std::size_t at)
{
    t.kind = Tok::kBad;
    t.bad = why;
    t.badCol = Col(at);
    return t;
}

// Reads the string whose opening quote lies at s[i], handing each of its bytes to put, and
// leaves i after its closing quote; t says what is wrong when it is not one.
template <typename Put>
void Scan(std::string_view s, std::size_t& i, Token& t, Put put)
{
    std::size_t at = i++;
    t.kind = Tok::kString;
    while (i < s.size() && s[i] != '"') {
        char c = s[i++];
        if (c != '\\') {
            put(static_cast<std::uint8_t>(c));
            continue;
        }
        if (i >= s.size())
            break;
        std::size_t esc = i - 1;
        switch (char e = s[i++]) {
        case 'n': put(10); break;
        case 'r': put(13); break;
        case 't': put(9); break;
        case '0': put(0); break;
        case '\\': case '"': put(static_cast<std::uint8_t>(e)); break;
        case 'x': {
            unsigned v = 0, k = 0;
            for (; k < 2 && i < s.size() && HexDigit(s[i]) < 16; ++k, ++i)
                v = v * 16 + HexDigit(s[i]);
            if (k != 2) {
                Fail(t, Bad::kHexEscape, esc);
                return;
            }
            put(static_cast<std::uint8_t>(v));
            break;
        }
        default:
            Fail(t, Bad::kEscape, esc).byte = static_cast<std::uint8_t>(e);
            return;
        }
    }
    if (i >= s.size()) {
        Fail(t, Bad::kUnterminated, at);
        return;
    }
    ++i;
}

}  // namespace

Token Lexer::Next()
{
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\r'))
        ++i_;
    Token t;
    t.col = Col(i_);
    if (bad_ || i_ >= s_.size() || s_[i_] == ';')
        return t;
    char c = s_[i_];
    if (IsAlpha(c) || c == '.') {
        t.kind = c == '.' ? Tok::kDirective : Tok::kIdent;
        ++i_;
        while (i_ < s_.size() && IsWord(s_[i_]))
            ++i_;
    } else if (IsDigit(c) || c == '-') {
        Number(t);
    } else if (c == '"') {
        String(t);
    } else if (c == ',' || c == ':') {
        t.kind = c == ',' ? Tok::kComma : Tok::kColon;
        ++i_;
    } else if (c == '#') {
        t.kind = Tok::kBad;
        t.bad = Bad::kHash;
        t.badCol = t.col;
        i_ = s_.size();
    } else {
        t.kind = Tok::kOther;
        ++i_;
    }
    t.len = Col(i_) - t.col;
    if (t.kind == Tok::kBad) {
        bad_ = true;
        i_ = s_.size();  // the kEnd after it lies at the line's end
    }
    return t;
}

// A number is the run of word characters and points after its digit or minus sign, so
// that 1.5 and 2x are each one bad number, not a number and a stray rest.
void Lexer::Number(Token& t)
{
    std::size_t at = i_;
    t.neg = s_[i_] == '-';
    if (t.neg)
        ++i_;
    std::size_t body = i_;
    bool point = false;
    for (; i_ < s_.size() && (IsWord(s_[i_]) || s_[i_] == '.'); ++i_)
        point = point || s_[i_] == '.';
    unsigned base = 10;
    std::size_t k = body;
    if (i_ - body >= 2 && s_[body] == '0' && (s_[body + 1] | 0x20) == 'x') {
        base = 16;
        k += 2;
    }
    if (k == i_) {
        Fail(t, Bad::kNumber, at);
        return;
    }
    std::uint64_t v = 0;
    bool over = false;
    for (; k < i_; ++k) {
        unsigned d = base == 16 ? HexDigit(s_[k]) : IsDigit(s_[k]) ? unsigned(s_[k] - '0') : 99;
        if (d >= base) {
            Fail(t, point ? Bad::kFraction : Bad::kNumber, at);
            return;
        }
        over = over || v > (std::numeric_limits<std::uint64_t>::max() - d) / base;
        v = v * base + d;
    }
    if (over || (t.neg && v > std::uint64_t{1} << 63)) {
        Fail(t, Bad::kRange, at);
        return;
    }
    t.kind = Tok::kNumber;
    t.hex = base == 16;
    t.bits = t.neg ? 0 - v : v;
    t.neg = t.neg && v != 0;
}

void Lexer::String(Token& t)
{
    std::uint64_t n = 0;
    Scan(s_, i_, t, [&](std::uint8_t) { ++n; });
    t.n = n;
}

void Unescape(std::string_view line, const Token& t, std::uint8_t* to)
{
    std::size_t i = t.col;
    Token scratch;
    Scan(line, i, scratch, [&](std::uint8_t b) { *to++ = b; });
}

}  // namespace yavu::text

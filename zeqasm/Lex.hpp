// The text form's tokens: one line at a time and one token at a time, each with its column,
// so that every later stage can say where a fault lies and no line's tokens are held at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace yavu::text {

enum class Tok : std::uint8_t {
    kEnd,        // the line's end, or its comment
    kIdent,      // a name: letters, digits and _, not starting with a digit
    kDirective,  // . and the letters and digits after it
    kNumber,
    kString,
    kComma,
    kColon,
    kBad,        // characters that make no token; bad says why
    kOther,      // a character that no token starts with
};

enum class Bad : std::uint8_t {
    kNumber,        // starts like a number but is none
    kFraction,      // a number with a point
    kRange,         // a number outside -2^63 to 2^64 - 1
    kUnterminated,  // a string without its closing quote
    kEscape,        // an escape the text form does not know
    kHexEscape,     // \x without two hex digits
    kHash,          // # where a comment was meant
};

struct Token {
    Tok kind = Tok::kEnd;
    Bad bad = Bad::kNumber;
    bool neg = false;                // a number written with a minus sign
    bool hex = false;                // a number written in hexadecimal
    std::uint8_t byte = 0;           // the byte after the backslash of an unknown escape
    std::uint32_t col = 0, len = 0;  // where the token starts (from 0) and its characters
    std::uint32_t badCol = 0;        // where a kBad token's fault lies
    std::uint64_t bits = 0;          // a number's two's-complement bits
    std::uint64_t n = 0;             // a string's bytes, once its escapes are read

    bool Is(Tok k) const { return kind == k; }
};

// The tokens of one line in turn. After the line's kEnd, or after a kBad token and the kEnd
// that follows it, every further token is that kEnd again. A string is only measured: the
// caller that keeps its bytes asks Unescape for them.
class Lexer {
public:
    explicit Lexer(std::string_view line) : s_(line) {}
    Token Next();

private:
    void Number(Token& t);
    void String(Token& t);

    std::string_view s_;
    std::size_t i_ = 0;
    bool bad_ = false;  // the last token was kBad: only kEnd follows
};

// Writes the t.n bytes of string token t, which the Lexer found in line, at to.
void Unescape(std::string_view line, const Token& t, std::uint8_t* to);

constexpr bool IsAlpha(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

constexpr bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

}  // namespace yavu::text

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

// Makes one pass over a line, with i_ as the shared cursor: Go picks the token kind from its first
// character, and Number and String move i_ past what they read. Every branch consumes at least one
// character, so the loop ends.
class Lexer {
public:
    Lexer(std::string_view line, std::vector<Token>& out, std::vector<std::uint8_t>& pool) : s_(line), out_(out), pool_(pool) {}

    void Go()
    {
        for (;;) {
            while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\r'))
                ++i_;
            Token t;
            t.col = Col(i_);
            // A semicolon inside a string never gets here, because String has already moved past
            // it.
            if (i_ >= s_.size() || s_[i_] == ';') {
                out_.push_back(t);
                return;
            }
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
            out_.push_back(t);
            // Nothing after a fault is read; the closing kEnd sits at the line's full length.
            if (t.kind == Tok::kBad) {
                Token end;
                end.col = Col(s_.size());
                out_.push_back(end);
                return;
            }
        }
    }

private:
    static std::uint32_t Col(std::size_t i) { return static_cast<std::uint32_t>(i); }

    Token& Fail(Token& t, Bad why, std::size_t at)
    {
        t.kind = Tok::kBad;
        t.bad = why;
        t.badCol = Col(at);
        return t;
    }

    // A number is the run of word characters and points after its digit or minus sign, so
    // that 1.5 and 2x are each one bad number, not a number and a stray rest.
    void Number(Token& t)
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
        // A lone minus sign or a bare 0x has no digits left at this point.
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
            // Tests before multiplying, since the product could wrap. In decimal, v =
            // 1844674407370955161 still takes a 5, giving 2^64 - 1, but not a 6. The loop runs on
            // after an overflow, so a later bad digit is reported ahead of the range.
            over = over || v > (std::numeric_limits<std::uint64_t>::max() - d) / base;
            v = v * base + d;
        }
        // A negative magnitude may reach 2^63 itself, the lowest signed 64-bit value.
        if (over || (t.neg && v > std::uint64_t{1} << 63)) {
            Fail(t, Bad::kRange, at);
            return;
        }
        t.kind = Tok::kNumber;
        t.hex = base == 16;
        // Unsigned subtraction wraps to two's complement: -1 becomes 0xffffffffffffffff.
        t.bits = t.neg ? 0 - v : v;
        // -0 counts as not negative.
        t.neg = t.neg && v != 0;
    }

    void String(Token& t)
    {
        std::size_t at = i_++;
        t.kind = Tok::kString;
        // An offset rather than a pointer, so it still holds when the pool grows and moves its
        // storage.
        t.from = static_cast<std::uint32_t>(pool_.size());
        while (i_ < s_.size() && s_[i_] != '"') {
            char c = s_[i_++];
            if (c != '\\') {
                pool_.push_back(static_cast<std::uint8_t>(c));
                continue;
            }
            // A backslash that ends the line falls through to the unterminated case below.
            if (i_ >= s_.size())
                break;
            std::size_t esc = i_ - 1;
            switch (char e = s_[i_++]) {
            case 'n': pool_.push_back(10); break;
            case 'r': pool_.push_back(13); break;
            case 't': pool_.push_back(9); break;
            case '0': pool_.push_back(0); break;
            case '\\': case '"': pool_.push_back(static_cast<std::uint8_t>(e)); break;
            // Takes exactly two digits, so \x414 is the byte 0x41 followed by the character 4.
            case 'x': {
                unsigned v = 0, k = 0;
                for (; k < 2 && i_ < s_.size() && HexDigit(s_[i_]) < 16; ++k, ++i_)
                    v = v * 16 + HexDigit(s_[i_]);
                if (k != 2) {
                    Fail(t, Bad::kHexEscape, esc);
                    return;
                }
                pool_.push_back(static_cast<std::uint8_t>(v));
                break;
            }
            default:
                Fail(t, Bad::kEscape, esc).byte = static_cast<std::uint8_t>(e);
                return;
            }
        }
        // Reports the opening quote's column, kept in at, as i_ is already at the line's end.
        if (i_ >= s_.size()) {
            Fail(t, Bad::kUnterminated, at);
            return;
        }
        ++i_;
        t.n = static_cast<std::uint32_t>(pool_.size()) - t.from;
    }

    std::string_view s_;
    std::vector<Token>& out_;
    std::vector<std::uint8_t>& pool_;
    std::size_t i_ = 0;
};

}  // namespace

void Lex(std::string_view line, std::vector<Token>& out, std::vector<std::uint8_t>& pool)
{
    // Only the tokens are cleared; the pool keeps growing, so string offsets from earlier lines
    // stay valid.
    out.clear();
    Lexer(line, out, pool).Go();
}

}  // namespace yavu::text

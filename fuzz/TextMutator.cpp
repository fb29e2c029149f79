#include "TextMutator.hpp"

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "Words.hpp"

extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t maxSize);

namespace yavu::fuzz {

namespace {

using Lines = std::vector<std::string_view>;
using Rng = std::minstd_rand;

// Values at the edges of the fields: bytes, 16-, 32- and 64-bit words signed and unsigned,
// the jump table's cell limit, and the largest file.
constexpr std::uint64_t kEdges[] = {
    0,      1,       2,       7,       8,          0x7f,        0x80,        0xff,
    0x100,  0x7fff,  0x8000,  0xffff,  0x10000,    30000,       30001,       0x7fffffff,
    0x80000000, 0xffffffff, 0x100000000, 0x7fffffffffffffff, 0x8000000000000000, 0xffffffffffffffff,
};

Lines Split(std::string_view s)
{
    Lines v;
    for (std::size_t at = 0;;) {
        std::size_t end = s.find('\n', at);
        if (end == std::string_view::npos) {
            v.push_back(s.substr(at));
            return v;
        }
        v.push_back(s.substr(at, end - at));
        at = end + 1;
    }
}

std::string Join(const Lines& v)
{
    std::string s;
    for (std::size_t j = 0; j < v.size(); ++j) {
        if (j != 0)
            s += '\n';
        s += v[j];
    }
    return s;
}

std::size_t Pick(Rng& rng, std::size_t n)
{
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng);
}

bool IsWordChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// A token of the text: where it starts in which line, and its length.
struct Token {
    std::size_t line, at, len;
};

// The numbers (a digit or a minus and a digit not inside a word) and the words (a letter,
// _ or . followed by word characters) of the lines.
void Tokens(const Lines& v, std::vector<Token>& numbers, std::vector<Token>& words)
{
    for (std::size_t l = 0; l < v.size(); ++l) {
        std::string_view s = v[l];
        for (std::size_t i = 0; i < s.size();) {
            if (IsWordChar(s[i]) && i > 0 && IsWordChar(s[i - 1])) {
                ++i;
                continue;
            }
            std::size_t at = i;
            bool number = IsDigit(s[i]) || (s[i] == '-' && i + 1 < s.size() && IsDigit(s[i + 1]));
            bool word = !number && (IsWordChar(s[i]) || s[i] == '.') && !IsDigit(s[i]);
            if (!number && !word) {
                ++i;
                continue;
            }
            ++i;
            while (i < s.size() && IsWordChar(s[i]))
                ++i;
            (number ? numbers : words).push_back({l, at, i - at});
        }
    }
}

std::string Replace(std::string_view line, const Token& t, std::string_view with)
{
    std::string s(line.substr(0, t.at));
    s += with;
    s += line.substr(t.at + t.len);
    return s;
}

// The value the number token n writes; digits beyond 64 bits wrap.
std::uint64_t ValueOf(std::string_view n, bool& hex)
{
    bool neg = !n.empty() && n[0] == '-';
    if (neg)
        n.remove_prefix(1);
    hex = n.size() > 2 && n[0] == '0' && (n[1] | 0x20) == 'x';
    std::uint64_t v = 0;
    for (char c : hex ? n.substr(2) : n) {
        unsigned d = IsDigit(c) ? unsigned(c - '0') : unsigned((c | 0x20) - 'a' + 10);
        v = v * (hex ? 16 : 10) + d;
    }
    return neg ? 0 - v : v;
}

std::string Number(Rng& rng, std::uint64_t old, bool hex)
{
    std::uint64_t v = 0;
    switch (Pick(rng, 8)) {
    case 0: v = old + 1; break;
    case 1: v = old - 1; break;
    case 2: v = old + Pick(rng, 33) - 16; break;
    case 3: v = kEdges[Pick(rng, std::size(kEdges))]; break;
    case 4: v = kEdges[Pick(rng, std::size(kEdges))] + (Pick(rng, 2) ? 1 : std::uint64_t(-1)); break;
    case 5: v = Pick(rng, 2) ? old * 2 : old / 2; break;
    case 6: v = Pick(rng, 256); break;
    default: v = (std::uint64_t{rng()} << 33) ^ (std::uint64_t{rng()} << 11) ^ rng(); break;
    }
    if (Pick(rng, 8) == 0)
        hex = !hex;
    // Written below zero only sometimes: most fields take unsigned values.
    bool neg = static_cast<std::int64_t>(v) < 0 && Pick(rng, 4) == 0;
    std::uint64_t mag = neg ? 0 - v : v;
    if (Pick(rng, 64) == 0)
        return hex ? "0x10000000000000000" : "18446744073709551616";  // one past 64 bits
    std::string s = neg ? "-" : "";
    if (!hex)
        return s + std::to_string(mag);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string d;
    do {
        d.insert(d.begin(), kHex[mag & 15]);
        mag >>= 4;
    } while (mag != 0);
    return s + "0x" + d;
}

const std::vector<std::string_view>& Words()
{
    static const std::vector<std::string_view> w = [] {
        std::vector<std::string_view> v;
        ForEachWord([&](std::string_view s) { v.push_back(s); });
        return v;
    }();
    return w;
}

// Where a line's statement begins: after its label definitions.
std::size_t StatementAt(std::string_view s)
{
    std::size_t at = 0;
    for (std::size_t i = 0;;) {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t'))
            ++i;
        std::size_t name = i;
        if (i < s.size() && !IsDigit(s[i]))
            while (i < s.size() && IsWordChar(s[i]))
                ++i;
        if (i == name || i >= s.size() || s[i] != ':')
            return at;
        at = ++i;
    }
}

// The first line after the text's first statement: statements move, come and go only
// behind it, so that a mutant still says what it is.
std::size_t Body(const Lines& v)
{
    for (std::size_t l = 0; l < v.size(); ++l) {
        std::string_view s = v[l].substr(StatementAt(v[l]));
        s.remove_prefix(std::min(s.find_first_not_of(" \t"), s.size()));
        for (const text::Mode* m : {&text::kObjectMode, &text::kImageMode})
            if (s.substr(0, m->directive.size()) == m->directive)
                return l + 1;
    }
    return 0;
}

// One mutation of the lines, the changed or new ones held in made; false when the text has
// nothing it applies to. Statements move without their labels, which stay where they are
// defined, so that a mutant seldom loses a label or defines one twice.
bool Mutate(Rng& rng, Lines& v, std::string (&made)[2])
{
    std::size_t b = Body(v);
    std::size_t n = v.size() - b;  // the statements that may move
    std::size_t i = b + (n > 0 ? Pick(rng, n) : 0), j = b + (n > 0 ? Pick(rng, n) : 0);
    std::size_t to = b + Pick(rng, n + 1);  // where a statement may go
    auto head = [&](std::size_t l) { return v[l].substr(0, StatementAt(v[l])); };
    auto body = [&](std::size_t l) { return v[l].substr(StatementAt(v[l])); };
    switch (Pick(rng, 6)) {
    case 0:
        if (n == 0)
            return false;
        if (head(i).find_first_not_of(" \t") == std::string_view::npos)
            v.erase(v.begin() + static_cast<std::ptrdiff_t>(i));
        else
            v[i] = head(i);
        return true;
    case 1:
        if (n == 0)
            return false;
        v.insert(v.begin() + static_cast<std::ptrdiff_t>(to), body(i));
        return true;
    case 2:
        if (i == j)
            return false;
        made[0] = std::string(head(i)) + std::string(body(j));
        made[1] = std::string(head(j)) + std::string(body(i));
        v[i] = made[0];
        v[j] = made[1];
        return true;
    default: break;
    }
    std::vector<Token> numbers, words;
    Tokens(v, numbers, words);
    if (Pick(rng, 3) != 0) {
        if (numbers.empty())
            return false;
        const Token& t = numbers[Pick(rng, numbers.size())];
        bool hex = false;
        std::uint64_t old = ValueOf(v[t.line].substr(t.at, t.len), hex);
        made[0] = Replace(v[t.line], t, Number(rng, old, hex));
        v[t.line] = made[0];
        return true;
    }
    // A word of the grammar, or one of the text's own: a label where another was used.
    const std::vector<std::string_view>& grammar = Words();
    std::string_view with = grammar[Pick(rng, grammar.size())];
    if (!words.empty() && Pick(rng, 2) == 0) {
        const Token& u = words[Pick(rng, words.size())];
        with = v[u.line].substr(u.at, u.len);
    }
    if (words.empty() || Pick(rng, 4) == 0) {
        // A new statement: the word and a number.
        made[0] = std::string(with) + " " + Number(rng, 0, false);
        v.insert(v.begin() + static_cast<std::ptrdiff_t>(to), made[0]);
        return true;
    }
    const Token& t = words[Pick(rng, words.size())];
    made[0] = Replace(v[t.line], t, with);
    v[t.line] = made[0];
    return true;
}

std::size_t Store(const std::string& s, std::uint8_t* out, std::size_t maxOut)
{
    if (s.size() > maxOut)
        return 0;
    std::memcpy(out, s.data(), s.size());
    return s.size();
}

}  // namespace

std::size_t MutateText(std::uint8_t* data, std::size_t size, std::size_t maxSize, unsigned seed)
{
    Rng rng(seed);
    if (Pick(rng, 4) == 0)
        return LLVMFuzzerMutate(data, size, maxSize);
    Lines v = Split({reinterpret_cast<const char*>(data), size});
    std::string made[2];
    if (!Mutate(rng, v, made))
        return LLVMFuzzerMutate(data, size, maxSize);
    std::string s = Join(v);
    if (std::size_t n = Store(s, data, maxSize))
        return n;
    return LLVMFuzzerMutate(data, size, maxSize);
}

std::size_t CrossTexts(const std::uint8_t* a, std::size_t na, const std::uint8_t* b, std::size_t nb, std::uint8_t* out,
                       std::size_t maxOut, unsigned seed)
{
    Rng rng(seed);
    Lines x = Split({reinterpret_cast<const char*>(a), na});
    Lines y = Split({reinterpret_cast<const char*>(b), nb});
    std::size_t i = Pick(rng, x.size() + 1), j = Pick(rng, y.size() + 1);
    if (Pick(rng, 2) == 0) {
        // The head of one and the tail of the other.
        x.resize(i);
        x.insert(x.end(), y.begin() + static_cast<std::ptrdiff_t>(j), y.end());
    } else {
        // A run of the other's statements inside the one.
        std::size_t k = j + Pick(rng, std::min<std::size_t>(y.size() - j, 16) + 1);
        x.insert(x.begin() + static_cast<std::ptrdiff_t>(i), y.begin() + static_cast<std::ptrdiff_t>(j),
                 y.begin() + static_cast<std::ptrdiff_t>(k));
    }
    return Store(Join(x), out, maxOut);
}

}  // namespace yavu::fuzz

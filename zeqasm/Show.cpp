#include "Show.hpp"

#include <algorithm>

#include "Colour.hpp"
#include "Console.hpp"
#include "Fields.hpp"

namespace zeqasm {

namespace {

// A line longer than this many bytes is shown as this many around the column.
constexpr std::size_t kWindow = 160;

bool Continues(char c)
{
    return (static_cast<unsigned char>(c) & 0xc0) == 0x80;
}

// The length of the UTF-8 character at s[i], a byte of 0x80 or more, when a terminal shows it
// as a harmless character; 0 for a byte that starts no such character: a stray or overlong
// byte, a surrogate, a C1 control, or a character that reorders the text around it
// (U+202A to U+202E, U+2066 to U+2069).
std::size_t Character(std::string_view s, std::size_t i)
{
    const auto c = static_cast<unsigned char>(s[i]);
    const std::size_t n = c >= 0xc2 && c <= 0xdf ? 2 : c >= 0xe0 && c <= 0xef ? 3 : c >= 0xf0 && c <= 0xf4 ? 4 : 0;
    if (n == 0 || n > s.size() - i)
        return 0;
    std::uint32_t cp = c & (0x7fu >> n);
    for (std::size_t k = 1; k < n; ++k) {
        if (!Continues(s[i + k]))
            return 0;
        cp = cp << 6 | (static_cast<unsigned char>(s[i + k]) & 0x3fu);
    }
    constexpr std::uint32_t kLeast[] = {0, 0, 0xa0, 0x800, 0x10000};  // 0x80 to 0x9f: the C1 controls
    if (cp < kLeast[n] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff) || (cp >= 0x202a && cp <= 0x202e) ||
        (cp >= 0x2066 && cp <= 0x2069))
        return 0;
    return n;
}

}  // namespace

Shown ShowLine(std::string_view line, std::uint32_t column, bool colour)
{
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    const std::size_t at = std::min<std::size_t>(column > 0 ? column - 1 : 0, line.size());
    std::size_t lo = 0, hi = line.size();
    if (hi > kWindow) {
        lo = std::min(at > kWindow / 2 ? at - kWindow / 2 : 0, hi - kWindow);
        hi = lo + kWindow;
        while (lo > 0 && lo < at && Continues(line[lo]))
            ++lo;
        while (hi < line.size() && hi > at + 1 && Continues(line[hi]))
            --hi;
    }
    Shown s;
    if (lo > 0) {
        s.text = "...";
        s.caret = "   ";
    }
    bool under = false;  // the caret has its place
    for (std::size_t i = lo; i < hi;) {
        const char c = line[i];
        const auto b = static_cast<unsigned char>(c);
        std::size_t n = 1, blanks = 1;
        if (c == '\t' || yavu::format::Printable(b)) {
            s.text += c;
        } else if (b >= 0x80 && (n = Character(line, i)) > 0) {
            s.text.append(line, i, n);
        } else {
            constexpr char kHex[] = "0123456789abcdef";
            n = 1;
            blanks = 4;
            s.text += {'\\', 'x', kHex[b >> 4], kHex[b & 15]};
        }
        under = under || i + n > at;
        if (!under)
            s.caret.append(blanks, c == '\t' ? '\t' : ' ');
        i += n;
    }
    if (hi < line.size())
        s.text += "...";
    if (colour)
        s.caret += Colour::kCaret;
    s.caret += '^';
    if (colour)
        s.caret += Colour::kPlain;
    return s;
}

bool Messages::Find(std::uint32_t n, std::string_view& line)
{
    if (n == 0)
        return false;
    if (n < lastLine_) {
        lastLine_ = 1;
        lastAt_ = 0;
    }
    for (; lastLine_ < n; ++lastLine_) {
        std::size_t end = text_.find('\n', lastAt_);
        if (end == std::string_view::npos)
            return false;
        lastAt_ = end + 1;
    }
    line = text_.substr(lastAt_, text_.find('\n', lastAt_) - lastAt_);
    return true;
}

void Messages::Show(const yavu::Located& e, bool warning)
{
    if (style_.colour)
        Console::WriteString(warning ? Colour::kBold : Colour::kError);
    Console::WriteName(shown_);
    Console::WriteChar(':');
    Console::WriteLongCard(e.line);
    Console::WriteChar(':');
    Console::WriteLongCard(e.column);
    Console::WriteChar(':');
    if (style_.colour)
        Console::WriteString(Colour::kPlain);
    Console::WriteChar(' ');
    if (warning) {
        if (style_.colour)
            Console::WriteString(Colour::kWarning);
        Console::WriteString("warning:");
        if (style_.colour)
            Console::WriteString(Colour::kPlain);
        Console::WriteChar(' ');
    }
    Console::WriteString(Console::EscapedText(e.message));
    Console::WriteLn();
    std::string_view line;
    if (!style_.caret || !Find(e.line, line))
        return;
    Shown s = ShowLine(line, e.column, style_.colour);
    Console::WriteString(s.text);
    Console::WriteLn();
    Console::WriteString(s.caret);
    Console::WriteLn();
}

}  // namespace zeqasm

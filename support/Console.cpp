#include "Console.hpp"

#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace Console {

namespace {

// Every program writes through this module, so this is where a file-size limit is made to
// fail a write (of the output file or of standard output) instead of killing the program
// half-way: the program then stops with its own message and exit status 1.
[[maybe_unused]] const bool kFileSizeLimitFailsWrites = std::signal(SIGXFSZ, SIG_IGN) != SIG_ERR;

}  // namespace

void WriteChar(char c)
{
    std::fputc(static_cast<unsigned char>(c), stdout);
}

void WriteString(std::string_view text)
{
    WriteN(text.data(), static_cast<std::uint32_t>(text.substr(0, text.find('\0')).size()));
}

void WriteN(const char* chars, std::uint32_t count)
{
    if (count != 0)
        std::fwrite(chars, 1, count, stdout);
}

void WriteLn()
{
    WriteChar('\n');
}

void WriteInt(std::int32_t v)
{
    WriteLongInt(v);
}

void WriteLongInt(std::int64_t v)
{
    auto magnitude = static_cast<std::uint64_t>(v);
    if (v < 0) {
        WriteChar('-');
        magnitude = 0 - magnitude;  // two's-complement negation, so the most negative value prints too
    }
    WriteLongCard(magnitude);
}

void WriteLongCard(std::uint64_t v)
{
    char digits[20];
    std::uint32_t n = 0;
    do {
        digits[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    while (n > 0)
        WriteChar(digits[--n]);
}

void WriteBool(bool v)
{
    WriteString(v ? "TRUE" : "FALSE");
}

void WriteReal(double v)
{
    char field[64];
    auto r = std::to_chars(field, field + sizeof field, v, std::chars_format::fixed);
    if (r.ec != std::errc())
        r = std::to_chars(field, field + sizeof field, v);  // shortest form, with an exponent
    WriteN(field, static_cast<std::uint32_t>(r.ptr - field));
}

void Fatal(std::string_view message)
{
    WriteString(message);
    WriteLn();
    std::exit(1);  // flushes standard output, so the message is not lost
}

}  // namespace Console

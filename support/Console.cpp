#include "Console.hpp"

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

namespace Console {

namespace {

// Every program writes through this module, so this is where a file-size limit is made to
// fail a write (of the output file or of standard output) instead of killing the program
// half-way: the program then stops with its own message and exit status 1.
[[maybe_unused]] const bool kFileSizeLimitFailsWrites = std::signal(SIGXFSZ, SIG_IGN) != SIG_ERR;

// Output waits here until a line ends, so that a line reaches standard output in one write.
char pending[4096];
std::size_t used = 0;

void WriteOut(const char* chars, std::size_t n)
{
    while (n > 0) {
        ssize_t w = ::write(1, chars, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return;  // a closed or full standard output is not examined
        chars += w;
        n -= static_cast<std::size_t>(w);
    }
}

void Put(const char* chars, std::size_t n)
{
    if (used + n > sizeof pending)
        Flush();
    if (n > sizeof pending) {
        WriteOut(chars, n);
        return;
    }
    std::memcpy(pending + used, chars, n);
    used += n;
}

// What is still waiting when the program ends is written then.
struct FlushAtExit {
    ~FlushAtExit() { Flush(); }
} flushAtExit;

}  // namespace

void Flush()
{
    WriteOut(pending, used);
    used = 0;
}

void WriteChar(char c)
{
    Put(&c, 1);
}

void WriteString(std::string_view text)
{
    WriteN(text.data(), static_cast<std::uint32_t>(text.substr(0, text.find('\0')).size()));
}

void WriteName(std::string_view name)
{
    EachEscaped(name, [](const char* chars, std::size_t n) { Put(chars, n); });
}

void WriteDone(std::string_view program, std::string_view in, std::string_view out, std::uint64_t bytes)
{
    WriteString(program);
    WriteString(": ");
    WriteName(in);
    WriteString(" -> ");
    WriteName(out);
    WriteString(" : ok (");
    WriteLongCard(bytes);
    WriteString(" bytes)");
    WriteLn();
}

void WriteN(const char* chars, std::uint32_t count)
{
    Put(chars, count);
}

void WriteLn()
{
    WriteChar('\n');
    Flush();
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
    std::exit(1);
}

}  // namespace Console

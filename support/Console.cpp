#include "Console.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

namespace Console {

namespace {

// Output waits here until a line ends, so that a line reaches standard output in one write.
// A line longer than the fixed room moves to memory of its own, kept for later lines.
char fixedRoom[4096];
char* pending = fixedRoom;
std::size_t room = sizeof fixedRoom;
std::size_t used = 0;

int channel = 1;
int failure = 0;  // errno of the first write that failed; later output is dropped

void WriteOut(const char* chars, std::size_t n)
{
    while (n > 0 && failure == 0) {
        ssize_t w = ::write(channel, chars, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0) {
            failure = w < 0 ? errno : EIO;
            return;
        }
        chars += w;
        n -= static_cast<std::size_t>(w);
    }
}

bool Grow(std::size_t need)
{
    std::size_t want = std::max(need, 2 * room);
    void* p = pending == fixedRoom ? std::malloc(want) : std::realloc(pending, want);
    if (!p)
        return false;
    if (pending == fixedRoom)
        std::memcpy(p, fixedRoom, used);
    pending = static_cast<char*>(p);
    room = want;
    return true;
}

void Put(const char* chars, std::size_t n)
{
    if (room - used < n && !Grow(used + n)) {
        Flush();  // no memory for the whole line: it goes out in pieces
        if (n > room) {
            WriteOut(chars, n);
            return;
        }
    }
    std::memcpy(pending + used, chars, n);
    used += n;
}

// What is still waiting when the program ends is written then.
struct FlushAtExit {
    ~FlushAtExit() { Flush(); }
} flushAtExit;

}  // namespace

void SetAsideWriteSignals()
{
    std::signal(SIGXFSZ, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);
}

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

std::string EscapedText(std::string_view text)
{
    std::string s;
    Escaped(text, [&s](const char* chars, std::size_t n) { s.append(chars, n); });
    return s;
}

void ToStandardError()
{
    Flush();
    channel = 2;
}

int Finish(std::string_view program, int status)
{
    Flush();
    if (failure == 0)
        return status;
    if (channel == 1) {
        std::string line = std::string(program) + ": cannot write standard output: " + std::strerror(failure) + "\n";
        channel = 2;
        failure = 0;
        WriteOut(line.data(), line.size());
    }
    return 1;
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
    if (failure != 0 && channel == 1) {  // the message is lost there: standard error has it
        channel = 2;
        failure = 0;
        WriteString(message);
        WriteLn();
    }
    std::exit(1);
}

}  // namespace Console

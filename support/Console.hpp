// Console: all text output of the tool chain, to standard output, and the fatal stop.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace Console {

// The first call of every program's main. A write past the file-size limit, or into a pipe
// that nobody reads, then fails with its reason (File too large, Broken pipe) instead of
// killing the program half-way with SIGXFSZ or SIGPIPE, and the program ends with its own
// message and exit status 1. Called explicitly, not from a static initialiser, which the
// linker drops from a program that uses nothing else of its object file.
void SetAsideWriteSignals();

void WriteChar(char c);

// Writes the text up to, not including, its first NUL; all of it when it holds none.
void WriteString(std::string_view text);

// A fixed-length text: a character array ends at its first NUL or at its last element.
template <std::size_t N>
void WriteString(const char (&text)[N])
{
    WriteString(std::string_view(text, N));
}

// Hands put(chars, count) the bytes of text with each control character (below 0x20, and
// DEL, NUL included) as \n, \t, \r or \xHH, so that no byte of it can break the line it is
// in; every other byte stands as it is.
template <typename Put>
void Escaped(std::string_view text, const Put& put)
{
    static constexpr char kHex[] = "0123456789abcdef";
    for (char c : text) {
        auto b = static_cast<unsigned char>(c);
        if (b >= 0x20 && b != 0x7f) {
            put(&c, 1);
            continue;
        }
        const char* known = c == '\n' ? "\\n" : c == '\t' ? "\\t" : c == '\r' ? "\\r" : nullptr;
        const char hex[] = {'\\', 'x', kHex[b >> 4], kHex[b & 15]};
        put(known ? known : hex, known ? 2 : sizeof hex);
    }
}

// The same for a file name, which ends at its first NUL.
template <typename Put>
void EachEscaped(std::string_view name, const Put& put)
{
    Escaped(name.substr(0, name.find('\0')), put);
}

// A text escaped as Escaped gives it, as one string.
std::string EscapedText(std::string_view text);

// Writes a file name as WriteString does a text, escaped as EachEscaped gives it.
void WriteName(std::string_view name);

// The one line a program that wrote a file ends with: "program: IN -> OUT : ok (N bytes)",
// the names escaped as WriteName writes them.
void WriteDone(std::string_view program, std::string_view in, std::string_view out, std::uint64_t bytes);

// Writes exactly count characters, NULs included.
void WriteN(const char* chars, std::uint32_t count);

// The console line end is LF alone. Each line reaches standard output whole, in one write
// call however long it is (another only when the system takes part of it), unless the
// memory to hold it cannot be had: it then goes out in pieces as it comes.
void WriteLn();

// Writes what waits for the end of its line; the end of the program does so too.
void Flush();

// From now on every line goes to standard error: for a program whose standard output
// carries the file it writes.
void ToStandardError();

// A write to standard output that failed (a full device, a pipe nobody reads, the
// file-size limit) drops that line and every later one. Finish gives the exit status of a program
// that would end with status: after such a failure, 1, and a line on standard error,
// "program: cannot write standard output: REASON"; status otherwise. Fatal writes its
// message on standard error too when standard output has failed.
int Finish(std::string_view program, int status);

void WriteInt(std::int32_t v);
void WriteLongInt(std::int64_t v);
void WriteLongCard(std::uint64_t v);

// "TRUE" or "FALSE".
void WriteBool(bool v);

// The shortest decimal text that reads back as the same value: fixed-point while it fits
// a 64-character field, otherwise with an exponent.
void WriteReal(double v);

// Writes the message and a line end, then ends the process with exit status 1.
[[noreturn]] void Fatal(std::string_view message);

template <std::size_t N>
[[noreturn]] void Fatal(const char (&message)[N])
{
    Fatal(std::string_view(message, N));
}

}  // namespace Console

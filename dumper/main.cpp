// zeqdump: describes object files (.ZEB) and module images (.ZEQ) and reports what is wrong
// with them. Exit status 0 when every file was read and showed no error (and, with
// --fatal-warnings, no warning), 1 otherwise, 2 for a command line it does not understand.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <new>
#include <string>

#include "Console.hpp"
#include "FileIO.hpp"
#include "Options.hpp"
#include "Text.hpp"

namespace {

using namespace yavu::dump;

constexpr std::uint32_t kMaxRead = 1 << 20;
std::uint8_t buf[kMaxRead + 1];  // one byte more, to tell a file of exactly 1 MiB from a larger one

Out out(1);
constexpr std::size_t kOutRoom = 1 << 20;  // blocks and the largest common item, allocated once

// Running out of memory ends the run with its message after the descriptions written so
// far; the one being written is dropped.
void OutOfMemory()
{
    out.Clear();
    std::fputs("zeqdump: out of memory\n", stdout);
    std::exit(1);
}

// Why a file cannot be described, on standard error: "zeqdump: cannot read NAME: REASON"
// when the system refused it (what is the system's reason), "zeqdump: NAME: REASON" when
// zeqdump did; the name escaped as in every report line.
void Refused(const std::string& name, const std::string& why, bool system = false)
{
    std::string shown;
    Console::EachEscaped(name, [&shown](const char* chars, std::size_t n) { shown.append(chars, n); });
    std::cerr << "zeqdump: " << (system ? "cannot read " : "") << shown << ": " << why << "\n";
}

// Reads the named file, - for standard input; "" when it was read, else why not, which
// Refused has then reported.
std::string Read(const std::string& name, std::uint32_t& got)
{
    bool read = name == "-" ? FileIO::ReadFrom(0, buf, sizeof buf, got) : FileIO::ReadFile(name.c_str(), buf, sizeof buf, got);
    std::string why = !read ? std::strerror(errno) : got > kMaxRead ? "larger than 1 MiB; not read" : "";
    if (!why.empty())
        Refused(name, why, !read);
    return why;
}

int Run(int argc, char** argv)
{
    Command c = Parse(argc, argv);
    if (c.stop == Command::Stop::kBad)
        return 2;
    if (c.stop == Command::Stop::kDone) {
        if (std::fflush(stdout) == 0 && !std::ferror(stdout) && std::cout.flush())
            return 0;
        std::fprintf(stderr, "zeqdump: cannot write standard output: %s\n", std::strerror(errno));
        return 1;
    }
    // A description written into a file it describes would destroy it (1<>) or grow it (>>):
    // such a run reads and writes nothing.
    bool over = false;
    for (const std::string& name : c.files) {
        if (FileIO::OutputIsInput(1, name.c_str())) {
            Refused(name, "the same file as standard output");
            over = true;
        }
    }
    if (over)
        return 1;
    // The text form is written from the one string it is made in, so it needs no room here.
    if (!c.text)
        out.Reserve(kOutRoom);
    yavu::inspect::Inspector inspector;
    bool ok = true;
    for (const std::string& name : c.files) {
        std::uint32_t got = 0;
        std::string why = Read(name, got);
        if (!why.empty()) {
            if (c.json)
                JsonUnreadable(out, name, why);
            out.Flush();
            ok = false;
            continue;
        }
        if (c.text) {
            std::optional<std::string> t = yavu::Disassemble({buf, got}, yavu::NamedKind(name));
            if (!t) {
                Refused(name, "larger than " + std::to_string(yavu::kMaxTextFile) + " bytes, which no text form holds");
                ok = false;
                continue;
            }
            out.Write(*t);
            continue;
        }
        Model m = inspector.Describe(name, {buf, got}, c.options);
        if (c.json)
            Json(out, m);
        else if (c.dot)
            Dot(out, m);
        else if (c.findings)
            FindingLines(out, m, c.view.colour);
        else
            Text(out, m, c.view);
        out.Flush();  // each description whole before the next file is read
        ok = ok && m.errors == 0 && (!c.fatalWarnings || m.warnings == 0);
    }
    out.Flush();
    if (!out.ok())
        std::fprintf(stderr, "zeqdump: cannot write standard output: %s\n", std::strerror(out.error()));
    return ok && out.ok() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    Console::SetAsideWriteSignals();
    std::set_new_handler(OutOfMemory);
    try {
        return Run(argc, argv);
    } catch (const std::bad_alloc&) {  // memory the new handler does not see, such as calloc's
        out.Flush();
        out.Clear();
        std::fputs("zeqdump: out of memory\n", stdout);
        return 1;
    }
}

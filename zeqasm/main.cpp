// zeqasm: assembles the text form of an object file (.ZEB) or a module image (.ZEQ).
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include <unistd.h>

#include "Console.hpp"
#include "FileIO.hpp"
#include "Text.hpp"

namespace {

constexpr std::uint32_t kMaxText = 16u << 20;
char text[kMaxText + 1];  // one byte more, to tell a text of exactly the limit from a larger one

const char* const kUsage = "usage: zeqasm [--fatal-warnings] IN.zs OUT";

// What was wrong with the command line, and the usage line.
int Usage(const std::string& why)
{
    std::fprintf(stderr, "zeqasm: %s\n%s\n", why.c_str(), kUsage);
    return 2;
}

void Line(std::string_view a, std::string_view b = "", std::string_view c = "")
{
    Console::WriteString(a);
    Console::WriteString(b);
    Console::WriteString(c);
    Console::WriteLn();
}

// "zeqasm: WHAT NAME: the system's reason", the name escaped as in every report line.
[[noreturn]] void Failed(std::string_view what, std::string_view name)
{
    int err = errno;
    Console::WriteString("zeqasm: ");
    Console::WriteString(what);
    Console::WriteName(name);
    Console::WriteString(": ");
    Console::Fatal(std::strerror(err));
}

// One diagnostic: the text's name, the place, and the message.
void Report(const char* shown, const yavu::Located& e, std::string_view kind = "")
{
    Console::WriteName(shown);
    Console::WriteChar(':');
    Console::WriteLongCard(e.line);
    Console::WriteChar(':');
    Console::WriteLongCard(e.column);
    Line(": ", kind, Console::EscapedText(e.message));
}

int Run(int argc, char** argv)
{
    const char* names[2] = {};
    int n = 0;
    bool options = true;
    bool fatalWarnings = false;
    for (int k = 1; k < argc; ++k) {
        std::string_view a = argv[k];
        if (options && (a == "--help" || a == "-h")) {
            Line(kUsage);
            Line("Assembles the text IN (- for standard input) into the object file or module image OUT");
            Line("(- for standard output). The text's first statement, .zeb or .zeq, chooses which;");
            Line("zeqasm(1) gives the grammar.");
            Line("  --fatal-warnings  a file that hoister or the VM would refuse is an error");
            return 0;
        }
        if (options && (a == "--version" || a == "-V")) {
            Line("zeqasm (yavu tools) ", YAVU_VERSION);
            return 0;
        }
        if (options && a == "--") {
            options = false;
            continue;
        }
        if (options && a == "--fatal-warnings") {
            fatalWarnings = true;
            continue;
        }
        if (options && a.starts_with("--fatal-warnings="))
            return Usage("option --fatal-warnings takes no value");
        if (options && a.size() > 1 && a[0] == '-')
            return Usage("unknown option " + Console::EscapedText(a));
        if (n == 2)
            return Usage("extra name " + Console::EscapedText(a) + " after IN.zs and OUT");
        names[n++] = argv[k];
    }
    if (n == 0)
        return Usage("missing IN.zs and OUT");
    if (n == 1)
        return Usage("missing OUT after " + Console::EscapedText(names[0]));
    const char* in = names[0];
    const char* out = names[1];
    bool fromStdin = std::strcmp(in, "-") == 0;
    bool toStdout = std::strcmp(out, "-") == 0;
    const char* shown = fromStdin ? "<stdin>" : in;
    if (toStdout) {
        // Standard output carries the file: every line goes to standard error.
        Console::ToStandardError();
        if (::isatty(1))
            Console::Fatal("zeqasm: standard output is a terminal; redirect it, or name an output file");
    }
    if (toStdout ? FileIO::OutputIsInput(1, in) : fromStdin ? FileIO::SameFile(0, out) : FileIO::SameFile(in, out)) {
        Console::WriteString("zeqasm: ");
        Console::WriteName(shown);
        Console::WriteString(" and ");
        if (toStdout)
            Console::WriteString("standard output");
        else
            Console::WriteName(out);
        Console::Fatal(" are the same file");
    }
    std::uint32_t got = 0;
    auto* data = reinterpret_cast<std::uint8_t*>(text);
    if (!(fromStdin ? FileIO::ReadFrom(0, data, sizeof text, got) : FileIO::ReadFile(in, data, sizeof text, got)))
        Failed("cannot read ", shown);
    if (got > kMaxText) {
        Console::WriteString("zeqasm: ");
        Console::WriteName(shown);
        Console::Fatal(": larger than 16 MiB");
    }
    static yavu::Assembler assembler;
    yavu::Assembly r = assembler.Assemble({text, got});
    for (const yavu::Located& e : r.errors)
        Report(shown, e);
    if (!r)
        return 1;
    yavu::TextKind want = yavu::NamedKind(out);
    if (want != yavu::TextKind::kNone && want != r.kind)
        Console::Fatal(want == yavu::TextKind::kObject ? "zeqasm: the output names an object file (.ZEB), the text a module image (.zeq)"
                                                       : "zeqasm: the output names a module image (.ZEQ), the text an object file (.zeb)");
    // With --fatal-warnings a warning is an error like the others, and nothing is written.
    for (const yavu::Located& w : r.warnings)
        Report(shown, w, fatalWarnings ? "" : "warning: ");
    if (fatalWarnings && !r.warnings.empty())
        return 1;
    // The output is opened only now, so a failed run never creates or changes it.
    auto size = static_cast<std::uint32_t>(r.bytes.size());
    if (toStdout) {
        if (!FileIO::WriteTo(1, r.bytes.data(), size))
            Failed("cannot write ", "standard output");
        return 0;
    }
    if (!FileIO::WriteFile(out, r.bytes.data(), size))
        Failed("cannot write ", out);
    Console::WriteDone("zeqasm", in, out, size);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    Console::SetAsideWriteSignals();
    try {
        return Console::Finish("zeqasm", Run(argc, argv));
    } catch (const std::bad_alloc&) {
        Console::Fatal("zeqasm: out of memory");
    }
}

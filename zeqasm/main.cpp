// zeqasm: assembles the text form of an object file (.ZEB) or a module image (.ZEQ).
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "Console.hpp"
#include "FileIO.hpp"
#include "Text.hpp"

namespace {

constexpr std::uint32_t kMaxText = 16u << 20;
char text[kMaxText + 1];  // one byte more, to tell a text of exactly the limit from a larger one

const char* const kUsage = "usage: zeqasm IN.zs OUT";

int Usage(const char* why)
{
    if (why)
        std::fprintf(stderr, "zeqasm: %s\n", why);
    std::fprintf(stderr, "%s\n", kUsage);
    return 2;
}

void Line(std::string_view a, std::string_view b = "", std::string_view c = "")
{
    Console::WriteString(a);
    Console::WriteString(b);
    Console::WriteString(c);
    Console::WriteLn();
}

// The kind of file an output name's extension asks for, when it names one.
yavu::TextKind Wanted(std::string_view name)
{
    if (name.size() < 4 || name[name.size() - 4] != '.')
        return yavu::TextKind::kNone;
    char ext[4] = {};
    for (int k = 0; k < 3; ++k)
        ext[k] = static_cast<char>(name[name.size() - 3 + static_cast<std::size_t>(k)] | 0x20);
    if (std::strcmp(ext, "zeb") == 0)
        return yavu::TextKind::kObject;
    return std::strcmp(ext, "zeq") == 0 ? yavu::TextKind::kImage : yavu::TextKind::kNone;
}

// One diagnostic: the text's name, the place, and the message.
void Report(const char* shown, const yavu::Located& e, std::string_view kind = "")
{
    Console::WriteName(shown);
    Console::WriteChar(':');
    Console::WriteLongCard(e.line);
    Console::WriteChar(':');
    Console::WriteLongCard(e.column);
    Line(": ", kind, e.message);
}

int Run(int argc, char** argv)
{
    const char* names[2] = {};
    int n = 0;
    bool fatalWarnings = false;
    for (int k = 1; k < argc; ++k) {
        std::string_view a = argv[k];
        if (a == "--help") {
            Line(kUsage);
            Line("Assembles the text IN (- for standard input) into the object file or module image OUT.");
            Line("The text's first statement, .zeb or .zeq, chooses which; zeqasm(1) gives the grammar.");
            Line("  --fatal-warnings  a file that hoister or the VM would refuse is an error");
            return 0;
        }
        if (a == "--version") {
            Line("zeqasm (yavu tools) ", YAVU_VERSION);
            return 0;
        }
        if (a == "--fatal-warnings") {
            fatalWarnings = true;
            continue;
        }
        if (a.size() > 1 && a[0] == '-') {
            std::string shown;
            Console::EachEscaped(a, [&shown](const char* chars, std::size_t len) { shown.append(chars, len); });
            std::fprintf(stderr, "zeqasm: unknown option %s\n", shown.c_str());
            return Usage(nullptr);
        }
        if (n == 2)
            return Usage("one input and one output");
        names[n++] = argv[k];
    }
    if (n != 2)
        return Usage(nullptr);
    const char* in = names[0];
    const char* out = names[1];
    const char* shown = std::strcmp(in, "-") == 0 ? "<stdin>" : in;
    std::uint32_t got = 0;
    auto* data = reinterpret_cast<std::uint8_t*>(text);
    bool read = std::strcmp(in, "-") == 0 ? FileIO::ReadFrom(0, data, sizeof text, got) : FileIO::ReadFile(in, data, sizeof text, got);
    if (!read)
        Console::Fatal("zeqasm: cannot read input");
    if (got > kMaxText)
        Console::Fatal("zeqasm: input larger than 16 MiB");
    static yavu::Assembler assembler;
    yavu::Assembly r = assembler.Assemble({text, got});
    for (const yavu::Located& e : r.errors)
        Report(shown, e);
    if (!r)
        return 1;
    yavu::TextKind want = Wanted(out);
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
    if (!FileIO::WriteFile(out, r.bytes.data(), size))
        Console::Fatal("zeqasm: cannot write output");
    Console::WriteDone("zeqasm", in, out, size);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    try {
        return Run(argc, argv);
    } catch (const std::bad_alloc&) {
        Console::Fatal("zeqasm: out of memory");
    }
}

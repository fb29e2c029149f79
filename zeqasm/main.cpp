// zeqasm: assembles the text form of an object file (.ZEB) or a module image (.ZEQ).
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include <unistd.h>

#include "Colour.hpp"
#include "Console.hpp"
#include "FileIO.hpp"
#include "Show.hpp"
#include "Text.hpp"

namespace {

// 16u << 20 is 16,777,216 bytes. The message for a larger text spells the limit out as 16 MiB, so
// the two must change together.
constexpr std::uint32_t kMaxText = 16u << 20;
char text[kMaxText + 1];  // one byte more, to tell a text of exactly the limit from a larger one

const char* const kUsage = "usage: zeqasm [--fatal-warnings] [--caret] [--no-caret] [--color[=WHEN]] IN.zs OUT";

// What was wrong with the command line, and the usage line.
int Usage(const std::string& why)
{
    std::fprintf(stderr, "zeqasm: %s\n%s\n", why.c_str(), kUsage);
    // The exit status is 2 for a bad command line, against the 1 that Run returns for a text with
    // errors.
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
    // Read before anything is written, since the Console calls below may change errno. For the
    // same reason a caller must come here straight after the call that failed.
    int err = errno;
    Console::WriteString("zeqasm: ");
    Console::WriteString(what);
    Console::WriteName(name);
    Console::WriteString(": ");
    Console::Fatal(std::strerror(err));
}

// Works in a fixed order: arguments, same-file check, reading, assembling, messages, and the
// output last. Returns the exit status: 0 when done, 1 when the text has errors or fatal warnings,
// 2 from Usage. Failures of reading or writing do not come back here: they end in Console::Fatal.
int Run(int argc, char** argv)
{
    const char* names[2] = {};
    int n = 0;
    // Cleared by "--", after which every argument is a name, even one that starts with '-'.
    bool options = true;
    bool fatalWarnings = false;
    std::optional<bool> caret;  // as the terminal decides, unless --caret or --no-caret
    Colour::When colour = Colour::When::kAuto;
    for (int k = 1; k < argc; ++k) {
        std::string_view a = argv[k];
        // Acts at once, so arguments after it are not looked at, while a bad one before it has
        // already ended in Usage.
        if (options && (a == "--help" || a == "-h")) {
            Line(kUsage);
            Line("Assembles the text IN (- for standard input) into the object file or module image OUT");
            Line("(- for standard output). The text's first statement, .zeb or .zeq, chooses which;");
            Line("zeqasm(1) gives the grammar.");
            Line("  --fatal-warnings  a file that hoister or the VM would refuse is an error");
            Line("  --caret           after each message, the text's line and a caret under the column");
            Line("                    (the default when the messages go to a terminal)");
            Line("  --no-caret        the message lines alone");
            Line("  --color[=WHEN]    colour the messages: auto (the default: on a terminal, unless NO_COLOR");
            Line("                    is set), always (what --color alone asks for) or never");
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
        if (options && (a == "--caret" || a == "--no-caret")) {
            caret = a == "--caret";
            continue;
        }
        constexpr std::string_view kColorIs = "--color=";
        if (options && (a == "--color" || a.starts_with(kColorIs))) {
            // The min keeps substr within range: "--color" has 7 characters and kColorIs 8, and
            // substr(8) would throw. It gives an empty value for "--color" and "never" for
            // "--color=never".
            std::string_view value = a.substr(std::min(a.size(), kColorIs.size()));
            std::optional<Colour::When> when = a == "--color" ? Colour::When::kAlways : Colour::Named(value);
            if (!when)
                return Usage("option --color " + std::string(Colour::kValues) + ", not " +
                             (value.empty() ? std::string("an empty value") : Console::EscapedText(value)));
            colour = *when;
            continue;
        }
        // The exact flags were taken above, so this catches only forms such as "--caret=1".
        // "--caretx" has no '=' after the flag and falls through to the unknown option below.
        if (options)
            for (std::string_view flag : {"--fatal-warnings", "--caret", "--no-caret"})
                if (a.starts_with(flag) && a.size() > flag.size() && a[flag.size()] == '=')
                    return Usage("option " + std::string(flag) + " takes no value");
        // A lone "-" has size 1 and so passes as a name, for standard input or output.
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
    // This looks at the name alone, so "-" means the standard stream even after "--"; a file of
    // that name has to be given as "./-".
    bool fromStdin = std::strcmp(in, "-") == 0;
    bool toStdout = std::strcmp(out, "-") == 0;
    const char* shown = fromStdin ? "<stdin>" : in;
    if (toStdout) {
        // Standard output carries the file: every line goes to standard error.
        Console::ToStandardError();
        if (::isatty(1))
            Console::Fatal("zeqasm: standard output is a terminal; redirect it, or name an output file");
    }
    // Must come before the output is opened, because writing over the input would destroy the
    // text.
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
    // The read may fill the whole array: got is then 16,777,217, one above kMaxText, and the text
    // is refused below, while one of exactly 16,777,216 bytes passes.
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
    // The messages go where every line goes: standard error when standard output is the file.
    const int channel = toStdout ? 2 : 1;
    // Messages keeps views of the text and of shown, not copies, so the buffer must stay unchanged
    // until the last message is out. Without --caret or --no-caret, the carets depend on whether
    // the messages' own channel is a terminal.
    zeqasm::Messages messages({text, got}, shown,
                              {Colour::On(colour, channel), caret.value_or(::isatty(channel) == 1)});
    for (const yavu::Located& e : r.errors)
        messages.Show(e, false);
    // r is false when it lists any error, and its bytes count only without one.
    if (!r)
        return 1;
    yavu::TextKind want = yavu::NamedKind(out);
    // A name that gives kNone goes with either kind. A text that starts with .zeb and an OUT of
    // "a.zeq" stop here, before any warning is shown.
    if (want != yavu::TextKind::kNone && want != r.kind)
        Console::Fatal(want == yavu::TextKind::kObject ? "zeqasm: the output names an object file (.ZEB), the text a module image (.zeq)"
                                                       : "zeqasm: the output names a module image (.ZEQ), the text an object file (.zeb)");
    // With --fatal-warnings a warning is an error like the others, and nothing is written.
    for (const yavu::Located& w : r.warnings)
        messages.Show(w, !fatalWarnings);
    if (fatalWarnings && !r.warnings.empty())
        return 1;
    // The output is opened only now, so a failed run never creates or changes it.
    auto size = static_cast<std::uint32_t>(r.bytes.size());
    if (toStdout) {
        if (!FileIO::WriteTo(1, r.bytes.data(), size))
            Failed("cannot write ", "standard output");
        // Returns before WriteDone, so a file sent to standard output gets no closing line.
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
    // Comes before Run so that it is in force for the first write.
    Console::SetAsideWriteSignals();
    try {
        return Console::Finish("zeqasm", Run(argc, argv));
    } catch (const std::bad_alloc&) {
        Console::Fatal("zeqasm: out of memory");
    }
}

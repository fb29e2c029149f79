// hoister: translates an object file (.ZEB) into a module image (.ZEQ).
#include <new>
#include <string_view>

#include "Console.hpp"
#include "FileIO.hpp"
#include "Translate.hpp"

namespace {

void Usage()
{
    Console::WriteString("usage: hoister in.ZEB out.ZEQ");
    Console::WriteLn();
}

void Line(std::string_view text)
{
    Console::WriteString(text);
    Console::WriteLn();
}

// The two names; false when the command line holds anything else: too few or too many
// names, an empty one, or an option (a word other than - that starts with -, before --).
bool Names(int argc, char** argv, const char*& inName, const char*& outName)
{
    const char* names[2] = {};
    int n = 0;
    bool options = true;
    for (int k = 1; k < argc; ++k) {
        std::string_view a = argv[k];
        if (options && a == "--") {
            options = false;
            continue;
        }
        if ((options && a.size() > 1 && a[0] == '-') || a.empty() || n == 2)
            return false;
        names[n++] = argv[k];
    }
    inName = names[0];
    outName = names[1];
    return n == 2;
}

int Run(int argc, char** argv)
{
    if (argc == 2) {
        std::string_view a = argv[1];
        if (a == "--help" || a == "-h") {
            Usage();
            Line("Translates the object file in.ZEB (- for standard input) into the module image out.ZEQ.");
            Line("hoister(1) says how the output file is written.");
            return 0;
        }
        if (a == "--version" || a == "-V") {
            Line("hoister (yavu tools) " YAVU_VERSION);
            return 0;
        }
    }
    const char* inName = nullptr;
    const char* outName = nullptr;
    // Nothing is read or written unless the command line names exactly the two files.
    if (!Names(argc, argv, inName, outName)) {
        Usage();
        return 1;
    }
    bool fromStdin = std::string_view(inName) == "-";
    // The output would replace the input it was made from.
    if (fromStdin ? FileIO::SameFile(0, outName) : FileIO::SameFile(inName, outName))
        Console::Fatal("hoister: input and output are the same file");
    // Never destroyed: the process ends right after the write, and handing the working
    // state back to the system at exit would only delay the end.
    static yavu::Translator& translator = *new yavu::Translator;
    std::span<std::uint8_t> input = translator.Input();
    std::uint32_t got = 0;
    auto size = static_cast<std::uint32_t>(input.size());
    if (!(fromStdin ? FileIO::ReadFrom(0, input.data(), size, got) : FileIO::ReadFile(inName, input.data(), size, got)))
        Console::Fatal("hoister: cannot read input");
    yavu::Result r = translator.TranslateInput(got);
    if (!r)
        Console::Fatal(r.message());
    // The output is opened only now, so a failed run never creates or changes it.
    auto written = static_cast<std::uint32_t>(r.file.size());
    if (!FileIO::WriteFile(outName, r.file.data(), written))
        Console::Fatal("hoister: cannot write output");
    Console::WriteDone("hoister", inName, outName, written);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    Console::SetAsideWriteSignals();
    try {
        return Console::Finish("hoister", Run(argc, argv));
    } catch (const std::bad_alloc&) {  // the working state, when the address space is too small
        Console::Fatal("hoister: out of memory");
    }
}

// hoister: translates an object file (.ZEB) into a module image (.ZEQ).
#include <new>

#include "Console.hpp"
#include "FileIO.hpp"
#include "Translate.hpp"

namespace {

void Usage()
{
    Console::WriteString("usage: hoister in.ZEB out.ZEQ");
    Console::WriteLn();
}

int Run(int argc, char** argv)
{
    const char* inName = argc > 1 ? argv[1] : "";
    const char* outName = argc > 2 ? argv[2] : "";
    if (*inName == '\0' || *outName == '\0') {
        Usage();
        return 1;
    }
    // Never destroyed: the process ends right after the write, and handing the working
    // state back to the system at exit would only delay the end.
    static yavu::Translator& translator = *new yavu::Translator;
    std::span<std::uint8_t> input = translator.Input();
    std::uint32_t got = 0;
    if (!FileIO::ReadFile(inName, input.data(), static_cast<std::uint32_t>(input.size()), got))
        Console::Fatal("hoister: cannot read input");
    yavu::Result r = translator.TranslateInput(got);
    if (!r)
        Console::Fatal(r.message());
    // The output is opened only now, so a failed run never creates or changes it.
    auto size = static_cast<std::uint32_t>(r.file.size());
    if (!FileIO::WriteFile(outName, r.file.data(), size))
        Console::Fatal("hoister: cannot write output");
    Console::WriteDone("hoister", inName, outName, size);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    try {
        return Run(argc, argv);
    } catch (const std::bad_alloc&) {  // the working state, when the address space is too small
        Console::Fatal("hoister: out of memory");
    }
}

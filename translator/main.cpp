// hoister: translates an object file (.ZEB) into a module image (.ZEQ).
#include "Console.hpp"
#include "FileIO.hpp"
#include "Hoister.hpp"

namespace {

Hoister::State state;  // too large for the stack

void Usage()
{
    Console::WriteString(Hoister::Msg::kUsage);
    Console::WriteLn();
}

}  // namespace

int main(int argc, char** argv)
{
    const char* inName = argc > 1 ? argv[1] : "";
    const char* outName = argc > 2 ? argv[2] : "";
    if (*inName == '\0' || *outName == '\0') {
        Usage();
        return 1;
    }
    if (!FileIO::ReadFile(inName, state.src, Hoister::kBufSize, state.got))
        Console::Fatal(Hoister::Msg::kCannotRead);
    if (const char* failure = Hoister::Translate(state))
        Console::Fatal(failure);
    // The output is opened only now, so a failed run never creates or changes it.
    if (!FileIO::WriteFile(outName, state.dst, Hoister::FileSize(state)))
        Console::Fatal(Hoister::Msg::kCannotWrite);
    Console::WriteString("hoister: ");
    Console::WriteString(inName);
    Console::WriteString(" -> ");
    Console::WriteString(outName);
    Console::WriteString(" : ok (");
    Console::WriteLongCard(Hoister::FileSize(state));
    Console::WriteString(" bytes)");
    Console::WriteLn();
    return 0;
}

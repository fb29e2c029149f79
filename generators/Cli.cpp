#include "Cli.hpp"

#include <cstring>

#include "Console.hpp"

namespace Cli {

namespace {

void Usage(const char* program)
{
    Console::WriteString("usage: ");
    Console::WriteString(program);
    Console::WriteLn();
}

}  // namespace

int Arguments(int argc, char** argv, const char* program, const char* summary)
{
    if (argc < 2)
        return -1;
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        Usage(program);
        Console::WriteString(summary);
        Console::WriteLn();
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        Console::WriteString(program);
        Console::WriteString(" (yavu tools) " YAVU_VERSION);
        Console::WriteLn();
        return 0;
    }
    Usage(program);
    return 1;
}

}  // namespace Cli

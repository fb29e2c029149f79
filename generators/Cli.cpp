/*
 * Sorts the arguments into cases and answers on the spot: both options and the usage refusal print
 * through Console and return what Console::Finish makes of their status, so the caller must stop
 * on it.
 */
#include "Cli.hpp"

#include <string_view>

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
    // Only a lone argument is compared, so --help with a second word is refused.
    std::string_view a = argc == 2 ? argv[1] : "";
    if (argc < 2 || (argc == 2 && a == "--"))
        return -1;
    if (a == "--help" || a == "-h") {
        Usage(program);
        Console::WriteString(summary);
        Console::WriteLn();
        return Console::Finish(program, 0);
    }
    if (a == "--version" || a == "-V") {
        Console::WriteString(program);
        Console::WriteString(" (yavu tools) " YAVU_VERSION);
        Console::WriteLn();
        return Console::Finish(program, 0);
    }
    Usage(program);
    return Console::Finish(program, 1);
}

}  // namespace Cli

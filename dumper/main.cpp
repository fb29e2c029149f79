// zeqdump: describes object files (.ZEB) and module images (.ZEQ) and reports what is wrong
// with them. Exit status 0 when every file was read and showed no error, 1 otherwise.
#include <cstdint>
#include <string>

#include "Console.hpp"
#include "Dump.hpp"
#include "FileIO.hpp"

namespace {

constexpr std::uint32_t kMaxRead = 1 << 20;
std::uint8_t buf[kMaxRead];

void Line(const std::string& s)
{
    Console::WriteString(s);
    Console::WriteLn();
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        Line("usage: zeqdump FILE...");
        return 1;
    }
    bool ok = true;
    for (int i = 1; i < argc; ++i) {
        Line(std::string("== ") + argv[i]);
        std::uint32_t got = 0;
        if (!FileIO::ReadFile(argv[i], buf, kMaxRead, got)) {
            Line("error: cannot read the file");
            ok = false;
            continue;
        }
        if (got == kMaxRead) {
            Line("error: larger than 1 MiB; not read");
            ok = false;
            continue;
        }
        Dump::Report r = Dump::File(buf, got);
        for (const auto& l : r.lines)
            Line(l);
        ok = ok && r.errors == 0;
    }
    return ok ? 0 : 1;
}

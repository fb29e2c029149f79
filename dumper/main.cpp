// zeqdump: describes object files (.ZEB) and module images (.ZEQ) and reports what is wrong
// with them. Exit status 0 when every file was read and showed no error, 1 otherwise, 2 for
// a command line it does not understand.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <new>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "Dump.hpp"
#include "FileIO.hpp"
#include "Text.hpp"

namespace {

constexpr std::uint32_t kMaxRead = 1 << 20;
std::uint8_t buf[kMaxRead + 1];  // one byte more, to tell a file of exactly 1 MiB from a larger one

// Running out of memory ends the run with its message where the allocation fails: unwinding
// would destroy the descriptions' JSON trees, and destroying one allocates.
void OutOfMemory()
{
    std::cout.flush();
    std::fputs("zeqdump: out of memory\n", stdout);
    std::exit(1);
}

const char* const kUsage = "usage: zeqdump [--headers] [--code] [--findings] [--json] [--file-offsets] [--asm] FILE...";

int Run(int argc, char** argv)
{
    CLI::App app("Describes and checks yavu object files (.ZEB) and module images (.ZEQ).", "zeqdump");
    bool headers = false, code = false, findings = false, json = false, text = false;
    Dump::Options options;
    std::vector<std::string> files;
    app.add_flag("--headers", headers, "Headers and tables, without the code listing");
    app.add_flag("--code", code, "The code listing, without headers and tables");
    app.add_flag("--findings", findings, "Findings only, one line each led by the file's name");
    app.add_flag("--json", json, "One JSON document per file, each on one line");
    app.add_flag("--file-offsets", options.fileOffsets, "Offsets counted from the start of the file");
    app.add_flag("--asm", text, "The text form, which zeqasm assembles back into the same bytes");
    app.set_version_flag("--version", "zeqdump (yavu tools) " YAVU_VERSION);
    app.add_option("FILE", files, "Files to describe; - reads standard input")->required();
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        std::cout << app.help();
        return 0;
    } catch (const CLI::CallForVersion&) {
        std::cout << app.version() << "\n";
        return 0;
    } catch (const CLI::ParseError& e) {
        std::cerr << "zeqdump: " << e.what() << "\n" << kUsage << "\n";
        return 2;
    }

    Dump::View view;
    if (headers || code) {
        view.headers = headers;
        view.code = code;
    }
    bool ok = true;
    for (const std::string& name : files) {
        std::uint32_t got = 0;
        bool read = name == "-" ? FileIO::ReadFrom(0, buf, sizeof buf, got)
                                : FileIO::ReadFile(name.c_str(), buf, sizeof buf, got);
        std::string why = read ? "" : std::strerror(errno);
        if (read && got > kMaxRead) {
            read = false;
            why = "larger than 1 MiB; not read";
        }
        if (!read) {
            std::cout << name << ": error: " << why << "\n";
            ok = false;
            continue;
        }
        if (text) {
            std::optional<std::string> t = yavu::Disassemble({buf, got});
            std::cout << (t ? *t : name + ": error: larger than 65536 bytes, which no text form holds\n");
            ok = ok && t;
            continue;
        }
        Dump::Json d = Dump::Describe(name, buf, got, options);
        if (json)
            std::cout << d.dump() << "\n";
        else if (findings)
            std::cout << Dump::FindingLines(d);
        else
            std::cout << Dump::Text(d, view);
        ok = ok && Dump::Errors(d) == 0;
    }
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    std::set_new_handler(OutOfMemory);
    try {
        return Run(argc, argv);
    } catch (const std::bad_alloc&) {  // memory the new handler does not see, such as calloc's
        std::fputs("zeqdump: out of memory\n", stdout);
        return 1;
    }
}

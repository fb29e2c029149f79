// check OBJECTS IMAGES: translates every OBJECTS/<name>.ZEB in-process and compares the
// image with IMAGES/<name>.ZEQ, and assembles the image's text form back into it; checks
// that each image has no error, the same image with a file-header byte set (a warning
// only) and with its checksum damaged (an error); prints how many matched, how many of
// them a VM would load (no finding at all) and the library's version, exit status 1 on
// any difference or when the library is not the one the headers belong to.
// check --show FILE: prints FILE's listing, then its JSON document, as zeqdump writes them.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include <yavu/Dump.hpp>
#include <yavu/Inspect.hpp>
#include <yavu/Text.hpp>
#include <yavu/Translate.hpp>
#include <yavu/Version.hpp>

namespace fs = std::filesystem;

// A build tool's check: true when the image has no error, else false with its errors
// printed. A VM's gate is stricter: report.clean(), no warning either.
static bool Readable(const yavu::inspect::Report& report, const char* name)
{
    if (report)
        return true;
    for (const yavu::inspect::Finding& f : report.findings)
        if (f.severity() == yavu::inspect::Severity::kError)
            std::printf("%s: image %lld: %s [%s]\n", name, static_cast<long long>(f.offset), f.text.c_str(),
                        yavu::inspect::Info(f.code).name.data());
    return false;
}

static std::vector<std::uint8_t> Read(const fs::path& p)
{
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--show") == 0) {
        std::vector<std::uint8_t> file = Read(argv[2]);
        yavu::dump::Dumper dumper;
        std::fputs(dumper.Listing({argv[2], file}).c_str(), stdout);
        std::fputs(dumper.Json({argv[2], file}).c_str(), stdout);
        return 0;
    }
    if (argc != 3) {
        std::puts("usage: check OBJECTS IMAGES | check --show FILE");
        return 1;
    }
    yavu::Translator translator;
    yavu::Assembler assembler;
    yavu::Disassembler disassembler;
    yavu::inspect::Inspector inspector;
    int matched = 0, clean = 0, failed = 0;
    for (const auto& e : fs::directory_iterator(argv[1])) {
        if (e.path().extension() != ".ZEB")
            continue;
        yavu::Result r = translator.Translate(Read(e.path()));
        std::vector<std::uint8_t> image = Read(fs::path(argv[2]) / e.path().filename().replace_extension(".ZEQ"));
        bool again = assembler.Assemble(disassembler.Disassemble(image).value_or("")).bytes == image;
        yavu::inspect::Report report = inspector.Check(image);
        bool readable = Readable(report, e.path().c_str());
        std::vector<std::uint8_t> warned = image;
        warned.at(8) ^= 1;  // a file-header byte after the magic: a warning, no error
        yavu::inspect::Report header = inspector.Check(warned);
        bool warns = header && !header.clean() && header.warnings == report.warnings + 1;
        std::vector<std::uint8_t> damaged = image;
        damaged.at(64 + 0x120) ^= 1;  // the module header's checksum
        yavu::inspect::Report refused = inspector.Check(damaged);
        bool refuses = !refused && !refused.clean() && refused.errors == 1 &&
                       refused.findings.at(0).code == yavu::inspect::Code::kChecksum && refused.findings[0].field == "checksum";
        if (!r || !std::equal(r.file.begin(), r.file.end(), image.begin(), image.end()) || !again || !readable || !warns ||
            !refuses) {
            std::printf("%s: %s\n", e.path().c_str(),
                        !r ? r.message() : !again ? "text form differs" : !readable ? "image has errors" : !warns ? "warning not seen"
                        : !refuses ? "damage not found" : "image differs");
            ++failed;
        } else {
            ++matched;
            clean += report.clean();
        }
    }
    std::printf("%d images match, %d clean, library %s\n", matched, clean, yavu::Version());
    return failed == 0 && matched > 0 && std::strcmp(yavu::Version(), YAVU_VERSION_STRING) == 0 ? 0 : 1;
}

// check OBJECTS IMAGES: translates every OBJECTS/<name>.ZEB in-process and compares the
// image with IMAGES/<name>.ZEQ, and assembles the image's text form back into it; checks
// each image as a VM would before it loads it, and the same image with its checksum
// damaged, which it must refuse; prints how many matched, exit status 1 on any difference.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include <yavu/Inspect.hpp>
#include <yavu/Text.hpp>
#include <yavu/Translate.hpp>

namespace fs = std::filesystem;

// A VM's check: true to load the image, false with its errors printed.
static bool Load(yavu::inspect::Inspector& inspector, const std::vector<std::uint8_t>& bytes, const char* name)
{
    yavu::inspect::Report report = inspector.Check(bytes);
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
    if (argc != 3) {
        std::puts("usage: check OBJECTS IMAGES");
        return 1;
    }
    yavu::Translator translator;
    yavu::inspect::Inspector inspector;
    int matched = 0, failed = 0;
    for (const auto& e : fs::directory_iterator(argv[1])) {
        if (e.path().extension() != ".ZEB")
            continue;
        yavu::Result r = translator.Translate(Read(e.path()));
        std::vector<std::uint8_t> image = Read(fs::path(argv[2]) / e.path().filename().replace_extension(".ZEQ"));
        bool again = yavu::Assemble(yavu::Disassemble(image).value_or("")).bytes == image;
        bool loads = Load(inspector, image, e.path().c_str());
        std::vector<std::uint8_t> damaged = image;
        damaged.at(64 + 0x120) ^= 1;  // the module header's checksum
        yavu::inspect::Report refused = inspector.Check(damaged);
        bool refuses = !refused && refused.errors == 1 && refused.findings.at(0).code == yavu::inspect::Code::kChecksum &&
                       refused.findings[0].field == "checksum";
        if (!r || !std::equal(r.file.begin(), r.file.end(), image.begin(), image.end()) || !again || !loads || !refuses) {
            std::printf("%s: %s\n", e.path().c_str(),
                        !r ? r.message() : !again ? "text form differs" : !loads ? "image not loaded" : !refuses ? "damage not found" : "image differs");
            ++failed;
        } else {
            ++matched;
        }
    }
    std::printf("%d images match\n", matched);
    return failed == 0 && matched > 0 ? 0 : 1;
}

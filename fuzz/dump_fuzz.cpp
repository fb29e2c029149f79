// libFuzzer target: zeqdump's description of arbitrary bytes, read as an object file and,
// with the magic in front, as a module image, in every view (the listing with its jump
// arrows, the graph) and with offsets counted both ways. It traps when a JSON document does
// not match zeqdump's schema; else only the sanitizers' findings count.
#include <cstdint>
#include <cstring>
#include <vector>

#include "SchemaCheck.hpp"
#include "Views.hpp"

namespace {

namespace dump = yavu::dump;

void CheckedJson(const dump::Model& m)
{
    static dump::Out out;  // its buffer kept from one document to the next
    out.Clear();
    dump::Json(out, m);
    yavu::fuzz::HoldToSchema(out.text());
}

void All(const std::uint8_t* data, std::size_t size)
{
    static yavu::inspect::Inspector inspector;
    dump::Model m = inspector.Describe("fuzz", {data, size}, {});
    dump::Out out;
    dump::Text(out, m, {true, true, true});
    CheckedJson(m);
    dump::Dot(out, m);
    dump::FindingLines(out, inspector.Describe("fuzz", {data, size}, {false, false}));
    dump::Model inFile = inspector.Describe("fuzz", {data, size}, {true, true});  // offsets from the file's start
    dump::Text(out, inFile, {});
    CheckedJson(inFile);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    All(data, size);
    std::vector<std::uint8_t> image(size + 4);
    std::memcpy(image.data(), "YAVU", 4);
    if (size > 0)
        std::memcpy(image.data() + 4, data, size);
    All(image.data(), image.size());
    return 0;
}

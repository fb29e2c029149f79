#include "Dump.hpp"

#include "Views.hpp"

namespace yavu::dump {

namespace {

// A view written into a string of its own.
template <typename Write>
std::string Written(Write&& write)
{
    Out out;
    write(out);
    return std::string(out.text());
}

}  // namespace

std::string Listing(const Model& m, const View& view)
{
    return Written([&](Out& out) { Text(out, m, view); });
}

std::string Json(const Model& m)
{
    return Written([&](Out& out) { Json(out, m); });
}

std::string Dot(const Model& m)
{
    return Written([&](Out& out) { Dot(out, m); });
}

std::string Findings(const Model& m, bool colour)
{
    return Written([&](Out& out) { FindingLines(out, m, colour); });
}

std::optional<std::string> Asm(const Model& m)
{
    return Disassemble(m.bytes, NamedKind(m.name));
}

std::string Dumper::Listing(const Input& in, const View& view)
{
    return dump::Listing(inspector_.Describe(in.name, in.bytes, {.fileOffsets = in.fileOffsets}), view);
}

std::string Dumper::Json(const Input& in)
{
    return dump::Json(inspector_.Describe(in.name, in.bytes, {.fileOffsets = in.fileOffsets}));
}

std::string Dumper::Dot(const Input& in)
{
    return dump::Dot(inspector_.Describe(in.name, in.bytes, {.fileOffsets = in.fileOffsets}));
}

// zeqdump lists no code for the findings alone.
std::string Dumper::Findings(const Input& in, bool colour)
{
    return dump::Findings(inspector_.Describe(in.name, in.bytes, {.fileOffsets = in.fileOffsets, .listing = false}), colour);
}

std::optional<std::string> Dumper::Asm(const Input& in)
{
    return disassembler_.Disassemble(in.bytes, NamedKind(in.name));
}

}  // namespace yavu::dump

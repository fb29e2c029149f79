// The libraries as the playground and its tests call them: each function reads the file or
// text that the caller put into the input buffer (Input gives a view of it, which the
// caller fills at once, before anything else can move memory) and gives back what the
// native programs write, as bytes, so that a caller compares or decodes them itself.
#include <emscripten/bind.h>
#include <emscripten/val.h>

#include <string>

#include "Dump.hpp"
#include "Spaces.hpp"
#include "Text.hpp"
#include "Translate.hpp"

namespace {

using emscripten::val;

std::vector<std::uint8_t>& Buffer()
{
    thread_local std::vector<std::uint8_t> input;
    return input;
}

// Room for the next call's n bytes.
val Input(std::size_t n)
{
    Buffer().resize(n);
    return val(emscripten::typed_memory_view(n, Buffer().data()));
}

std::span<const std::uint8_t> Span()
{
    return Buffer();
}

// A copy of n bytes at p as a Uint8Array of its own.
val Bytes(const void* p, std::size_t n)
{
    return val::global("Uint8Array").new_(emscripten::typed_memory_view(n, static_cast<const std::uint8_t*>(p)));
}

val Bytes(std::string_view s)
{
    return Bytes(s.data(), s.size());
}

val Located(const std::vector<yavu::Located>& list)
{
    val a = val::array();
    for (const yavu::Located& l : list) {
        val o = val::object();
        o.set("line", l.line);
        o.set("column", l.column);
        o.set("message", Bytes(l.message));
        a.call<void>("push", o);
    }
    return a;
}

// The text's file: {kind, bytes, errors, warnings}, each problem {line, column, message}.
val Assemble()
{
    yavu::Assembly a = yavu::Assemble(std::string_view(reinterpret_cast<const char*>(Buffer().data()), Buffer().size()));
    val o = val::object();
    o.set("kind", static_cast<int>(a.kind));
    o.set("bytes", Bytes(a.bytes.data(), a.bytes.size()));
    o.set("errors", Located(a.errors));
    o.set("warnings", Located(a.warnings));
    return o;
}

// The image of an object file, or why not: {error, name, message, at, image}.
val Translate()
{
    thread_local yavu::Translator translator;
    yavu::Result r = translator.Translate(Span());
    val o = val::object();
    o.set("error", static_cast<int>(r.error));
    o.set("name", std::string(r.name()));
    o.set("message", std::string(r.message()));
    o.set("at", r.at);
    // Borrowed, as the library's own result is: a copy of a 64 KiB image costs a browser
    // more than the translation itself, and a caller that keeps the image copies it.
    o.set("image", val(emscripten::typed_memory_view(r.file.size(), r.file.data())));
    return o;
}

yavu::dump::Dumper& Dumper()
{
    thread_local yavu::dump::Dumper dumper;
    return dumper;
}

// The text form of a file, named as the extension of name says; null when it has none.
val Disassemble(const std::string& name)
{
    std::optional<std::string> t = Dumper().Asm({name, Span()});
    return t ? Bytes(*t) : val::null();
}

enum class View { kText, kJson, kDot, kFindings };

// One of zeqdump's views of the file under its name.
val Describe(const std::string& name, int view, bool headers, bool code, bool jumps,
             bool fileOffsets)
{
    yavu::dump::Dumper& dumper = Dumper();
    const yavu::dump::Input in{name, Span(), fileOffsets};
    switch (static_cast<View>(view)) {
    case View::kJson: return Bytes(dumper.Json(in));
    case View::kDot: return Bytes(dumper.Dot(in));
    case View::kFindings: return Bytes(dumper.Findings(in));
    default: return Bytes(dumper.Listing(in, {.headers = headers, .code = code, .jumps = jumps}));
    }
}

val Rows(std::span<const yavu::format::Field> rows)
{
    val a = val::array();
    for (const yavu::format::Field& f : rows) {
        val o = val::object();
        o.set("name", std::string(f.name));
        o.set("offset", f.offset);
        o.set("width", f.width);
        o.set("reserved", f.kind == yavu::format::Kind::kReserved);
        a.call<void>("push", o);
    }
    return a;
}

// The fixed structures of both formats and the widths of their tables' entries, for a
// page that names the field under a byte; where each lies comes from the JSON document.
val Layout()
{
    namespace zeb = yavu::zeb;
    namespace zeq = yavu::zeq;
    val image = val::object();
    image.set("fileHeader", Rows(zeq::kFileHeaderFields));
    image.set("moduleHeader", Rows(zeq::kModuleHeader));
    image.set("moduleHeaderAt", zeq::kFileHeader);
    image.set("varSize", zeq::kVarSize.width);
    image.set("entry", zeq::kEntry.width);
    image.set("dependency", Rows(std::span(&zeq::kDep, 1)));
    val object = val::object();
    object.set("header", Rows(zeb::kHeader));
    object.set("descriptor", Rows(zeb::kDescriptor));
    object.set("varSize", zeb::kVarSize.width);
    object.set("entry", zeb::kEntry.width);
    object.set("dependency", Rows(zeb::kDependency));
    val o = val::object();
    o.set("image", image);
    o.set("object", object);
    return o;
}

}  // namespace

EMSCRIPTEN_BINDINGS(yavu)
{
    emscripten::function("input", &Input);
    emscripten::function("assemble", &Assemble);
    emscripten::function("translate", &Translate);
    emscripten::function("disassemble", &Disassemble);
    emscripten::function("describe", &Describe);
    emscripten::function("layout", &Layout);
    emscripten::constant("version", std::string(YAVU_VERSION));
}

// The extension yavu._yavu: each call hands its argument's bytes, without a copy, to the
// library call that zeqdump, zeqasm or hoister makes, with the GIL released while it works,
// and turns the result into Python objects. Each thread has its own working objects.
#include <Python.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Console.hpp"
#include "Dump.hpp"
#include "Inspect.hpp"
#include "Text.hpp"
#include "Translate.hpp"

namespace py = pybind11;

namespace {

using yavu::inspect::Inspector;
using yavu::inspect::Model;

// The working object of a kind for the calling thread, made at its first call there.
template <typename T>
T& Mine()
{
    // One object per type and per thread, kept between calls. Calls in one thread therefore meet
    // the same object again, which Translate needs when it asks the translator for Found() after
    // the translation.
    thread_local T t;
    return t;
}

// A string made from the library's bytes: bytes that are not UTF-8 stand as surrogates,
// which give them back exactly with encode("utf-8", "surrogateescape").
py::str Str(std::string_view s)
{
    // The length is passed along, so a zero byte inside s does not end the string. A byte such as
    // 0xFF, which no UTF-8 text holds, becomes the lone surrogate U+DCFF instead of an error.
    PyObject* o = PyUnicode_DecodeUTF8(s.data(), static_cast<Py_ssize_t>(s.size()), "surrogateescape");
    if (!o)
        throw py::error_already_set();
    // The decoder returned a new reference, so it is taken over as it is; borrowing it here would
    // add a second count that nobody drops.
    return py::reinterpret_steal<py::str>(o);
}

// Needs the GIL and does not return, so callers go on after it as if the type had been right. An
// int given to translate() reads: translate() argument 'data' must be a bytes-like object, not
// 'int'.
[[noreturn]] void WrongType(const char* call, const char* arg, const char* want, py::handle got)
{
    PyErr_Format(PyExc_TypeError, "%s() argument '%s' must be %s, not '%s'", call, arg, want, Py_TYPE(got.ptr())->tp_name);
    throw py::error_already_set();
}

// The bytes of an argument that has the buffer protocol, borrowed for the call: the view
// keeps a bytearray from being resized while the library reads it.
class Bytes {
public:
    Bytes(py::handle o, const char* call, const char* arg)
    {
        if (!PyObject_CheckBuffer(o.ptr()))
            WrongType(call, arg, "a bytes-like object", o);
        // PyBUF_SIMPLE asks for one contiguous run of bytes, so a stepped memoryview is refused
        // with Python's own exception. When either check throws, the destructor does not run, and
        // no view is released that was not taken.
        if (PyObject_GetBuffer(o.ptr(), &view_, PyBUF_SIMPLE) != 0)
            throw py::error_already_set();
    }
    // Releasing a view touches the Python object behind it, so the GIL must be held. Callers
    // therefore declare their Bytes before the block that releases the GIL, and it is destroyed
    // after that block has ended.
    ~Bytes() { PyBuffer_Release(&view_); }
    // A copy would hold the same Py_buffer and release it a second time. This also rules out
    // moving, so an optional of this class has to be filled in place.
    Bytes(const Bytes&) = delete;
    Bytes& operator=(const Bytes&) = delete;

    std::span<const std::uint8_t> span() const
    {
        return {static_cast<const std::uint8_t*>(view_.buf), static_cast<std::size_t>(view_.len)};
    }
    std::string_view text() const { return {static_cast<const char*>(view_.buf), static_cast<std::size_t>(view_.len)}; }

private:
    Py_buffer view_{};
};

// A text or a name: a str as UTF-8 (a surrogate-escaped byte as that byte, as os.fsencode
// gives a file name), or the bytes of a bytes-like object.
class Text {
public:
    Text(py::handle o, const char* call, const char* arg)
    {
        // The str case comes first and returns: text_ then points into encoded_, and bytes_ stays
        // empty. In the other case text_ points into the view that bytes_ holds and encoded_ stays
        // null.
        if (PyUnicode_Check(o.ptr())) {
            encoded_ = py::reinterpret_steal<py::object>(PyUnicode_AsEncodedString(o.ptr(), "utf-8", "surrogateescape"));
            if (!encoded_)
                throw py::error_already_set();
            char* p = nullptr;
            Py_ssize_t n = 0;
            // With a length asked for, zero bytes inside the text are accepted. p points into
            // encoded_ itself, so that object must stay a member for as long as text_ is read.
            PyBytes_AsStringAndSize(encoded_.ptr(), &p, &n);
            text_ = {p, static_cast<std::size_t>(n)};
            return;
        }
        // Bytes makes the same test, but its message would not mention that a str is accepted here
        // too.
        if (!PyObject_CheckBuffer(o.ptr()))
            WrongType(call, arg, "str or a bytes-like object", o);
        bytes_.emplace(o, call, arg);
        text_ = bytes_->text();
    }
    std::string_view text() const { return text_; }

private:
    py::object encoded_;
    std::optional<Bytes> bytes_;
    std::string_view text_;
};

// The name a view shows for bytes that came with none.
constexpr std::string_view kNoName = "<bytes>";

std::string_view NameOr(const std::optional<Text>& name)
{
    // The result borrows from name, so the caller's optional must outlive each use of it. An empty
    // name that was given stays empty; only a missing one becomes kNoName.
    return name ? name->text() : kNoName;
}

std::optional<Text> OptionalName(py::handle o, const char* call)
{
    if (o.is_none())
        return std::nullopt;
    // Text can be neither copied nor moved, because of the Bytes in it, so it is built inside the
    // optional, and the optional directly in the caller's variable.
    return std::optional<Text>(std::in_place, o, call, "name");
}

// The exception classes, made once when the module is loaded and never freed: a reference
// dropped when the process ends, after the interpreter, would touch freed memory.
struct Errors {
    py::handle base, translate, assemble;
};
// Filled in when the module is initialised, before Python can reach a function that raises one of
// them. A handle counts no references, so the destruction of this object drops none.
Errors errors;

// Takes an instance already made rather than a message, so attributes set on it beforehand reach
// the Python caller. The GIL must be held.
[[noreturn]] void Raise(py::handle type, const py::object& instance)
{
    PyErr_SetObject(type.ptr(), instance.ptr());
    throw py::error_already_set();
}

// ---- translate ----

py::bytes Translate(py::handle data)
{
    Bytes in(data, "translate", "data");
    // Declared outside the block because it is read after the GIL is back.
    yavu::Result r;
    {
        // No Python object may be touched until this guard's block ends. If the library throws,
        // the guard takes the GIL back during unwinding, before in releases its buffer.
        py::gil_scoped_release free;
        r = Mine<yavu::Translator>().Translate(in.span());
    }
    // r.file is borrowed from this thread's translator, so the bytes are copied into a Python
    // object here, before another translation in the thread can replace them.
    if (r)
        return py::bytes(reinterpret_cast<const char*>(r.file.data()), r.file.size());
    const char* message = r.message();
    const char* name = r.name();
    // The field most likely wrong, as zeqdump's finding and zeqasm's warning name it.
    const yavu::Refusal why = yavu::Explain(r, Mine<yavu::Translator>().Found(), in.span());
    // An empty field name means that none is to blame, which Python sees as None rather than as an
    // empty string.
    py::object field = why.field.empty() ? py::object(py::none()) : py::object(Str(why.field));
    const std::uint32_t at = why.at;
    // The message is the only constructor argument, so str() of the exception gives just that
    // line; the rest travels as attributes.
    py::object e = errors.translate(Str(message));
    e.attr("name") = Str(name);
    e.attr("field") = field;
    e.attr("offset") = at;
    Raise(errors.translate, e);
}

// ---- the text form ----

py::bytes Assemble(py::handle text, py::handle name, bool fatalWarnings, py::handle warnings)
{
    Text t(text, "assemble", "text");
    Text n(name, "assemble", "name");
    // Tested before any work is done, so a wrong argument costs no assembly. Subclasses of list
    // pass; a tuple does not, since the warnings are appended in place.
    if (!warnings.is_none() && !PyList_Check(warnings.ptr()))
        WrongType("assemble", "warnings", "a list or None", warnings);
    yavu::Assembly a;
    {
        py::gil_scoped_release free;
        a = yavu::Assemble(t.text());
    }
    // Serves both the exception's diagnostics and the caller's warnings list, so the two have the
    // same shape and the same escaping.
    auto tuples = [](const std::vector<yavu::Located>& list) {
        py::list out;
        for (const yavu::Located& d : list)
            out.append(py::make_tuple(d.line, d.column, Str(Console::EscapedText(d.message))));
        return out;
    };
    // As zeqasm reports them: the errors when there are any, else the warnings when they
    // are fatal.
    const std::vector<yavu::Located>* fatal = !a ? &a.errors : fatalWarnings && !a.warnings.empty() ? &a.warnings : nullptr;
    // With 2 errors and 3 warnings, fatal is the list of 2 errors whatever fatalWarnings says;
    // with no errors and 3 warnings it is the 3 when fatalWarnings is set, else null. Raising here
    // leaves the caller's warnings list untouched.
    if (fatal) {
        py::list diagnostics = tuples(*fatal);
        // The separator goes in front of each line but the first, so the message does not end in a
        // newline. Problems at 3:7 and 9:1 in a text named t give two lines, starting with t:3:7:
        // and t:9:1:.
        std::string shown = Console::EscapedText(n.text()), lines;
        for (const yavu::Located& d : *fatal)
            lines += (lines.empty() ? "" : "\n") + shown + ":" + std::to_string(d.line) + ":" + std::to_string(d.column) +
                     ": " + Console::EscapedText(d.message);
        py::object e = errors.assemble(Str(lines));
        e.attr("diagnostics") = diagnostics;
        Raise(errors.assemble, e);
    }
    if (!warnings.is_none()) {
        // Borrowed, not copied: w is the caller's own list, so the appended tuples show up there,
        // after whatever it already held.
        py::list w = py::reinterpret_borrow<py::list>(warnings);
        for (py::handle d : tuples(a.warnings))
            w.append(d);
    }
    return py::bytes(reinterpret_cast<const char*>(a.bytes.data()), a.bytes.size());
}

py::str Disassemble(py::handle data, py::handle name)
{
    Bytes in(data, "disassemble", "data");
    // Kept in a variable for the whole call, since NameOr hands the Dumper only a view into it.
    std::optional<Text> n = OptionalName(name, "disassemble");
    std::optional<std::string> text;
    {
        py::gil_scoped_release free;
        // A name's extension chooses the form; kNoName names none.
        text = Mine<yavu::dump::Dumper>().Asm({NameOr(n), in.span()});
    }
    // An empty optional is the library's refusal for size, and it is raised as the base class,
    // having no position or field to carry. The exception is built here, after the block, because
    // that needs the GIL.
    if (!text)
        Raise(errors.base, errors.base(Str("larger than " + std::to_string(yavu::kMaxTextFile) +
                                             " bytes, which no text form holds")));
    return Str(*text);
}

// ---- inspection ----

// One of zeqdump's views of the bytes, made by the calling thread's Dumper with the GIL
// released.
template <typename View>
py::str Described(py::handle data, py::handle name, const char* call, bool fileOffsets, View view)
{
    // The buffer and the name both live until the return, because the Input given to view only
    // refers to them.
    Bytes in(data, call, "data");
    std::optional<Text> n = OptionalName(name, call);
    std::string out;
    {
        py::gil_scoped_release free;
        // view runs without the GIL, so a function passed in must neither touch nor capture a
        // Python object. It leaves its result in a std::string, which becomes a str once the GIL
        // is back.
        out = view(Mine<yavu::dump::Dumper>(), yavu::dump::Input{NameOr(n), in.span(), fileOffsets});
    }
    return Str(out);
}

py::object Inspect(py::handle data, py::handle name, bool fileOffsets)
{
    // json is imported at the first call, not when the module loads. If the import throws, the
    // variable stays uninitialised and the next call tries again.
    static py::handle loads = py::object(py::module_::import("json").attr("loads")).release();  // kept, as errors are
    return loads(Described(data, name, "inspect", fileOffsets,
                           [](yavu::dump::Dumper& d, const yavu::dump::Input& in) { return d.Json(in); }));
}

py::str Listing(py::handle data, py::handle name, bool jumps)
{
    // The false is fileOffsets, so offsets count from the start of their own space. The listing
    // options not named here keep the library's defaults.
    return Described(data, name, "listing", false, [jumps](yavu::dump::Dumper& d, const yavu::dump::Input& in) {
        return d.Listing(in, {.jumps = jumps});
    });
}

py::str Dot(py::handle data, py::handle name)
{
    return Described(data, name, "dot", false,
                     [](yavu::dump::Dumper& d, const yavu::dump::Input& in) { return d.Dot(in); });
}

// What check() returns of each finding, in the terms of zeqdump's JSON documents.
struct Finding {
    // The strings are copies, so a Finding stays valid in Python after the library's report, which
    // check() drops on return, is gone.
    std::string code;
    unsigned id;
    std::string severity;
    std::string space;
    std::int64_t offset;
    // The library writes an empty name for a finding about bytes rather than a field; here that is
    // an empty optional, which pybind11 turns into None.
    std::optional<std::string> field;
    std::string text;
};

struct Report {
    std::vector<Finding> findings;
    int errors, warnings;
    // Stored when the report is made, from the library's clean(), while the loose verdict is
    // computed from errors at each use.
    bool strict;
};

Report Check(py::handle data)
{
    Bytes in(data, "check", "data");
    yavu::inspect::Report r;
    {
        py::gil_scoped_release free;
        r = Mine<Inspector>().Check(in.span());
    }
    // The offsets and spaces as a description without file offsets shows them.
    static const Model plain;
    // Starts with the verdicts and an empty list; the loop then adds the findings in the library's
    // order, which callers are told is zeqdump's.
    Report out{{}, r.errors, r.warnings, r.clean()};
    out.findings.reserve(r.findings.size());
    for (const yavu::inspect::Finding& f : r.findings) {
        const yavu::inspect::CodeInfo& c = yavu::inspect::Info(f.code);
        // Show splits the position into a sign and a magnitude, and the line below joins them
        // again: a code position of -4 comes back as minus with 4 and is stored as -4. The space
        // name is asked of the same model, so that offset and space agree.
        Model::Written at = plain.Show(f.space, f.offset);
        // The values fill Finding's members by position. Several neighbours are strings, so
        // exchanging two members there without doing so here would still compile and mix up their
        // contents.
        out.findings.push_back({std::string(c.name), static_cast<unsigned>(f.code), std::string(yavu::dump::SeverityName(c.severity)),
                                std::string(yavu::dump::SpaceName(plain, f.space)),
                                at.minus ? -static_cast<std::int64_t>(at.magnitude) : static_cast<std::int64_t>(at.magnitude),
                                f.field.empty() ? std::nullopt : std::optional<std::string>(f.field), f.text});
    }
    return out;
}

// Only a count of exactly 1 takes the singular: 1 and 0 give "1 error, 0 warnings".
std::string Counts(const Report& r)
{
    return std::to_string(r.errors) + (r.errors == 1 ? " error, " : " errors, ") + std::to_string(r.warnings) +
           (r.warnings == 1 ? " warning" : " warnings");
}

// A new exception class yavu.NAME, derived from base, with its documentation.
py::handle NewError(py::module_& m, const char* name, const char* doc, py::handle base)
{
    // The qualified name makes tracebacks show the public package yavu rather than the extension
    // module _yavu.
    std::string qualified = std::string("yavu.") + name;
    PyObject* t = PyErr_NewExceptionWithDoc(qualified.c_str(), doc, base.ptr(), nullptr);
    if (!t)
        throw py::error_already_set();
    // The module takes a reference of its own here. The one that came with the new class is never
    // dropped, which keeps the returned handle valid even if the module's attribute is deleted.
    m.attr(name) = py::handle(t);
    return t;
}

}  // namespace

PYBIND11_MODULE(_yavu, m)
{
    // Each docstring starts with the call's signature in Python's terms, not pybind11's.
    py::options options;
    // Applies to functions defined while options exists, so it has to come before the first def.
    options.disable_function_signatures();
    m.doc() = "The yavu tool chain's libraries in-process: translation, text form, inspection and views.";
    m.attr("__version__") = yavu::Version();

    // Must be made before the other two, which take it as their base; that is what lets a caller
    // catch all three with yavu.Error.
    errors.base = NewError(m, "Error", "Every error the yavu module raises of a file or a text.", PyExc_Exception);
    errors.translate = NewError(m, "TranslateError",
                                "An object file the translation refuses. str() is the line hoister stops with; .name is "
                                "the reason's stable name, .field the field most likely wrong of those the failing test "
                                "reads, as zeqdump names it (None when none is named) and .offset its object-file offset "
                                "(0 when none).",
                                errors.base);
    errors.assemble = NewError(m, "AssembleError",
                               "A text that does not assemble. str() is what zeqasm reports, a line per diagnostic; "
                               ".diagnostics lists them as (line, column, message).",
                               errors.base);

    // No constructor is bound, so Python code cannot make a Finding itself, and its fields are
    // read-only.
    py::class_<Finding>(m, "Finding", "What is wrong with a file, and where: one entry of a Report.")
        .def_readonly("code", &Finding::code, "The finding's stable name, such as \"checksum-mismatch\".")
        .def_readonly("id", &Finding::id, "The finding's stable number.")
        .def_readonly("severity", &Finding::severity, "\"error\" or \"warning\".")
        .def_readonly("space", &Finding::space, "What offset counts from: \"file\", \"image\" or \"code\".")
        .def_readonly("offset", &Finding::offset, "The offset in its space (code offsets may be negative).")
        .def_readonly("field", &Finding::field, "The field that is wrong, such as \"procTabImg\", or None.")
        .def_readonly("text", &Finding::text, "One line that says what is wrong.")
        .def("__repr__", [](const Finding& f) {
            return "<yavu.Finding " + f.code + " (" + f.severity + ") at " + f.space + " " + std::to_string(f.offset) +
                   ">";
        });

    // __bool__ has to be defined beside __len__: without it Python would take the length as the
    // truth value, and a report without findings would be false. Each read of findings converts
    // the vector to a new list, so appending to that list changes neither len() nor the verdicts.
    py::class_<Report>(m, "Report",
                       "The findings of a file, as check() gives them. True when the file shows no error (the loose "
                       "verdict, zeqdump's exit status); .strict when it shows no warning either.")
        .def_readonly("findings", &Report::findings, "Every finding, in the order zeqdump lists them.")
        .def_readonly("errors", &Report::errors, "How many findings are errors.")
        .def_readonly("warnings", &Report::warnings, "How many findings are warnings.")
        .def_property_readonly("ok", [](const Report& r) { return r.errors == 0; },
                               "The loose verdict: no error (zeqdump's exit status 0).")
        .def_readonly("strict", &Report::strict,
                      "The strict verdict: no finding of warning severity or worse (zeqdump --fatal-warnings).")
        .def("__bool__", [](const Report& r) { return r.errors == 0; })
        .def("__len__", [](const Report& r) { return r.findings.size(); })
        .def("__str__", &Counts)
        .def("__repr__", [](const Report& r) { return "<yavu.Report " + Counts(r) + ">"; });

    m.def("translate", &Translate, py::arg("data"),
          "translate(data) -> bytes\n\nThe module image file that hoister writes of the object file data (bytes, "
          "bytearray, memoryview or any buffer; only its first 65536 bytes are read). Raises TranslateError when the "
          "translation refuses it.");
    // The arguments after kw_only can be given by name only. The default for warnings is None and
    // not a list, because a default is made once and a list would collect the warnings of every
    // call.
    m.def("assemble", &Assemble, py::arg("text"), py::arg("name") = "<string>", py::kw_only(),
          py::arg("fatal_warnings") = false, py::arg("warnings") = py::none(),
          "assemble(text, name='<string>', *, fatal_warnings=False, warnings=None) -> bytes\n\nThe object file or "
          "module image that zeqasm makes of text (str, or bytes-like). Raises AssembleError with every error, "
          "each reported under name as zeqasm does. The warnings (what hoister or the VM would refuse in the file) "
          "are appended to the list warnings as (line, column, message) when one is given, or raised as an "
          "AssembleError with fatal_warnings, as zeqasm --fatal-warnings does.");
    // Without a name the Dumper is given kNoName, which has no extension, so the data's first
    // bytes choose the form.
    m.def("disassemble", &Disassemble, py::arg("data"), py::arg("name") = py::none(),
          "disassemble(data, name=None) -> str\n\nThe text form of a module image or object file, valid or damaged, "
          "as zeqdump --asm writes it; it assembles back to the same bytes. name's extension (.ZEB, .ZEQ) chooses "
          "the form as zeqdump's does; without one, data that starts with the magic is an image. Raises Error "
          "when data is larger than 65536 bytes.");
    m.def("inspect", &Inspect, py::arg("data"), py::arg("name") = py::none(), py::kw_only(),
          py::arg("file_offsets") = false,
          "inspect(data, name=None, *, file_offsets=False) -> dict\n\nThe document zeqdump --json writes of data "
          "(under name, '<bytes>' without one), as Python objects; file_offsets counts every offset from the start "
          "of the file, as --file-offsets does.");
    // Takes no name, unlike the views, since the inspector's Check asks for the bytes alone.
    m.def("check", &Check, py::arg("data"),
          "check(data) -> Report\n\nThe findings of data, a module image or an object file, without a listing.");
    m.def("listing", &Listing, py::arg("data"), py::arg("name") = py::none(), py::kw_only(), py::arg("jumps") = false,
          "listing(data, name=None, *, jumps=False) -> str\n\nThe description zeqdump prints of data: headers, "
          "tables, the code listing and the findings; jumps draws arrows beside the listing (--visualize-jumps).");
    m.def("dot", &Dot, py::arg("data"), py::arg("name") = py::none(),
          "dot(data, name=None) -> str\n\nThe control flow of data as one Graphviz graph, as zeqdump --dot writes it.");
}

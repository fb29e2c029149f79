// libFuzzer target: the inspection library on arbitrary bytes. The input's first byte says
// how the rest is read: as a file when it is even, and with the magic in front, as a module
// image, when it is odd. Besides the sanitizers' findings it traps when the library
// contradicts itself: Check gives other findings than Describe, with offsets from the
// file's start or from their space; the counts disagree with the findings; an operand lies
// outside the file; an inspector that last inspected something else sees other findings;
// or zeqdump's JSON document of the description is not JSON of the format's version with
// the description's counts (fuzz/schema.py holds the documents to the schema).
#include <cstdint>
#include <vector>

#include <nlohmann/json.hpp>

#include "EitherForm.hpp"
#include "Inspect.hpp"
#include "Views.hpp"

namespace {

namespace inspect = yavu::inspect;

void Check(bool ok)
{
    if (!ok)
        __builtin_trap();
}

// Reads a document without building it: its top-level numbers and the length of its
// findings array.
struct Top : nlohmann::json_sax<nlohmann::json> {
    int depth = 0;
    std::string name;            // the last key at the top level
    std::int64_t format = -1, errors = -1, warnings = -1;
    std::int64_t findings = -1;  // elements of the top-level findings array

    bool Value(std::int64_t v)
    {
        if (depth == 1 && name == "format")
            format = v;
        else if (depth == 1 && name == "errors")
            errors = v;
        else if (depth == 1 && name == "warnings")
            warnings = v;
        return Element();
    }
    bool Element()
    {
        if (depth == 2 && name == "findings")
            ++findings;
        return true;
    }
    bool Open()
    {
        Element();
        if (++depth == 2 && name == "findings")
            findings = 0;
        return true;
    }
    bool Close()
    {
        --depth;
        return true;
    }
    bool null() override { return Element(); }
    bool boolean(bool) override { return Element(); }
    bool number_integer(number_integer_t v) override { return Value(v); }
    bool number_unsigned(number_unsigned_t v) override { return Value(static_cast<std::int64_t>(v)); }
    bool number_float(number_float_t, const string_t&) override { return Element(); }
    bool string(string_t&) override { return Element(); }
    bool binary(binary_t&) override { return false; }
    bool start_object(std::size_t) override { return Open(); }
    bool key(string_t& k) override
    {
        if (depth == 1)
            name = k;
        return true;
    }
    bool end_object() override { return Close(); }
    bool start_array(std::size_t) override { return Open(); }
    bool end_array() override { return Close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }
};

bool Same(const std::vector<inspect::Finding>& a, const std::vector<inspect::Finding>& b, bool sameText)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t k = 0; k < a.size(); ++k)
        if (a[k].code != b[k].code || a[k].space != b[k].space || a[k].offset != b[k].offset || a[k].field != b[k].field ||
            (sameText && a[k].text != b[k].text))
            return false;
    return true;
}

void All(std::span<const std::uint8_t> bytes)
{
    static inspect::Inspector first;
    static inspect::Inspector second;  // holds the previous input's leftovers
    inspect::Report r = first.Check(bytes);
    int errors = 0, warnings = 0;
    for (const inspect::Finding& f : r.findings) {
        Check(!f.text.empty() && f.text.find('\n') == std::string::npos);
        (f.severity() == inspect::Severity::kError ? errors : warnings) += 1;
    }
    Check(r.errors == errors && r.warnings == warnings && static_cast<bool>(r) == (errors == 0));

    inspect::Model m = second.Describe("fuzz", bytes);
    Check(Same(m.findings, r.findings, true) && m.errors == r.errors && m.warnings == r.warnings);
    inspect::Model inFile = first.Describe("fuzz", bytes, {true, false});
    Check(Same(inFile.findings, r.findings, false) && inFile.errors == r.errors);
    for (std::size_t row = 0; row < m.rows.size(); ++row)
        m.EachOperand(row, [&](const inspect::Operand& o) { Check(o.at + o.width <= bytes.size()); });

    yavu::dump::Out out;
    yavu::dump::Json(out, m);
    Top top;
    Check(nlohmann::json::sax_parse(out.text(), &top) && top.format == yavu::dump::kJsonFormat);
    Check(top.errors == m.errors && top.warnings == m.warnings && top.findings == static_cast<std::int64_t>(m.findings.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    yavu::fuzz::EitherForm(data, size, All);
    return 0;
}

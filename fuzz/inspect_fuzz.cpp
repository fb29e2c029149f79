// libFuzzer target: the inspection library on arbitrary bytes. The input's first byte says
// how the rest is read: as a file when it is even, and with the magic in front, as a module
// image, when it is odd. Besides the sanitizers' findings it traps when the library
// contradicts itself: Check gives other findings than Describe, with offsets from the
// file's start or from their space; the counts disagree with the findings; an operand lies
// outside the file; an inspector that last inspected something else sees other findings;
// or zeqdump's JSON document of the description, with offsets counted either way, does not
// match its schema or has other counts than the description.
#include <cstdint>
#include <vector>

#include "EitherForm.hpp"
#include "Inspect.hpp"
#include "SchemaCheck.hpp"
#include "Views.hpp"

namespace {

namespace inspect = yavu::inspect;

void Check(bool ok)
{
    if (!ok)
        __builtin_trap();
}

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

// The schema requires these members of every document a description makes.
void CheckJson(const inspect::Model& m)
{
    static yavu::dump::Out out;  // its buffer kept from one document to the next
    out.Clear();
    yavu::dump::Json(out, m);
    const yavu::fuzz::Document& doc = yavu::fuzz::HoldToSchema(out.text());
    auto member = [&doc](std::string_view name) -> const nlohmann::json& { return doc[doc.Member(0, name)].scalar; };
    Check(member("format") == yavu::dump::kJsonFormat && member("errors") == m.errors && member("warnings") == m.warnings &&
          doc.Size(doc.Member(0, "findings")) == m.findings.size());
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

    CheckJson(m);
    CheckJson(first.Describe("fuzz", bytes, {true, true}));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    yavu::fuzz::EitherForm(data, size, All);
    return 0;
}

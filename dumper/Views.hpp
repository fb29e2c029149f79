// The views of a Model: the text listing, one JSON document, the findings alone. Internal
// to the library and zeqdump, which may change them at any time; Dump.hpp is the installed face.
#pragma once

#include <string_view>

#include "Dump.hpp"
#include "Inspect.hpp"
#include "Out.hpp"

namespace yavu::dump {

// The views render the inspection library's description.
using namespace yavu::inspect;

// One walk of a Model: each structure, in the order every view gives them, handed once to
// a printer; the text listing and the JSON document are two printers, so they cannot
// disagree on what a file holds or in what order.
class Printer {
public:
    virtual ~Printer() = default;
    virtual void Begin() = 0;         // the file: its name, kind and size
    virtual void ImageHeaders() = 0;  // the file header and the module header
    virtual void ObjectHeader() = 0;
    virtual void Descriptor() = 0;
    virtual void Vars() = 0;
    virtual void Procedures() = 0;    // the procedure table
    virtual void Dependencies() = 0;
    virtual void EntryList() = 0;
    virtual void CodeBegin() = 0;
    virtual void BlockBegin(std::size_t b) = 0;  // a procedure of an image, a run of an object file
    virtual void Instruction(std::size_t i) = 0;
    virtual void BlockEnd() = 0;
    virtual void CodeEnd() = 0;
    virtual void Findings() = 0;      // the findings, then the end of the file's view
};

// What of the walk a view takes: the headers and tables, the code.
struct Parts {
    bool headers = true;
    bool code = true;
};

void Walk(const Model& m, const Parts& parts, Printer& p);

// "== name", the headers and tables and/or the code listing, then the findings.
void Text(Out& out, const Model& m, const View& view);

// One JSON document on one line.
void Json(Out& out, const Model& m);

// The control flow as one Graphviz graph.
void Dot(Out& out, const Model& m);

// The document that stands for a file that could not be read.
void JsonUnreadable(Out& out, std::string_view name, std::string_view reason);

// One line per finding, each led by the file's name and ending with the finding's code; with
// colour, the severity coloured.
void FindingLines(Out& out, const Model& m, bool colour = false);

// ---- shared by the views ----

// An offset of space s as the model shows it: hex, image offsets read unsigned, code
// offsets below the blob with a sign.
void Offset(Out& out, const Model& m, Space s, std::int64_t off);

// The characters of the file from offset f up to the first NUL within len bytes, the
// others as \xNN.
void Chars(Out& out, const Model& m, std::uint64_t f, std::uint64_t len);

// n bytes of the file from offset f in hex, as far as the file holds them.
void Bytes(Out& out, const Model& m, std::uint64_t f, std::uint64_t n);

// An operand's value in decimal, signed where its row is.
void Number(Out& out, const Operand& o);

// Row i's text: the opcode and every operand.
void RowText(Out& out, const Model& m, std::size_t i);

// A field of a fixed structure shown as a count (decimal), not as an offset or bit pattern.
bool IsCount(const format::Field& f);

const char* KindName(Kind k);
void BoundText(Out& out, const Model& m);  // what ends an image's procedure table
const char* FormsName(bool generator);
// "displacement", "default" or "cell j" for target k of a row.
void TargetName(Out& out, const Row& r, std::uint32_t k);

}  // namespace yavu::dump

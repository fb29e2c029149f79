// mkpages TEMPLATE OUT: writes the manual page TEMPLATE describes, with its tables made from
// format/'s rows, so that no page can say other than the code does.
//
// A template is roff. Three kinds of line are replaced:
//   .\" @fields STRUCT        a table of STRUCT's fields (offset, width, name, meaning); the
//   .\" name: meaning         lines up to .\" @end give each field's meaning (lines that
//   .\"   more meaning        start with blanks go on the one before), and every row
//   .\" @end                  of STRUCT must have one, no more
//   .\" @checks ... @end      hoister's tests in the order it runs them, with its messages;
//                             the lines give each test's condition by the test's name
//   .\" @opcodes              every opcode with its form and lengths in both forms
//   .\" @forms ... @end       every form with its operands in both forms; the lines give
//                             each form's use by its name (plain for the unnamed form)
//   .\" @roles ... @end       the operand roles the system's own images fix; the lines are
//                             "opcode: role", and the operand bytes come from the opcode row
//   .\" @findings ... @end    zeqdump's findings, one line each ("code, code: text"); every
//                             code must be one zeqdump reports
//   .\" @example ... @end     instructions of zeqasm text, one a line ("text: TEXT"), shown
//                             with the bytes zeqasm gives them in an object file and those
//                             of hoister's translation
// and every @NAME@ inside a line becomes the constant NAME (see Constants below).
// Any mismatch between template and rows stops the build with a message.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "ImageFormat.hpp"
#include "Inspect.hpp"
#include "Spaces.hpp"
#include "Instr.hpp"
#include "ObjectFormat.hpp"
#include "Text.hpp"
#include "Translate.hpp"

namespace {

using namespace yavu;
using instr::Form;

[[noreturn]] void Fail(const std::string& why)
{
    std::cerr << "mkpages: " << why << '\n';
    std::exit(1);
}

std::string Hex(std::uint64_t v)
{
    char b[32];
    std::snprintf(b, sizeof b, "0x%llX", static_cast<unsigned long long>(v));
    return b;
}

std::string Dec(std::uint64_t v)
{
    return std::to_string(v);
}

// Escapes what roff would otherwise read: backslashes, and a leading dot or quote.
std::string Roff(const std::string& s)
{
    std::string o;
    for (char c : s) {
        if (c == '\\')
            o += "\\e";
        else if (c == '-')
            o += "\\-";
        else
            o += c;
    }
    if (!o.empty() && (o[0] == '.' || o[0] == '\''))
        o = "\\&" + o;
    return o;
}

// The sub-codes to which QuadLen gives n operand bytes, as ranges: "8, 9 and 11 to 255".
std::string SubCodes(std::uint32_t n)
{
    std::vector<std::string> parts;
    for (unsigned sub = 0; sub < 256;) {
        if (instr::QuadLen(sub) != n) {
            ++sub;
            continue;
        }
        unsigned lo = sub;
        while (sub < 256 && instr::QuadLen(sub) == n)
            ++sub;
        parts.push_back(sub - 1 > lo + 1 ? Dec(lo) + " to " + Dec(sub - 1) : sub - 1 > lo ? Dec(lo) + ", " + Dec(sub - 1) : Dec(lo));
    }
    std::string s;
    for (std::size_t k = 0; k < parts.size(); ++k)
        s += (k == 0 ? "" : k + 1 == parts.size() ? " and " : ", ") + parts[k];
    return s;
}

// The numbers prose may name, each from the row or constant that defines it.
std::map<std::string, std::string> Constants()
{
    using namespace instr;
    std::map<std::string, std::string> c = {
        {"VERSION", YAVU_VERSION},
        {"ZEB_MAX_INPUT", Dec(zeb::kMaxInput)},
        {"QUAD0", SubCodes(0)},
        {"QUAD1", SubCodes(1)},
        {"QUAD2", SubCodes(2)},
        {"ESC_MIN", Dec(OperandLen(Form::kSubCode, 255))},
        {"ESC_MAX", Dec(OperandLen(Form::kSubCode, 3))},
        {"DATA_MIN", Dec(OperandLen(Form::kData, 0))},
        {"DATA_MAX", Dec(OperandLen(Form::kData, 255))},
        {"ZEB_BLOB", Dec(zeb::kBlob)},
        {"CODE_START", Dec(format::Start(format::Space::kCode))},
        {"IMAGE_START", Dec(format::Start(format::Space::kImage))},
        {"ZEQ_MAX_VARS", Dec(zeq::kMaxVars)},
        {"ZEQ_MAX_DEPS", Dec(zeq::kMaxDeps)},
        {"ZEB_DESC_LEN", Hex(zeb::kVarSizes)},
        {"ZEB_DESC_LEN_DEC", Dec(zeb::kVarSizes)},
        {"ZEB_VAR_SIZE", Dec(zeb::kVarSize.width)},
        {"ZEB_ENTRY", Dec(zeb::kEntry.width)},
        {"ZEB_ENTRY_FROM", Dec(zeb::kEntryFrom)},
        {"ZEB_DEP", Dec(zeb::kDep)},
        {"ZEB_DEP_KEPT", Dec(zeb::kDepKept.width)},
        {"ZEB_DEP_DROPPED", Dec(zeb::kDepDropped.width)},
        {"MAX_PROCS", Dec(zeb::kMaxProcs)},
        {"MAX_VARS", Dec(zeb::kMaxVars)},
        {"MAX_DEPS", Dec(zeb::kMaxDeps)},
        {"ZEQ_FILE_HEADER", Dec(zeq::kFileHeader)},
        {"ZEQ_MAX_FILE", Dec(zeq::kMaxFile)},
        {"ZEQ_MAX_IMAGE", Dec(zeq::kMaxImage)},
        {"ZEQ_VAR_SIZES", Hex(zeq::kVarSizes)},
        {"ZEQ_VAR_SIZE", Dec(zeq::kVarSize.width)},
        {"ZEQ_MIN_CODE", Hex(zeq::kMinCode)},
        {"ZEQ_CODE_32", Hex(zeq::CodeStart(zeq::kMaxVars))},
        {"ZEQ_ENTRY", Dec(zeq::kEntry.width)},
        {"ZEQ_DEP", Dec(zeq::kDep.width)},
        {"ZEQ_LAYOUT_LIMIT", Dec(zeq::kLayoutLimit)},
        {"ZEQ_CHECKSUM", Hex(zeq::kChecksum.offset)},
        {"ZEQ_CHECKSUM_END", Hex(zeq::kChecksum.end() - 1)},
        {"ZEQ_CHECKSUM_FILE", Hex(zeq::kFileHeader + zeq::kChecksum.offset)},
        {"ZEQ_CHECKSUM_FILE_END", Hex(zeq::kFileHeader + zeq::kChecksum.end() - 1)},
        {"ZEQ_HEADER_FROM", Hex(zeq::kModuleName.offset)},
        {"ZEQ_HEADER_TO", Hex(zeq::kProcTab.end() - 1)},
        {"ZEQ_EMPTY_FILE", Dec(zeq::kFileHeader + zeq::kMinCode)},
        {"DISP16_FROM", Dec(kDisp16From)},
        {"WIDE_LEN", Dec(kWideLen)},
        {"PAD_LEN", Dec(kPadLen)},
        {"IMM16", Dec(kImm16)},
        {"IMM32", Dec(kImm32)},
        {"ESCAPE", Dec(kEscape)},
        {"INLINE", Dec(kInline)},
        {"JUMPTAB", Dec(kJumpTab)},
        {"JUMP", Dec(kJump)},
        {"JUMP_A", Dec(kJumpA)},
        {"JUMP_B", Dec(kJumpB)},
        {"PAD", Dec(kPad)},
        {"SKIP", Dec(kSkip)},
        {"BACK", Dec(kBack)},
        {"SHORT_LEN", Dec(kShortJumpLen)},
        {"DISP64_LAST", Dec(Disp64From(Form::kJumpLast))},
        {"DISP64_NEXT", Dec(Disp64From(Form::kJumpNext))},
        {"TAB16_LOW", Dec(Tab16::kLow)},
        {"TAB16_HIGH", Dec(Tab16::kHigh)},
        {"TAB16_RET", Dec(Tab16::kRet)},
        {"TAB16_RET_FROM", Dec(Tab16::kRetFrom)},
        {"TAB16_CELLS", Dec(Tab16::kCells)},
        {"TAB16_CELL", Dec(Tab16::kCell)},
        {"TAB16_CELL_FROM", Dec(Tab16::kCells + 1)},
        {"TAB16_MAX_CELLS", Dec(Tab16::kMaxCells)},
        {"TAB16_MAX_HIGH", Dec(Tab16::kMaxCells - 1)},
        {"TAB16_MAX_LEN", Dec(JumpTabLen16(Tab16::kMaxCells - 1))},
        {"TAB16_LAST_INPUT", Dec(Tab16::kLastInput)},
        {"TAB16_MIN_LEN", Dec(JumpTabLen16(0))},
        {"TAB64_LOW", Dec(Tab64::kLow)},
        {"TAB64_HIGH", Dec(Tab64::kHigh)},
        {"TAB64_DEFAULT", Dec(Tab64::kDefault)},
        {"TAB64_CELLS", Dec(Tab64::kCells)},
        {"TAB64_CELL", Dec(Tab64::kCell)},
        {"TAB64_MAX_CELLS", Dec(Tab64::kMaxCells)},
    };
    return c;
}

struct Struct {
    const char* name;
    std::span<const format::Field> rows;
    bool hex;
};

const Struct kStructs[] = {
    {"zeb-header", zeb::kHeader, false},
    {"zeb-descriptor", zeb::kDescriptor, true},
    {"zeb-dependency", zeb::kDependency, false},
    {"zeq-file-header", zeq::kFileHeaderFields, false},
    {"zeq-module-header", zeq::kModuleHeader, true},
};

const char* KindName(format::Kind k)
{
    switch (k) {
    case format::Kind::kNumber: return "number";
    case format::Kind::kText: return "bytes";
    default: return "unused";
    }
}

// "name: text" lines of a block, in their order.
using Notes = std::vector<std::pair<std::string, std::string>>;

std::string Cell(const std::string& s)
{
    return "T{\n" + s + "\nT}";
}

void Fields(std::ostream& o, const std::string& which, const Notes& notes)
{
    const Struct* s = nullptr;
    for (const Struct& t : kStructs)
        if (which == t.name)
            s = &t;
    if (!s)
        Fail("no structure " + which);
    if (notes.size() != s->rows.size())
        Fail(which + ": " + std::to_string(notes.size()) + " meanings for " + std::to_string(s->rows.size()) + " fields");
    o << ".TS\ntab(|);\nl l l l lx.\n\\fBOffset\\fR|\\fBWidth\\fR|\\fBField\\fR|\\fBKind\\fR|\\fBMeaning\\fR\n_\n";
    for (std::size_t k = 0; k < notes.size(); ++k) {
        const format::Field& f = s->rows[k];
        if (notes[k].first != f.name)
            Fail(which + ": field " + std::to_string(k) + " is " + std::string(f.name) + ", the page says " + notes[k].first);
        o << (s->hex ? Hex(f.offset) : Dec(f.offset)) << '|' << f.width << "|\\fB" << f.name << "\\fR|" << KindName(f.kind) << '|'
          << Cell(notes[k].second) << '\n';
    }
    o << ".TE\n";
}

std::string ErrorName(Error e)
{
    return Name(e);
}

void Checks(std::ostream& o, const Notes& notes)
{
    std::vector<Error> order;
    for (int e = static_cast<int>(Error::kTooShort); e <= static_cast<int>(Error::kTooLarge); ++e)
        order.push_back(static_cast<Error>(e));
    if (notes.size() != order.size())
        Fail("checks: " + std::to_string(notes.size()) + " conditions for " + std::to_string(order.size()) + " tests");
    o << ".TS\ntab(|);\nr lx lx.\n\\fB#\\fR|\\fBMessage\\fR|\\fBWhen\\fR\n_\n";
    for (std::size_t k = 0; k < order.size(); ++k) {
        if (notes[k].first != ErrorName(order[k]))
            Fail("checks: test " + std::to_string(k + 1) + " is " + ErrorName(order[k]) + ", the page says " + notes[k].first);
        o << k + 1 << '|' << Cell("\\fB" + Roff(Message(order[k])) + "\\fR") << '|' << Cell(notes[k].second) << '\n';
    }
    o << ".TE\n";
}

// The form as the pages name it: by its word, the plain form by its name in the pages.
std::string Named(Form f)
{
    const instr::FormInfo& i = instr::Info(f);
    return *i.word ? i.word : i.page;
}

// The length of an instruction of form f whose operand rows are ops: its fixed fields, and
// where its operands decide it the letter of its row, read as bytes or as cells of the last
// row's width: 7+2N for the object file's jump table.
std::string FormLen(Form f, std::span<const instr::Operand> ops)
{
    const char* var = instr::Info(f).lenVar;
    std::string fixed = Dec(instr::FixedEnd(ops));
    if (!*var)
        return fixed;
    std::uint32_t each = ops.back().width;
    return fixed + "+" + (each > 1 ? Dec(each) : "") + var;
}

// The length of an opcode in the object file or the image, as a formula where its operands
// decide it.
std::string Len(std::uint8_t op, bool image)
{
    const instr::Op& o = instr::kOps[op];
    if (!*instr::Info(o.form).lenVar)
        return Dec(image ? o.out : o.in);
    return FormLen(o.form, image ? instr::Operands64(o.form) : instr::Operands16(o.form));
}

void Opcodes(std::ostream& o)
{
    constexpr int kHalf = instr::kOpcodes / 2;
    o << ".TS\ntab(|);\nr r l r r6 r r l r r.\n";
    for (int k = 0; k < 2; ++k)
        o << (k ? "|" : "") << "\\fBop\\fR|\\fBhex\\fR|\\fBform\\fR|\\fBin\\fR|\\fBout\\fR";
    o << "\n_\n";
    for (int r = 0; r < kHalf; ++r) {
        for (int k = 0; k < 2; ++k) {
            auto op = static_cast<std::uint8_t>(r + k * kHalf);
            char hex[8];
            std::snprintf(hex, sizeof hex, "%02X", op);
            std::string form = instr::FormName(instr::kOps[op].form);
            if (form.empty())
                form = "\\-";
            o << (k ? "|" : "") << static_cast<int>(op) << '|' << hex << '|' << form << '|' << Len(op, false) << '|' << Len(op, true);
        }
        o << '\n';
    }
    o << ".TE\n";
}

// A term "a+bj" (b = 0 gives "a"), j standing for a cell's number or N for the cells.
std::string Term(std::uint64_t a, std::uint64_t b, const char* var)
{
    return b == 0 ? Dec(a) : Dec(a) + "+" + Dec(b) + var;
}

// How many bytes an operand row of width 0 holds: the rest of the instruction, as its
// opcode, sub-code or count says.
std::string RestWidth(Form f)
{
    const char* var = instr::Info(f).lenVar;
    return *var ? var : "in\\-1";
}

// One row of the form table, read from the operand row o of form f; len is the
// instruction's length as the row's encoding gives it, for what counts from its end.
std::string OperandLine(const std::string& encoding, Form f, const instr::Operand& o, const std::string& len)
{
    using instr::From;
    using instr::Role;
    bool cells = o.role == Role::kCell;
    std::string name = instr::RoleName(o.role) + std::string(cells ? " j" : "");
    std::string at = cells ? Term(o.at, o.width, "j") : Dec(o.at);
    std::string width = o.width == 0 ? RestWidth(f) : Dec(o.width);
    std::string read = o.role == Role::kBytes || o.role == Role::kData ? "raw" : instr::SignName(o.sign);
    std::string from = "\\-";
    switch (o.from) {
    case From::kFieldLast: from = "byte " + (cells ? Term(o.at + o.width - 1u, o.width, "j") : Dec(o.end() - 1)); break;
    case From::kFieldEnd: from = "byte " + (cells ? Term(o.end(), o.width, "j") : Dec(o.end())); break;
    case From::kInsnEnd: from = "end, byte " + len; break;
    case From::kLow: from = "low"; break;
    case From::kNothing: break;
    }
    return encoding + '|' + name + '|' + at + '|' + width + '|' + read + '|' + from + '\n';
}

std::string FormKey(Form f)
{
    return instr::Info(f).page;
}

// The opcodes of form f one by one, in brackets, where another form shares its word.
std::string SharedWord(Form f)
{
    bool shared = false;
    for (Form g : instr::kForms)
        shared = shared || (g != f && Named(g) == Named(f));
    std::string s;
    for (std::uint32_t op = 0; shared && op < instr::kOpcodes; ++op)
        if (instr::kOps[op].form == f)
            s += (s.empty() ? " (" : ", ") + Dec(op);
    return s.empty() ? s : s + ")";
}

// The opcodes of form f, as ranges.
std::string OpcodesOf(Form f)
{
    if (f == Form::kShortJump)
        return Dec(instr::kSkip) + ", " + Dec(instr::kBack) + " (generators' images only)";
    std::string s;
    int count = 0;
    constexpr int kOpcodes = instr::kOpcodes;
    for (int op = 0; op < kOpcodes;) {
        if (instr::kOps[static_cast<std::size_t>(op)].form != f) {
            ++op;
            continue;
        }
        int lo = op;
        while (op < kOpcodes && instr::kOps[static_cast<std::size_t>(op)].form == f)
            ++op;
        count += op - lo;
        s += (s.empty() ? "" : ", ") + Dec(static_cast<unsigned>(lo)) + (op - 1 > lo ? "\\(en" + Dec(static_cast<unsigned>(op - 1)) : "");
    }
    if (f == Form::kPlain)
        return "every opcode that no other form below names (" + Dec(static_cast<unsigned>(count)) + " of them), " +
               Dec(instr::kSkip) + " and " + Dec(instr::kBack) + " included";
    return s;
}

void Forms(std::ostream& o, const Notes& notes)
{
    std::size_t n = std::size(instr::kForms);
    if (notes.size() != n)
        Fail("forms: " + std::to_string(notes.size()) + " uses for " + std::to_string(n) + " forms");
    for (std::size_t k = 0; k < n; ++k) {
        Form f = instr::kForms[k];
        if (notes[k].first != FormKey(f))
            Fail("forms: form " + std::to_string(k) + " is " + FormKey(f) + ", the page says " + notes[k].first);
        o << ".SS " << Named(f) << SharedWord(f) << '\n';
        o << "Opcodes: " << OpcodesOf(f) << ".\n" << notes[k].second << "\n";
        o << ".TS\ntab(|);\nl l l l l l.\n\\fBin\\fR|\\fBoperand\\fR|\\fBoffset\\fR|\\fBwidth\\fR|\\fBread as\\fR|\\fBcounts from\\fR\n_\n";
        // Only the jump table's default and the short jumps count from the instruction's end.
        std::span<const instr::Operand> in = instr::Operands16(f), out = instr::Operands64(f);
        std::string len16 = FormLen(f, in), len64 = FormLen(f, out);
        if (in.empty())
            o << "object|(none)|||\n";
        for (const instr::Operand& x : in)
            o << OperandLine("object", f, x, len16);
        if (f == Form::kShortJump) {
            for (std::uint8_t op : {instr::kSkip, instr::kBack})
                for (const instr::Operand& x : instr::Operands64(op, f))
                    o << OperandLine("image " + Dec(op), f, x, len64);
        } else {
            for (const instr::Operand& x : out)
                o << OperandLine("image", f, x, len64);
        }
        o << ".TE\n";
    }
}

void Roles(std::ostream& o, const Notes& notes)
{
    o << ".TS\ntab(|);\nr l lx.\n\\fBop\\fR|\\fBoperand\\fR|\\fBrole\\fR\n_\n";
    for (const auto& [key, text] : notes) {
        char* end = nullptr;
        unsigned long op = std::strtoul(key.c_str(), &end, 10);
        if (*end != 0 || op > 255)
            Fail("roles: " + key + " is no opcode");
        const instr::Op& x = instr::kOps[op];
        std::string bytes;
        if (op == instr::kSkip || op == instr::kBack)
            bytes = Dec(instr::kShortJumpLen - 1) + " byte";
        else if (x.form == Form::kPlain && x.in > 1)
            bytes = Dec(x.in - 1u) + (x.in == 2 ? " byte" : " bytes");
        else if (x.form == Form::kPlain)
            Fail("roles: opcode " + key + " has no operand");
        else
            bytes = Named(x.form);
        o << op << '|' << bytes << '|' << Cell(text) << '\n';
    }
    o << ".TE\n";
}

void Findings(std::ostream& o, const Notes& notes)
{
    for (const auto& [codes, text] : notes) {
        std::string shown;
        std::istringstream names(codes);
        std::string name;
        while (std::getline(names, name, ',')) {
            name.erase(0, name.find_first_not_of(' '));
            bool known = false;
            for (const yavu::inspect::CodeInfo& c : yavu::inspect::Codes())
                known = known || c.name == name;
            if (!known)
                Fail("findings: zeqdump has no finding " + name);
            shown += (shown.empty() ? "" : ", ") + Roff(name);
        }
        o << ".TP\n.B " << shown << '\n' << text << '\n';
    }
}

std::string Bytes(std::span<const std::uint8_t> b)
{
    std::string s;
    for (std::uint8_t v : b) {
        char h[4];
        std::snprintf(h, sizeof h, "%02X", v);
        s += (s.empty() ? "" : " ") + std::string(h);
    }
    return s;
}

// Assembles the instructions as procedure 0 of an object file, translates it, and lists each
// instruction's text beside its bytes in both forms.
void Example(std::ostream& o, const Notes& notes)
{
    std::string text = ".zeb\nms desc\ncs end\n.org 0\nmain:\n";
    for (const auto& [key, line] : notes) {
        if (key != "text")
            Fail("example: a line that is no text: " + key);
        text += line + "\n";
    }
    text += ".u16 0\nprocs:\nproc main\ndesc:\n.descriptor\nprocs16 procs\nend:\n";
    Assembly a = Assemble(text);
    if (!a)
        Fail("example: line " + std::to_string(a.errors[0].line - 5) + ": " + a.errors[0].message);
    Translator t;
    Result r = t.Translate(a.bytes);
    if (!r)
        Fail(std::string("example: ") + r.message());
    std::span<const std::uint8_t> code = std::span<const std::uint8_t>(a.bytes).subspan(zeb::kBlob);
    std::span<const std::uint8_t> img = r.file.subspan(zeq::kFileHeader);
    std::uint64_t p = 0, q = zeq::CodeStart(0);
    o << ".PP\n.RS\n.nf\n.ta 18n 36n\n\\fBtext\tobject file\timage\\fR\n";
    for (const auto& [key, line] : notes) {
        instr::Insn x = instr::Decode16(code, p), y = instr::Decode64(img, q);
        o << Roff(line) << '\t' << Bytes(code.subspan(p, x.len)) << '\t' << Bytes(img.subspan(q, y.len)) << '\n';
        p += x.len;
        q += y.len;
    }
    o << ".fi\n.RE\n";
}

std::string Substitute(const std::string& line, const std::map<std::string, std::string>& c, int no)
{
    std::string o;
    for (std::size_t i = 0; i < line.size();) {
        std::size_t at = line.find('@', i);
        if (at == std::string::npos) {
            o += line.substr(i);
            break;
        }
        std::size_t end = line.find('@', at + 1);
        if (end == std::string::npos)
            Fail("line " + std::to_string(no) + ": an @ without its closing @");
        std::string key = line.substr(at + 1, end - at - 1);
        auto it = c.find(key);
        if (it == c.end())
            Fail("line " + std::to_string(no) + ": no constant " + key);
        o += line.substr(i, at - i) + it->second;
        i = end + 1;
    }
    return o;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3)
        Fail("usage: mkpages TEMPLATE OUT");
    std::ifstream in(argv[1]);
    if (!in)
        Fail(std::string("cannot read ") + argv[1]);
    std::map<std::string, std::string> c = Constants();
    std::ostringstream o;
    const std::string kDirective = ".\\\" @";
    const std::string kNote = ".\\\" ";
    std::string line;
    int no = 0;
    while (std::getline(in, line)) {
        ++no;
        if (line.rfind(kDirective, 0) != 0) {
            o << Substitute(line, c, no) << '\n';
            continue;
        }
        std::istringstream words(line.substr(kDirective.size()));
        std::string what, arg;
        words >> what >> arg;
        if (what == "opcodes") {
            Opcodes(o);
            continue;
        }
        Notes notes;
        bool closed = false;
        while (std::getline(in, line)) {
            ++no;
            if (line == kDirective + "end") {
                closed = true;
                break;
            }
            if (line.rfind(kNote, 0) != 0)
                Fail("line " + std::to_string(no) + ": a line inside @" + what + " that is no comment");
            std::string body = line.substr(kNote.size());
            std::size_t colon = body.find(": ");
            if (!body.empty() && body[0] == ' ') {  // a continuation line
                if (notes.empty())
                    Fail("line " + std::to_string(no) + ": a continuation before the first name");
                notes.back().second += "\n" + Substitute(body.substr(body.find_first_not_of(' ')), c, no);
                continue;
            }
            if (colon == std::string::npos)
                Fail("line " + std::to_string(no) + ": no name: before the text");
            notes.emplace_back(body.substr(0, colon), Substitute(body.substr(colon + 2), c, no));
        }
        if (!closed)
            Fail("@" + what + " without @end");
        if (what == "fields")
            Fields(o, arg, notes);
        else if (what == "checks")
            Checks(o, notes);
        else if (what == "forms")
            Forms(o, notes);
        else if (what == "roles")
            Roles(o, notes);
        else if (what == "findings")
            Findings(o, notes);
        else if (what == "example")
            Example(o, notes);
        else
            Fail("line " + std::to_string(no) + ": no directive @" + what);
    }
    std::string tmp = std::string(argv[2]) + ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary);
        out << o.str();
        if (!out.flush())
            Fail(std::string("cannot write ") + tmp);
    }
    if (std::rename(tmp.c_str(), argv[2]) != 0)
        Fail(std::string("cannot write ") + argv[2]);
    return 0;
}

// The hand-written manual pages state the tool chain's limits; each such number is one of
// the constants format/ and the programs define, and the page says what the constant is.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "ImageFormat.hpp"
#include "Instr.hpp"
#include "ObjectFormat.hpp"
#include "Spaces.hpp"
#include "Program.hpp"
#include "Text.hpp"

namespace {

using namespace yavu;

// A phrase of a page, "{}" standing for each number in turn.
struct Limit {
    const char* page;
    const char* phrase;
    std::vector<std::int64_t> values;
};

std::string Page(const std::string& name)
{
    std::ifstream f(std::string(MAN_DIR) + "/" + name);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// The values the operand row o takes, as roff writes them ("\-" for the minus sign).
std::int64_t Lowest(const instr::Operand& o)
{
    return o.sign == instr::Sign::kSigned ? -(std::int64_t{1} << (8 * o.width - 1)) : 0;
}

std::int64_t Highest(const instr::Operand& o)
{
    return o.sign == instr::Sign::kSigned ? (std::int64_t{1} << (8 * o.width - 1)) - 1 : (std::int64_t{1} << (8 * o.width)) - 1;
}

std::string Roff(std::int64_t v)
{
    return v < 0 ? "\\-" + std::to_string(-v) : std::to_string(v);
}

std::string Filled(const Limit& l)
{
    std::string s = l.phrase;
    for (std::int64_t v : l.values)
        s.replace(s.find("{}"), 2, Roff(v));
    return s;
}

const instr::Operand kJump16 = instr::Op16(instr::Form::kJumpLast, instr::Role::kDisplacement);
const instr::Operand kCount = instr::Op16(instr::Form::kData, instr::Role::kCount);
const instr::Operand kShort = instr::Op64(instr::Form::kShortJump, instr::Role::kDisplacement);

const Limit kLimits[] = {
    {"hoister.1", "At most the first {} bytes of the input are read", {zeb::kMaxInput}},
    {"hoister.1", "The procedure table holds more than {} entries", {zeb::kMaxProcs}},
    {"hoister.1", "past the {}-byte input buffer", {zeb::kMaxInput}},
    {"hoister.1", "would not fit in a {}-byte file", {zeq::kMaxFile}},
    {"zeqasm.1", "At most {} labels", {text::kMaxLabels}},
    {"zeqasm.1", "(numbers or labels, {} to {})", {-128, 255}},
    {"zeqasm.1", "its opcode as a number (0 to {})", {instr::kOpcodes - 1}},
    {"zeqasm.1", "the count byte is the number of bytes, at most {}", {Highest(kCount)}},
    {"zeqasm.1", "one cell each (1 to {} cells in an object file)", {instr::Tab16::kMaxCells}},
    {"zeqasm.1", "from the end of the instruction, 0 to {} bytes", {Highest(kShort)}},
    {"zeqasm.1", "does not fit its 16-bit field ({} to {})", {Lowest(kJump16), Highest(kJump16)}},
    {"zeqasm.1", "a jump table has 1 to {} cells, not 0", {instr::Tab16::kMaxCells}},
    {"zeqasm.1", "the file would be larger than {} bytes", {kMaxTextFile}},
    {"zeqasm.1", "would fill more than the\n{} bytes a file can hold", {kMaxTextFile}},
    {"zeqdump.1", "A file larger than {} bytes has no text form", {kMaxTextFile}},
    {"zeqdump.1", "A module image longer than {} bytes", {zeq::kMaxFile}},
    {"zeqdump.1", "offset {}, or the file would be longer than {} bytes", {zeq::kLayoutLimit, zeq::kMaxFile}},
    {"zeqdump.1", "past the first {}, which are not read", {zeb::kMaxInput}},
};

TEST(Pages, TheirLimitsAreTheCodes)
{
    for (const Limit& l : kLimits)
        EXPECT_NE(Page(l.page).find(Filled(l)), std::string::npos) << l.page << ": " << Filled(l);
}

// A page that names one of these numbers elsewhere says a limit the test does not hold.
TEST(Pages, NameNoLimitUnchecked)
{
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    for (const char* name : {"hoister.1", "zeqasm.1", "zeqdump.1", "opdemo.1", "echodemo.1"}) {
        std::string page = Page(name);
        ASSERT_FALSE(page.empty()) << name;
        std::vector<bool> checked(page.size(), false);
        for (const Limit& l : kLimits) {
            if (l.page != std::string(name))
                continue;
            std::string s = Filled(l);
            for (std::size_t at = page.find(s); at != std::string::npos; at = page.find(s, at + 1))
                std::fill(checked.begin() + static_cast<std::ptrdiff_t>(at), checked.begin() + static_cast<std::ptrdiff_t>(at + s.size()), true);
        }
        // Each of the numbers standing alone, not inside another number.
        for (std::string n : {"65536", "65535", "255", "30001", "32768", "32767"}) {
            for (std::size_t at = page.find(n); at != std::string::npos; at = page.find(n, at + 1)) {
                std::size_t end = at + n.size();
                if ((at > 0 && (digit(page[at - 1]) || page[at - 1] == 'x' || page[at - 1] == '.')) || (end < page.size() && digit(page[end])))
                    continue;
                EXPECT_TRUE(checked[at]) << name << ": " << page.substr(page.rfind('\n', at) + 1, 80);
            }
        }
    }
}

// ---- the pages mkpages writes from the templates ----

std::string Made(const std::string& name)
{
    std::ifstream f(std::string(GEN_MAN_DIR) + "/" + name);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

std::string Dec(std::uint64_t v)
{
    return std::to_string(v);
}

std::string Hex(std::uint64_t v)
{
    char b[24];
    std::snprintf(b, sizeof b, "0x%llX", static_cast<unsigned long long>(v));
    return b;
}

// Each number a template names, read here from the rows and constants themselves: the
// lengths from where the operand rows end, where displacements count from by instr::Base.
std::map<std::string, std::string> Expected()
{
    using namespace instr;
    using F = Form;
    using R = Role;
    const Operand dflt16 = Op16(F::kTable, R::kDefault), cell16 = Op16(F::kTable, R::kCell);
    const Operand cell64 = Op64(F::kTable, R::kCell), count = Op16(F::kData, R::kCount);
    std::uint32_t quadMin = 255, quadMax = 0;
    for (std::uint32_t sub = 0; sub <= static_cast<std::uint32_t>(Highest(Op16(F::kSubCode, R::kSubCode))); ++sub) {
        quadMin = std::min(quadMin, QuadLen(sub));
        quadMax = std::max(quadMax, QuadLen(sub));
    }
    const std::uint32_t dataAt = Op16(F::kData, R::kData).at, escAt = Op16(F::kSubCode, R::kData).at;
    return {
        {"ZEB_MAX_INPUT", Dec(zeb::kMaxInput)},
        {"ESC_MIN", Dec(escAt + quadMin)},
        {"ESC_MAX", Dec(escAt + quadMax)},
        {"DATA_MIN", Dec(dataAt)},
        {"DATA_MAX", Dec(dataAt + static_cast<std::uint64_t>(Highest(count)))},
        {"ZEB_BLOB", Dec(zeb::File(0))},
        {"CODE_START", Dec(format::Start(format::Space::kCode))},
        {"IMAGE_START", Dec(format::Start(format::Space::kImage))},
        {"ZEQ_MAX_VARS", Dec(zeq::kMaxVars)},
        {"ZEQ_MAX_DEPS", Dec(zeq::kMaxDeps)},
        {"ZEB_DESC_LEN", Hex(zeb::kDescriptor[std::size(zeb::kDescriptor) - 1].end())},
        {"ZEB_DESC_LEN_DEC", Dec(zeb::kDescriptor[std::size(zeb::kDescriptor) - 1].end())},
        {"ZEB_VAR_SIZE", Dec(zeb::kVarSize.width)},
        {"ZEB_ENTRY", Dec(zeb::kEntry.width)},
        {"ZEB_ENTRY_FROM", Dec(zeb::kEntryFrom)},
        {"ZEB_DEP", Dec(zeb::kDepKept.width + zeb::kDepDropped.width)},
        {"ZEB_DEP_KEPT", Dec(zeb::kDepKept.width)},
        {"ZEB_DEP_DROPPED", Dec(zeb::kDepDropped.width)},
        {"MAX_PROCS", Dec(zeb::kMaxProcs)},
        {"MAX_VARS", Dec(zeb::kMaxVars)},
        {"MAX_DEPS", Dec(zeb::kMaxDeps)},
        {"ZEQ_FILE_HEADER", Dec(zeq::kFileZero.end())},
        {"ZEQ_MAX_FILE", Dec(zeq::kMaxFile)},
        {"ZEQ_MAX_IMAGE", Dec(zeq::kMaxFile - zeq::kFileZero.end())},
        {"ZEQ_VAR_SIZES", Hex(zeq::kModuleHeader[std::size(zeq::kModuleHeader) - 1].end())},
        {"ZEQ_VAR_SIZE", Dec(zeq::kVarSize.width)},
        {"ZEQ_MIN_CODE", Hex(zeq::kMinCode)},
        {"ZEQ_CODE_32", Hex(zeq::Align8(zeq::kVarSizes + zeq::kVarSize.width * zeq::kMaxVars))},
        {"ZEQ_ENTRY", Dec(zeq::kEntry.width)},
        {"ZEQ_DEP", Dec(zeq::kDep.width)},
        {"ZEQ_LAYOUT_LIMIT", Dec(zeq::kLayoutLimit)},
        {"ZEQ_CHECKSUM", Hex(zeq::kChecksum.offset)},
        {"ZEQ_CHECKSUM_END", Hex(zeq::kChecksum.offset + zeq::kChecksum.width - 1)},
        {"ZEQ_CHECKSUM_FILE", Hex(zeq::kFileHeader + zeq::kChecksum.offset)},
        {"ZEQ_CHECKSUM_FILE_END", Hex(zeq::kFileHeader + zeq::kChecksum.offset + zeq::kChecksum.width - 1)},
        {"ZEQ_HEADER_FROM", Hex(zeq::kModuleName.offset)},
        {"ZEQ_HEADER_TO", Hex(zeq::kProcTab.offset + zeq::kProcTab.width - 1)},
        {"ZEQ_EMPTY_FILE", Dec(zeq::kFileHeader + zeq::kMinCode)},
        {"WIDE_LEN", Dec(Op64(F::kImmU16, R::kImmediate).end())},
        {"PAD_LEN", Dec(Op64(F::kGainsZero, R::kZero).end())},
        {"SHORT_LEN", Dec(Op64(F::kShortJump, R::kDisplacement).end())},
        {"IMM16", Dec(kImm16)},
        {"IMM32", Dec(kImm32)},
        {"JUMP", Dec(kJump)},
        {"JUMP_A", Dec(kJumpA)},
        {"JUMP_B", Dec(kJumpB)},
        {"JUMPTAB", Dec(kJumpTab)},
        {"PAD", Dec(kPad)},
        {"SKIP", Dec(kSkip)},
        {"BACK", Dec(kBack)},
        {"DISP64_LAST", Dec(Base(Op64(F::kJumpLast, R::kDisplacement), 0, 0))},
        {"DISP64_NEXT", Dec(Base(Op64(F::kJumpNext, R::kDisplacement), 0, 0))},
        {"TAB16_LOW", Dec(Op16(F::kTable, R::kLow).at)},
        {"TAB16_HIGH", Dec(Op16(F::kTable, R::kHigh).at)},
        {"TAB16_RET", Dec(dflt16.at)},
        {"TAB16_RET_FROM", Dec(Base(dflt16, 0, 0))},
        {"TAB16_CELLS", Dec(cell16.at)},
        {"TAB16_CELL", Dec(cell16.width)},
        {"TAB16_CELL_FROM", Dec(Base(cell16, 0, 0, 0))},
        {"TAB16_MAX_CELLS", Dec(Tab16::kMaxCells)},
        {"TAB16_MAX_HIGH", Dec(Tab16::kMaxCells - 1)},
        {"TAB16_MAX_LEN", Dec(cell16.at + cell16.width * Tab16::kMaxCells)},
        {"TAB16_MIN_LEN", Dec(cell16.at + cell16.width)},
        {"TAB16_LAST_INPUT", Dec(Tab16::kLastInput)},
        {"TAB64_LOW", Dec(Op64(F::kTable, R::kLow).at)},
        {"TAB64_HIGH", Dec(Op64(F::kTable, R::kHigh).at)},
        {"TAB64_DEFAULT", Dec(Op64(F::kTable, R::kDefault).at)},
        {"TAB64_CELLS", Dec(cell64.at)},
        {"TAB64_CELL", Dec(cell64.width)},
        {"TAB64_MAX_CELLS", Dec(zeq::kMaxImage / cell64.width)},
    };
}

// Names whose text is not one number: the version and the sub-code lists.
bool Unnumbered(const std::string& name)
{
    return name == "VERSION" || name.rfind("QUAD", 0) == 0;
}

// A template line as the text between its @NAME@s: texts[0], names[0], texts[1], ...
struct Pattern {
    std::vector<std::string> texts, names;
};

Pattern Split(const std::string& t)
{
    Pattern p;
    std::string text;
    std::size_t at = 0;
    for (std::size_t open = t.find('@'); open != std::string::npos; open = t.find('@', at)) {
        const std::size_t close = t.find('@', open + 1);
        const std::string name = close == std::string::npos ? "" : t.substr(open + 1, close - open - 1);
        const bool isName = !name.empty() && name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_") == std::string::npos;
        text += t.substr(at, (isName ? open : open + 1) - at);
        at = isName ? close + 1 : open + 1;
        if (isName) {
            p.texts.push_back(text);
            p.names.push_back(name);
            text.clear();
        }
    }
    p.texts.push_back(text + t.substr(at));
    return p;
}

// The values line gives p's names, each as short as the text after it allows; false when
// line is not p's.
bool Match(const Pattern& p, const std::string& line, std::vector<std::string>& values)
{
    values.clear();
    const std::string& first = p.texts.front();
    const std::string& last = p.texts.back();
    if (line.size() < first.size() + last.size() || line.compare(0, first.size(), first) != 0 ||
        line.compare(line.size() - last.size(), last.size(), last) != 0)
        return false;
    std::size_t at = first.size();
    const std::size_t end = line.size() - last.size();
    for (std::size_t k = 0; k < p.names.size(); ++k) {
        const bool final = k + 1 == p.names.size();
        const std::size_t next = final ? end : line.find(p.texts[k + 1], at + 1);
        if (next == std::string::npos || next <= at || next > end)
            return false;
        values.push_back(line.substr(at, next - at));
        at = next + (final ? 0 : p.texts[k + 1].size());
    }
    return at == end;
}

// A note line of a template (.\" word: text, or .\" and blanks going on) as the page prints it.
std::string NoteText(std::string t)
{
    const std::string mark = ".\\\"";
    if (t.rfind(mark, 0) != 0)
        return t;
    t.erase(0, t.find_first_not_of(' ', mark.size()));
    const std::size_t colon = t.find(": ");
    if (colon != std::string::npos && t.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789, -") >= colon)
        t.erase(0, colon + 2);
    return t;
}

// Every line of a template that names a number, its note lines as the page prints them,
// matches a line of the page mkpages wrote, and each number there is the one expected.
TEST(Pages, TheMadePagesNumbersAreTheRows)
{
    const std::map<std::string, std::string> expected = Expected();
    std::size_t checked = 0;
    for (const char* page : {"yavu-zeb.5", "yavu-zeq.5", "yavu-isa.7"}) {
        const std::string made = Made(page);
        ASSERT_FALSE(made.empty()) << page;
        std::vector<std::string> lines;
        std::istringstream in(made);
        for (std::string l; std::getline(in, l);)
            lines.push_back(l);
        std::istringstream tin(Page(std::string(page) + ".in"));
        std::string before;  // the template line above, for a line that is one number alone
        for (std::string t; std::getline(tin, t); before = t) {
            if (t.rfind(".\\\" @", 0) == 0 || Split(t).names.empty())
                continue;
            t = NoteText(t);
            Pattern p = Split(t);
            std::size_t text = 0;
            for (const std::string& s : p.texts)
                text += s.size();
            // Too little text to tell its line: the line above with it, its numbers not read.
            const bool alone = text < 3;
            std::size_t skipped = 0;
            if (alone) {
                Pattern above = Split(NoteText(before));
                skipped = above.names.size();
                above.texts.back() += "\n" + p.texts.front();
                above.texts.insert(above.texts.end(), p.texts.begin() + 1, p.texts.end());
                above.names.insert(above.names.end(), p.names.begin(), p.names.end());
                p = above;
            }
            std::vector<std::string> values;
            bool found = false;
            for (std::size_t i = alone ? 1 : 0; i < lines.size() && !found; ++i)
                found = Match(p, alone ? lines[i - 1] + "\n" + lines[i] : lines[i], values);
            ASSERT_TRUE(found) << page << ": no line made from " << t;
            for (std::size_t k = skipped; k < p.names.size(); ++k) {
                if (Unnumbered(p.names[k]))
                    continue;
                auto e = expected.find(p.names[k]);
                ASSERT_NE(e, expected.end()) << page << ": a number the test does not know, " << p.names[k];
                EXPECT_EQ(values[k], e->second) << page << ": " << p.names[k] << " in " << t;
                ++checked;
            }
        }
    }
    EXPECT_GT(checked, std::size(kLimits));
}

// Each form's operand table in yavu-isa(7) gives every operand row's offset, width, reading
// and the byte it counts from, as the rows hold them.
TEST(Pages, TheOperandTablesAreTheRows)
{
    using namespace instr;
    const std::string made = Made("yavu-isa.7");
    ASSERT_FALSE(made.empty());
    auto from = [](const Operand& o, const std::string& len) -> std::string {
        const bool cell = o.role == Role::kCell;
        const std::string j = "+" + std::to_string(o.width) + "j";
        switch (o.from) {
        case From::kFieldLast: return "byte " + std::to_string(Base(o, 0, 0)) + (cell ? j : "");
        case From::kFieldEnd: return "byte " + std::to_string(Base(o, 0, 0)) + (cell ? j : "");
        case From::kInsnEnd: return "end, byte " + len;
        case From::kLow: return "low";
        default: return "\\-";
        }
    };
    std::size_t rows = 0;
    for (Form f : kForms) {
        struct Enc {
            std::string name;
            std::span<const Operand> ops;
            std::string len;
        };
        std::vector<Enc> encs = {{"object", Operands16(f), ""}};
        const Operand c = Op64(Form::kTable, Role::kCell);
        const std::string len64 = f == Form::kTable ? std::to_string(c.at) + "+" + std::to_string(c.width) + "N" : std::to_string(FixedEnd(Operands64(f)));
        if (f == Form::kShortJump)
            encs.push_back({"image " + std::to_string(kSkip), Operands64(kSkip, f), len64}), encs.push_back({"image " + std::to_string(kBack), Operands64(kBack, f), len64});
        else
            encs.push_back({"image", Operands64(f), len64});
        for (const Enc& e : encs)
            for (const Operand& o : e.ops) {
                if (o.width == 0)
                    continue;
                const bool cell = o.role == Role::kCell;
                std::string line = e.name + "|" + RoleName(o.role) + (cell ? " j" : "") + "|" + std::to_string(o.at) +
                                   (cell ? "+" + std::to_string(o.width) + "j" : "") + "|" + std::to_string(o.width) + "|" + SignName(o.sign) +
                                   "|" + from(o, e.len) + "\n";
                EXPECT_NE(made.find("\n" + line), std::string::npos) << FormName(f) << ": " << line;
                ++rows;
            }
    }
    EXPECT_GT(rows, std::size(kForms));
}

}  // namespace

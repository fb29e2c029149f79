// The hand-written manual pages state the tool chain's limits; each such number is one of
// the constants format/ and the programs define, and the page says what the constant is.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ImageFormat.hpp"
#include "Instr.hpp"
#include "ObjectFormat.hpp"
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

}  // namespace

// How zeqasm and zeqdump show their messages to a person: zeqasm's source line and caret,
// both programs' colour, each decided by the options and, by default, by the terminal;
// without either, the bytes scripts have always read.
#include <gtest/gtest.h>

#include <string>

#include "Harness.hpp"
#include "Show.hpp"

namespace {

using namespace test;

// kPlain has nothing between [ and m, which a terminal takes as a reset, so Plain has to accept an
// empty list of digits.
const std::string kBold = "\x1b[1m", kRed = "\x1b[1;31m", kMagenta = "\x1b[1;35m", kGreen = "\x1b[1;32m", kPlain = "\x1b[m";

// The text with its colour removed: every ESC [ digits-and-semicolons m.
std::string Plain(const std::string& s)
{
    std::string plain;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // For kRed at the start of s this stops at index 6, the m, and the loop's ++i goes on from
        // 7. ESC [2J stops at J, so it is no colour and stays. Near the end the search may start
        // past the last byte; it then finds nothing and the byte is kept.
        std::size_t end = s.find_first_not_of("0123456789;", i + 2);
        if (s.compare(i, 2, "\x1b[") == 0 && end != std::string::npos && s[end] == 'm')
            i = end;
        else
            plain += s[i];
    }
    return plain;
}

// The column counts bytes from 1 while the caret string counts places shown, so the two part
// wherever a byte is escaped or a character has several bytes. Each expected caret string ends in
// ^, which the coloured check relies on.
struct LineCase {
    const char* what;
    std::string line;
    std::uint32_t column;
    std::string text, caret;  // what is shown, without colour
};

// Limits are tried from both sides: U+10FFFF is shown but the value after it is escaped, U+009F is
// escaped but U+00A0 is not, U+202E is escaped but U+202F is not. Invalid UTF-8 is escaped byte by
// byte, so a bad sequence of three bytes takes 12 places.
TEST(Show, TheCaretStandsUnderTheColumn)
{
    // a160 is as long as the window, so one more byte forces a cut. e100 is 200 bytes of two-byte
    // characters, so a cut can fall inside one. Column 102 is the second byte of the character at
    // offset 100; the part kept is 158 bytes from offset 22, whole characters at both ends, and
    // the caret stands (100 - 22) / 2 = 39 places after the dots.
    const std::string a160(160, 'a'), e100 = [] {
        std::string s;
        for (int k = 0; k < 100; ++k)
            s += "\xc3\xa9";
        return s;
    }();
    // An escaped byte takes four places: in "control bytes" the caret for byte 7 stands after 1 +
    // 4 + 4 + 3 = 12. Tabs are copied into the padding, so the caret lines up at any tab width.
    // Column 150 of 320 bytes is offset 149; the window starts 80 bytes before it, at 69, hence
    // three dots and 80 spaces. Near the end the window stops at the line's end instead: for byte
    // 161 of 161 it starts at offset 1.
    const LineCase cases[] = {
        {"first column", "abc", 1, "abc", "^"},
        {"last column", "abc", 3, "abc", "  ^"},
        {"one past the end", "abc", 4, "abc", "   ^"},
        {"far past the end", "abc", 9, "abc", "   ^"},
        {"column 0", "abc", 0, "abc", "^"},
        {"an empty line", "", 1, "", "^"},
        {"CR LF", "abc\r", 4, "abc", "   ^"},
        {"a CR inside", "a\rb", 3, "a\\x0db", "     ^"},
        {"tabs copied", "\tab\tc", 5, "\tab\tc", "\t  \t^"},
        {"under a tab", "a\tb", 2, "a\tb", " ^"},
        {"control bytes", "a\x01\x1b[2Jb", 7, "a\\x01\\x1b[2Jb", "            ^"},
        {"NUL and DEL", std::string("\0\x7f|", 3), 3, "\\x00\\x7f|", "        ^"},
        {"UTF-8, one column each", "caf\xc3\xa9 x", 7, "caf\xc3\xa9 x", "     ^"},
        {"inside a character", "\xc3\xa9x", 2, "\xc3\xa9x", "^"},
        {"four bytes, the last one", "\xf4\x8f\xbf\xbfx", 5, "\xf4\x8f\xbf\xbfx", " ^"},
        {"past the last one", "\xf4\x90\x80\x80", 5, "\\xf4\\x90\\x80\\x80", "                ^"},
        {"a stray byte", "\xff|", 2, "\\xff|", "    ^"},
        {"a lone continuation", "\x80|", 2, "\\x80|", "    ^"},
        {"overlong", "\xc0\xaf|", 3, "\\xc0\\xaf|", "        ^"},
        {"overlong, three bytes", "\xe0\x9f\xbf|", 4, "\\xe0\\x9f\\xbf|", "            ^"},
        {"cut short at the end", "|\xe2\x82", 2, "|\\xe2\\x82", " ^"},
        {"C1, the last", "\xc2\x9f|", 3, "\\xc2\\x9f|", "        ^"},
        {"after C1", "\xc2\xa0|", 3, "\xc2\xa0|", " ^"},
        {"before the surrogates", "\xed\x9f\xbf|", 4, "\xed\x9f\xbf|", " ^"},
        {"a surrogate", "\xed\xa0\x80|", 4, "\\xed\\xa0\\x80|", "            ^"},
        {"before the embeddings", "\xe2\x80\xa9|", 4, "\xe2\x80\xa9|", " ^"},
        {"U+202A", "\xe2\x80\xaa|", 4, "\\xe2\\x80\\xaa|", "            ^"},
        {"U+202E", "\xe2\x80\xae|", 4, "\\xe2\\x80\\xae|", "            ^"},
        {"U+202F", "\xe2\x80\xaf|", 4, "\xe2\x80\xaf|", " ^"},
        {"U+2065", "\xe2\x81\xa5|", 4, "\xe2\x81\xa5|", " ^"},
        {"U+2066", "\xe2\x81\xa6|", 4, "\\xe2\\x81\\xa6|", "            ^"},
        {"U+2069", "\xe2\x81\xa9|", 4, "\\xe2\\x81\\xa9|", "            ^"},
        {"U+206A", "\xe2\x81\xaa|", 4, "\xe2\x81\xaa|", " ^"},
        // A line of the window's size is shown whole; one byte more is cut.
        {"160 bytes", a160, 160, a160, std::string(159, ' ') + "^"},
        {"161 bytes, column 1", a160 + "b", 1, a160 + "...", "^"},
        {"161 bytes, the last", a160 + "b", 161, "..." + a160.substr(1) + "b", "   " + std::string(159, ' ') + "^"},
        {"161 bytes, past the end", a160 + "b", 162, "..." + a160.substr(1) + "b", "   " + std::string(160, ' ') + "^"},
        {"cut on both sides", a160 + a160, 150, "..." + a160 + "...", "   " + std::string(80, ' ') + "^"},
        {"cut at characters", e100, 102, "..." + e100.substr(22, 158) + "...", "   " + std::string(39, ' ') + "^"},
        {"cut after a tab", "\t" + a160 + a160, 151, "..." + a160 + "...", "   " + std::string(80, ' ') + "^"},
    };
    for (const LineCase& c : cases) {
        zeqasm::Shown s = zeqasm::ShowLine(c.line, c.column, false);
        EXPECT_EQ(s.text, c.text) << c.what;
        EXPECT_EQ(s.caret, c.caret) << c.what;
        zeqasm::Shown coloured = zeqasm::ShowLine(c.line, c.column, true);
        EXPECT_EQ(coloured.text, c.text) << c.what;
        // The colour goes round the caret alone, so the expected string is the plain one less its
        // last byte, then the coloured ^.
        EXPECT_EQ(coloured.caret, c.caret.substr(0, c.caret.size() - 1) + kGreen + "^" + kPlain) << c.what;
    }
}

// Messages in any order find their lines; one whose line the text lacks is shown alone.
TEST(Show, MessagesFindTheirLines)
{
    // The last line has no newline and must still be found. Its column 1 is the tab itself, so the
    // caret gets no padding.
    const std::string text = "one\ntwo\n\tthree";
    zeqasm::Messages m(text, "t.zs", {false, true});
    std::string got = CaptureStdout([&m] {
        for (std::uint32_t line : {3u, 1u, 2u, 2u, 4u, 0u, 1u})
            m.Show({line, 1, "m"}, false);
    });
    EXPECT_EQ(got, "t.zs:3:1: m\n\tthree\n^\n"
                   "t.zs:1:1: m\none\n^\n"
                   "t.zs:2:1: m\ntwo\n^\n"
                   "t.zs:2:1: m\ntwo\n^\n"
                   "t.zs:4:1: m\n"
                   "t.zs:0:1: m\n"
                   "t.zs:1:1: m\none\n^\n");
}

// A directory with a text of two errors (after a tab, and on a line that ends in CR LF)
// and one whose file draws a warning.
class ShowTest : public testing::Test {
public:
    // gtest calls this once, before the first test of the suite, so the tests share one directory
    // and whatever the programs write into it.
    static void SetUpTestSuite()
    {
        dir = new TempDir();
        // The errors stand at 2:2, just after the tab, and at 3:3, after two spaces. The CR must
        // not turn up in the line shown.
        WriteAll(*dir / "bad.zs", Str(".zeb\n\tbyte 1\n  .bytes 2\r\n"));
        WriteAll(*dir / "ok.zs", Str(".zeb\n1\n"));
        WriteAll(*dir / "junk.bin", Str("abc"));
        WriteAll(*dir / "sample.ZEB", ReadAll(SAMPLE_ZEB));
    }
    static void TearDownTestSuite() { delete dir; }
    static Bytes Str(const std::string& s) { return Bytes(s.begin(), s.end()); }

    // Static because SetUpTestSuite is, and public because RunCases, which is no member, takes the
    // working directory from it.
    static TempDir* dir;
};

TempDir* ShowTest::dir = nullptr;

// The two flags put standard output and standard error on a terminal. The tables fill these fields
// by position, so a new field belongs after the others.
struct RunCase {
    const char* what;
    std::vector<std::string> args;
    bool ttyOut = false, ttyErr = false;
    std::vector<std::string> env;
    std::string out, err;
};

// Every case also runs with NO_COLOR and TERM removed unless it sets them, so that the
// environment the tests run in decides nothing.
void RunCases(const char* bin, const std::vector<RunCase>& cases)
{
    for (const RunCase& c : cases) {
        RunOptions o;
        o.ttyOut = c.ttyOut;
        o.ttyErr = c.ttyErr;
        // A bare name removes the variable and NAME=value sets it: unless a case says otherwise,
        // NO_COLOR is absent and TERM is xterm.
        o.env = {"NO_COLOR", "TERM=xterm"};
        // A case's entries go last because they have to override the defaults: TERM=dumb after
        // TERM=xterm, or a bare TERM that takes the default away again.
        o.env.insert(o.env.end(), c.env.begin(), c.env.end());
        std::vector<std::string> argv{bin};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        Outcome r = RunProgram(argv, ShowTest::dir->path(), o);
        EXPECT_EQ(r.out, c.out) << c.what;
        EXPECT_EQ(r.err, c.err) << c.what;
    }
}

TEST_F(ShowTest, ZeqasmShowsTheLineAndColoursOnRequestOrOnATerminal)
{
    // The messages are kept in pieces, cut where colour starts or ends: e is the location, m the
    // words after it, l the source line as shown and c the caret line. The expected outputs join
    // the same pieces in different ways.
    const std::string e1 = "bad.zs:2:2:", m1 = " unknown statement byte\n", l1 = "\tbyte 1\n", c1 = "\t^";
    const std::string e2 = "bad.zs:3:3:", m2 = " unknown directive .bytes\n", l2 = "  .bytes 2\n", c2 = "  ^";
    const std::string plain = e1 + m1 + e2 + m2;
    const std::string caret = e1 + m1 + l1 + c1 + "\n" + e2 + m2 + l2 + c2 + "\n";
    const std::string coloured = kRed + e1 + kPlain + m1 + kRed + e2 + kPlain + m2;
    const std::string both = kRed + e1 + kPlain + m1 + l1 + "\t" + kGreen + "^" + kPlain + "\n" + kRed + e2 + kPlain + m2 + l2 + "  " +
                             kGreen + "^" + kPlain + "\n";
    // The word "warning:" is left out here because it goes between w and wm in a warning, while
    // with --fatal-warnings the message is w and wm alone, in an error's red.
    const std::string w = "ok.zs:1:1:", wm = " hoister refuses this object file: \"hoister: input too short\": the file is 1 byte "
                                               "long, no longer than its 16-byte header: an object file has at least one byte of blob "
                                               "after it\n";
    const std::string done = "zeqasm: ok.zs -> ok.ZEB : ok (1 bytes)\n";
    // Without options, colour and caret depend on whether the stream that carries the messages is
    // a terminal. A NO_COLOR that is not empty, or TERM=dumb, takes away the colour but leaves the
    // caret. An option beats all of these, and of repeated options the last one wins.
    const std::vector<RunCase> cases = {
        {"a file: as always", {"bad.zs", "bad.ZEB"}, false, false, {}, plain, ""},
        {"a file, NO_COLOR empty", {"bad.zs", "bad.ZEB"}, false, false, {"NO_COLOR="}, plain, ""},
        {"--caret", {"--caret", "bad.zs", "bad.ZEB"}, false, false, {}, caret, ""},
        {"--color=always", {"--color=always", "bad.zs", "bad.ZEB"}, false, false, {}, coloured, ""},
        {"--color alone", {"--color", "bad.zs", "bad.ZEB"}, false, false, {}, coloured, ""},
        {"--color=always despite NO_COLOR", {"--color=always", "bad.zs", "bad.ZEB"}, false, false, {"NO_COLOR=1"}, coloured, ""},
        {"--color=auto, a file", {"--color=auto", "--caret", "bad.zs", "bad.ZEB"}, false, false, {}, caret, ""},
        {"both", {"--caret", "--color=always", "bad.zs", "bad.ZEB"}, false, false, {}, both, ""},
        {"the last --color counts", {"--color=always", "--color=never", "bad.zs", "bad.ZEB"}, false, false, {}, plain, ""},
        {"the last caret option counts", {"--caret", "--no-caret", "bad.zs", "bad.ZEB"}, false, false, {}, plain, ""},
        {"a terminal", {"bad.zs", "bad.ZEB"}, true, false, {}, both, ""},
        {"a terminal, NO_COLOR", {"bad.zs", "bad.ZEB"}, true, false, {"NO_COLOR=1"}, caret, ""},
        {"a terminal, NO_COLOR empty", {"bad.zs", "bad.ZEB"}, true, false, {"NO_COLOR="}, both, ""},
        {"a terminal, TERM dumb", {"bad.zs", "bad.ZEB"}, true, false, {"TERM=dumb"}, caret, ""},
        {"a terminal, no TERM", {"bad.zs", "bad.ZEB"}, true, false, {"TERM"}, both, ""},
        {"a terminal, --color=never", {"--color=never", "bad.zs", "bad.ZEB"}, true, false, {}, caret, ""},
        {"a terminal, --no-caret", {"--no-caret", "bad.zs", "bad.ZEB"}, true, false, {}, coloured, ""},
        {"a terminal, neither", {"--no-caret", "--color=never", "bad.zs", "bad.ZEB"}, true, false, {}, plain, ""},
        // The messages go to standard error when standard output carries the file: that
        // stream is the one asked.
        {"standard error a terminal, messages on standard output", {"bad.zs", "bad.ZEB"}, false, true, {}, plain, ""},
        {"standard output the file", {"bad.zs", "-"}, false, true, {}, "", both},
        {"standard output the file, not a terminal", {"bad.zs", "-"}, false, false, {}, "", plain},
        // A warning: the word coloured, the location bold; as an error with --fatal-warnings.
        {"a warning", {"--caret", "--color=always", "ok.zs", "ok.ZEB"}, false, false, {},
         kBold + w + kPlain + " " + kMagenta + "warning:" + kPlain + wm + ".zeb\n" + kGreen + "^" + kPlain + "\n" + done, ""},
        {"a warning, plain", {"--caret", "ok.zs", "ok.ZEB"}, false, false, {}, w + " warning:" + wm + ".zeb\n^\n" + done, ""},
        {"a fatal warning", {"--fatal-warnings", "--color=always", "ok.zs", "ok.ZEB"}, false, false, {}, kRed + w + kPlain + wm, ""},
    };
    RunCases(ZEQASM_BIN, cases);
    // Removing the colour leaves the plain lines.
    EXPECT_EQ(Plain(both), caret);
    EXPECT_EQ(Plain(coloured), plain);
}

TEST_F(ShowTest, ZeqdumpColoursItsTextViews)
{
    // Here the colour covers the word "error:" or "warning:" and not the location, so the pieces
    // are cut round that word.
    const std::string junk = "junk.bin: ", sample = "sample.ZEB: ";
    const std::string e = "error:", w = "warning:";
    const std::string je = " file 0x0: neither a module image (it does not start with \"YAVU\") nor an object file: hoister rejects "
                           "it: \"hoister: input too short\": the file is 3 bytes long, no longer than its 16-byte header: an "
                           "object file has at least one byte of blob after it [rejected]\n";
    const std::string sw = " code 0x2a: a 207 cut at the end of the run from 0x0: 1 of its 3 bytes are copied unwidened "
                           "[instruction-cut]\n";
    const std::string plain = junk + e + je + sample + w + sw;
    const std::string coloured = junk + kRed + e + kPlain + je + sample + kMagenta + w + kPlain + sw;
    // The heading and its newline are 12 bytes, so text.substr(12) in the table is the listing
    // from its second line on, to follow a bold heading. The two spaces at the end indent the
    // finding.
    const std::string text = "== junk.bin\nneither a module image nor an object file, 3 bytes\nfindings: 1 errors, 0 warnings\n  ";
    const std::vector<std::string> files = {"junk.bin", "sample.ZEB"};
    auto args = [&files](std::vector<std::string> a) {
        a.insert(a.end(), files.begin(), files.end());
        return a;
    };
    const std::vector<RunCase> cases = {
        {"a file: as always", args({"--findings"}), false, false, {}, plain, ""},
        {"--color=always", args({"--findings", "--color=always"}), false, false, {}, coloured, ""},
        {"--color alone", args({"--color", "--findings"}), false, false, {}, coloured, ""},
        {"--color=never", args({"--findings", "--color=never"}), false, false, {}, plain, ""},
        {"--color=auto, a file", args({"--findings", "--color=auto"}), false, false, {}, plain, ""},
        {"the last counts", args({"--findings", "--color=never", "--color=always"}), false, false, {}, coloured, ""},
        {"a terminal", args({"--findings"}), true, false, {}, coloured, ""},
        {"a terminal, NO_COLOR", args({"--findings"}), true, false, {"NO_COLOR=yes"}, plain, ""},
        {"a terminal, NO_COLOR empty", args({"--findings"}), true, false, {"NO_COLOR="}, coloured, ""},
        {"a terminal, TERM dumb", args({"--findings"}), true, false, {"TERM=dumb"}, plain, ""},
        {"a terminal, --color=never", args({"--findings", "--color=never"}), true, false, {}, plain, ""},
        {"standard error a terminal", args({"--findings"}), false, true, {}, plain, ""},
        // The listing: its heading bold, the findings as above.
        {"the listing", {"--color=always", "junk.bin"}, false, false, {}, kBold + "== junk.bin" + kPlain + "\n" + text.substr(12) + kRed + e + kPlain + je, ""},
        {"the listing, plain", {"--color=never", "junk.bin"}, false, false, {}, text + e + je, ""},
    };
    RunCases(ZEQDUMP_BIN, cases);
    EXPECT_EQ(Plain(coloured), plain);
}

// A value --color does not know is a usage error that names it; the value comes only after =.
TEST_F(ShowTest, ZeqdumpNamesAColourItDoesNotKnow)
{
    const std::string why = "zeqdump: option --color takes auto, always or never, not ";
    // Status 2 is a usage error, 1 a file that cannot be read. In "--color never" the second word
    // is a file name, and so is --color= after --. An earlier good value does not excuse a bad
    // one. ESC comes back as four printable characters, not as the raw byte.
    const struct {
        std::vector<std::string> args;
        int status;
        std::string err;
    } cases[] = {
        {{"--color=bogus", "sample.ZEB"}, 2, why + "bogus\n"},
        {{"--color=", "sample.ZEB"}, 2, why + "an empty value\n"},
        {{"--color=never", "--color=", "sample.ZEB"}, 2, why + "an empty value\n"},
        {{"--color=\x1b", "sample.ZEB"}, 2, why + "\\x1b\n"},
        {{"--color=NEVER", "sample.ZEB"}, 2, why + "NEVER\n"},
        {{"--color", "never", "sample.ZEB"}, 1, "zeqdump: cannot read never: No such file or directory\n"},
        {{"--", "--color=", "sample.ZEB"}, 1, "zeqdump: cannot read --color=: No such file or directory\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> argv{ZEQDUMP_BIN, "--findings"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        Outcome r = RunProgram(argv, dir->path());
        EXPECT_EQ(r.status, c.status) << c.args[0];
        // This compares the first line alone. With no newline at all, npos + 1 wraps to 0 and the
        // empty string fails the check.
        EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1), c.err) << c.args[0];
        if (c.status == 2) {
            EXPECT_EQ(r.err.substr(r.err.find('\n') + 1, 15), "usage: zeqdump ") << c.args[0];
        }
    }
}

// The forms that programs read stay without colour whatever is asked.
TEST_F(ShowTest, ZeqdumpNeverColoursJsonDotOrText)
{
    for (const char* view : {"--json", "--dot", "--asm"}) {
        RunOptions o;
        o.ttyOut = true;
        o.env = {"NO_COLOR", "TERM=xterm"};
        // This run has every reason to colour: the option, a terminal and no NO_COLOR. The one
        // after it is asked for none.
        Outcome always = RunProgram({ZEQDUMP_BIN, "--color=always", view, "sample.ZEB"}, dir->path(), o);
        Outcome never = RunProgram({ZEQDUMP_BIN, "--color=never", view, "sample.ZEB"}, dir->path());
        EXPECT_EQ(always.status, 0) << view;
        EXPECT_EQ(always.out, never.out) << view;
        // Two equal outputs could both be coloured, so ESC is looked for as well, just as the
        // status check keeps two equal failures from passing.
        EXPECT_EQ(always.out.find('\x1b'), std::string::npos) << view;
    }
}

}  // namespace

// The text form: zeqdump --asm then zeqasm gives back every file byte for byte, valid or
// damaged; texts written by hand assemble to the bytes they say; errors name their place.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cinttypes>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <random>
#include <thread>
#include <type_traits>

#include <fcntl.h>
#include <sys/mman.h>
#include <stdlib.h>
#include <unistd.h>

#include "Allocations.hpp"
#include "Fixtures.hpp"
#include "ImageFormat.hpp"
#include "Instr.hpp"
#include "Program.hpp"
#include "Samples.hpp"
#include "Text.hpp"

namespace {

using namespace test;

// The working objects are moved, never copied; the text kinds keep their values for good.
static_assert(!std::is_copy_constructible_v<yavu::Assembler> && std::is_nothrow_move_constructible_v<yavu::Assembler>);
static_assert(!std::is_copy_constructible_v<yavu::Disassembler> && std::is_nothrow_move_constructible_v<yavu::Disassembler>);
static_assert(static_cast<int>(yavu::TextKind::kNone) == 0 && static_cast<int>(yavu::TextKind::kObject) == 1 &&
              static_cast<int>(yavu::TextKind::kImage) == 2);

std::string Str(const Bytes& b)
{
    return std::string(b.begin(), b.end());
}

// unit, n times over.
std::string Repeat(const std::string& unit, std::size_t n)
{
    std::string s;
    s.reserve(unit.size() * n);
    for (std::size_t k = 0; k < n; ++k)
        s += unit;
    return s;
}

// The file's text form assembles to the file; named kImage, as the text of a file whose
// name says image.
void RoundTrip(const Bytes& file, const std::string& what, yavu::TextKind named = yavu::TextKind::kNone)
{
    std::optional<std::string> text = yavu::Disassemble(file, named);
    ASSERT_TRUE(text) << what;
    yavu::Assembly a = yavu::Assemble(*text);
    ASSERT_TRUE(a) << what << ": " << a.errors[0].line << ":" << a.errors[0].column << ": " << a.errors[0].message << "\n" << *text;
    ASSERT_EQ(a.bytes, file) << what << "\n" << *text;
}

Bytes Assembled(const std::string& text)
{
    yavu::Assembly a = yavu::Assemble(text);
    EXPECT_TRUE(a) << (a ? "" : a.errors[0].message);
    return a.bytes;
}

std::vector<Bytes> Files(const std::string& dir)
{
    std::vector<Bytes> files;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        files.push_back(ReadAll(e.path()));
    return files;
}

// The sample, its translation and both generators' images, made by the programs.
class TextTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir = new TempDir();
        MakeSamples(*dir);
        WriteAll(*dir / "ok.zs", Bytes{'.', 'z', 'e', 'b', '\n', '1', '\n'});
        WriteAll(*dir / "bad.zs", Bytes{'.', 'z', 'e', 'b', '\n', '4', '5', '\n', '2', 'x', '\n'});
        WriteAll(*dir / "e\x1b.zs", ReadAll(*dir / "bad.zs"));
    }
    static void TearDownTestSuite() { delete dir; }

    static Bytes File(const std::string& name) { return ReadAll(*dir / name); }

    static TempDir* dir;
};

TempDir* TextTest::dir = nullptr;

const char* const kFiles[] = {"sample.ZEB", "sample.ZEQ", "example.ZEQ", "readtest.ZEQ"};

TEST_F(TextTest, ProgramsRoundTripSampleAndGenerators)
{
    for (std::string name : kFiles) {
        Outcome d = RunProgram({ZEQDUMP_BIN, "--asm", name}, dir->path());
        ASSERT_EQ(d.status, 0) << name << d.out;
        WriteAll(*dir / (name + ".zs"), Bytes(d.out.begin(), d.out.end()));
        std::string out = "again." + name;
        Outcome a = RunProgram({ZEQASM_BIN, name + ".zs", out}, dir->path());
        EXPECT_EQ(a.out, "zeqasm: " + name + ".zs -> " + out + " : ok (" + std::to_string(File(name).size()) + " bytes)\n");
        EXPECT_EQ(a.status, 0);
        EXPECT_EQ(File(out), File(name)) << name;
    }
}

// Working objects the caller holds, also after a move, write what the conveniences write.
TEST_F(TextTest, HeldWorkingObjectsWorkAsTheConveniences)
{
    yavu::Disassembler d;
    yavu::Assembler a;
    yavu::Disassembler movedD(std::move(d));
    yavu::Assembler movedA(std::move(a));
    for (const char* name : {"sample.ZEB", "sample.ZEQ"}) {
        std::optional<std::string> text = movedD.Disassemble(File(name));
        ASSERT_TRUE(text) << name;
        EXPECT_EQ(text, yavu::Disassemble(File(name))) << name;
        EXPECT_EQ(movedA.Assemble(*text).bytes, File(name)) << name;
    }
}

TEST_F(TextTest, ListingsNameTheStructure)
{
    std::string sample = *yavu::Disassemble(File("sample.ZEQ"));
    for (const char* line : {"\nmoduleName \"sample\"\n", "\nchecksum auto\n", "\nprocTabImg procs\n", "\nvar 104\n",
                             "\n    205 table 0, L1b2, L18f, L19a, L1a5\n", "\n    207 jump L1b2\n", "\n    .align 8\n",
                             "\n    proc p1\n", "\n    dep \"Console\"\n"})
        EXPECT_NE(sample.find(line), std::string::npos) << line;
    std::string object = *yavu::Disassemble(File("sample.ZEB"));
    for (const char* line : {"\nms desc\n", "\ncs end\n", "\n.descriptor\n", "\n    procs16 procs\n", "\n    143 imm32 -2\n"})
        EXPECT_NE(object.find(line), std::string::npos) << line;
    EXPECT_NE(yavu::Disassemble(File("example.ZEQ"))->find(" 229 short L"), std::string::npos);
}

// The hand-written example, assembled and translated, is the image its committed listing
// assembles to, and that listing is what zeqdump --asm writes of it (after a change that is
// meant, rewrite it with zeqdump --asm hello.ZEQ > examples/hello.ZEQ.zs).
TEST_F(TextTest, TheExampleTranslatesToTheImageOfItsListing)
{
    const std::string examples = EXAMPLES_DIR;
    ASSERT_EQ(RunProgram({ZEQASM_BIN, examples + "/hello.zs", "hello.ZEB"}, dir->path()).status, 0);
    Outcome h = RunProgram({HOISTER_BIN, "hello.ZEB", "hello.ZEQ"}, dir->path());
    ASSERT_EQ(h.status, 0) << h.out;
    const Bytes listing = ReadAll(examples + "/hello.ZEQ.zs");
    EXPECT_EQ(Assembled(Str(listing)), File("hello.ZEQ"));
    EXPECT_EQ(*yavu::Disassemble(File("hello.ZEQ")), Str(listing));
    Translation t = Translate(File("hello.ZEB"));
    EXPECT_EQ(t.error, yavu::Error::kNone);
    EXPECT_EQ(LastFound().k0, 2u);
}

// The assembler's working state is made once; a text then costs the result's bytes alone.
TEST(Text, AssemblingAllocatesOnlyTheResult)
{
    const Bytes text = ReadAll(EXAMPLES_DIR "/hello.zs");
    const std::string_view view(reinterpret_cast<const char*>(text.data()), text.size());
    ASSERT_TRUE(yavu::Assemble(view));
    long before = test::allocations;
    yavu::Assembly a = yavu::Assemble(view);
    EXPECT_EQ(test::allocations - before, 1);
    EXPECT_EQ(a.bytes.size(), 197u);
}

struct CliCase {
    std::vector<std::string> args;
    int status;
    const char* out;  // standard output, or its start when it ends in "..."
    std::string err;
};

TEST_F(TextTest, CommandLine)
{
    const char* usage = "usage: zeqasm [--fatal-warnings] [--caret] [--no-caret] [--color[=WHEN]] IN.zs OUT\n";
// What zeqasm says of ok.zs, a one-byte object file.
#define YAVU_OK_WARNING "ok.zs:1:1: warning: hoister refuses this object file: \"hoister: input too short\": the file is 1 byte long, no longer than its 16-byte header: an object file has at least one byte of blob after it\n"
    const CliCase cases[] = {
        {{"ok.zs", "ok.ZEB"}, 0, YAVU_OK_WARNING "zeqasm: ok.zs -> ok.ZEB : ok (1 bytes)\n", ""},
        {{"ok.zs", "ok.bin"}, 0, YAVU_OK_WARNING "zeqasm: ok.zs -> ok.bin : ok (1 bytes)\n", ""},
        {{"--fatal-warnings", "ok.zs", "fatal.ZEB"}, 1, "ok.zs:1:1: hoister refuses this object file: \"hoister: input too short\": the file is 1 byte long, no longer than its 16-byte header: an object file has at least one byte of blob after it\n", ""},
        {{"bad.zs", "bad.ZEB"}, 1, "bad.zs:2:3: opcode 45 takes 1 operand byte\nbad.zs:3:1: expected a number\n", ""},
        {{"ok.zs", "ok.zeq"}, 1, "zeqasm: the output names a module image (.ZEQ), the text an object file (.zeb)\n", ""},
        {{"missing.zs", "out.ZEB"}, 1, "zeqasm: cannot read missing.zs: No such file or directory\n", ""},
        {{".", "out.ZEB"}, 1, "zeqasm: cannot read .: Is a directory\n", ""},
        {{"ok.zs", "no/such/dir/out.ZEB"}, 1, YAVU_OK_WARNING "zeqasm: cannot write no/such/dir/out.ZEB: No such file or directory\n", ""},
        {{"ok.zs", "."}, 1, YAVU_OK_WARNING "zeqasm: cannot write .: Is a directory\n", ""},
        {{"ok.zs", ""}, 1, YAVU_OK_WARNING "zeqasm: cannot write : No such file or directory\n", ""},
        {{"ok.zs", "sub/"}, 1, YAVU_OK_WARNING "zeqasm: cannot write sub/: Is a directory\n", ""},
        {{"big.zs", "big.ZEB"}, 1, "zeqasm: big.zs: larger than 16 MiB\n", ""},
        {{"missing\n.zs", "out.ZEB"}, 1, "zeqasm: cannot read missing\\n.zs: No such file or directory\n", ""},
        // The output would replace the text it is made from, through any name.
        {{"ok.zs", "ok.zs"}, 1, "zeqasm: ok.zs and ok.zs are the same file\n", ""},
        {{"ok.zs", "./ok.zs"}, 1, "zeqasm: ok.zs and ./ok.zs are the same file\n", ""},
        {{"ok.zs", "ok-link.zs"}, 1, "zeqasm: ok.zs and ok-link.zs are the same file\n", ""},
        // - as the output is standard output: the file goes there, no success line, every
        // message to standard error.
        {{"ok.zs", "-"}, 0, "\x01", YAVU_OK_WARNING},
        {{"missing.zs", "-"}, 1, "", "zeqasm: cannot read missing.zs: No such file or directory\n"},
        {{"--", "-x.zs", "o.ZEB"}, 1, "zeqasm: cannot read -x.zs: No such file or directory\n", ""},
        {{"--", "--"}, 2, "", std::string("zeqasm: missing OUT after --\n") + usage},
        {{}, 2, "", std::string("zeqasm: missing IN.zs and OUT\n") + usage},
        {{"--fatal-warnings"}, 2, "", std::string("zeqasm: missing IN.zs and OUT\n") + usage},
        {{"ok.zs"}, 2, "", std::string("zeqasm: missing OUT after ok.zs\n") + usage},
        {{"ok\n.zs"}, 2, "", std::string("zeqasm: missing OUT after ok\\n.zs\n") + usage},
        {{"ok.zs", "a", "b"}, 2, "", std::string("zeqasm: extra name b after IN.zs and OUT\n") + usage},
        {{"--frobnicate", "ok.zs", "x"}, 2, "", "zeqasm: unknown option --frobnicate\nusage: zeqasm [--fatal-warnings] [--caret] [--no-caret] [--color[=WHEN]] IN.zs OUT\n"},
        {{"--fatal-warnings=", "ok.zs", "x"}, 2, "", std::string("zeqasm: option --fatal-warnings takes no value\n") + usage},
        {{"--fatal-warningsx", "ok.zs", "x"}, 2, "", std::string("zeqasm: unknown option --fatal-warningsx\n") + usage},
        {{"--caret=1", "ok.zs", "x"}, 2, "", std::string("zeqasm: option --caret takes no value\n") + usage},
        {{"--no-caret=", "ok.zs", "x"}, 2, "", std::string("zeqasm: option --no-caret takes no value\n") + usage},
        {{"--caretx", "ok.zs", "x"}, 2, "", std::string("zeqasm: unknown option --caretx\n") + usage},
        {{"--color=bogus", "ok.zs", "x"}, 2, "", std::string("zeqasm: option --color takes auto, always or never, not bogus\n") + usage},
        {{"--color=", "ok.zs", "x"}, 2, "", std::string("zeqasm: option --color takes auto, always or never, not an empty value\n") + usage},
        {{"--color=Always", "ok.zs", "x"}, 2, "", std::string("zeqasm: option --color takes auto, always or never, not Always\n") + usage},
        {{"--color=\x1b", "ok.zs", "x"}, 2, "", std::string("zeqasm: option --color takes auto, always or never, not \\x1b\n") + usage},
        {{"--colour", "ok.zs", "x"}, 2, "", std::string("zeqasm: unknown option --colour\n") + usage},
        // --color takes its value only after =: the next word is a name.
        {{"--color", "never", "ok.zs", "x"}, 2, "", std::string("zeqasm: extra name x after IN.zs and OUT\n") + usage},
        // Control bytes in names are escaped, so that no name can forge a line.
        {{"ok.zs", "a\nb.ZEB"}, 0, YAVU_OK_WARNING "zeqasm: ok.zs -> a\\nb.ZEB : ok (1 bytes)\n", ""},
        {{"e\x1b.zs", "e.ZEB"}, 1, "e\\x1b.zs:2:3: opcode 45 takes 1 operand byte\ne\\x1b.zs:3:1: expected a number\n", ""},
        {{"--a\nb", "ok.zs", "x"}, 2, "", "zeqasm: unknown option --a\\nb\nusage: zeqasm [--fatal-warnings] [--caret] [--no-caret] [--color[=WHEN]] IN.zs OUT\n"},
        {{"--help"}, 0, "usage: zeqasm [--fatal-warnings] [--caret] [--no-caret] [--color[=WHEN]] IN.zs OUT\n...", ""},
        {{"-h"}, 0, "usage: zeqasm [--fatal-warnings] [--caret] [--no-caret] [--color[=WHEN]] IN.zs OUT\n...", ""},
        {{"--version"}, 0, "zeqasm (yavu tools) " YAVU_VERSION "\n", ""},
        {{"-V"}, 0, "zeqasm (yavu tools) " YAVU_VERSION "\n", ""},
    };
    std::filesystem::create_symlink("ok.zs", *dir / "ok-link.zs");
    WriteAll(*dir / "big.zs", Bytes((16u << 20) + 1, ' '));
    for (const CliCase& c : cases) {
        std::vector<std::string> argv{ZEQASM_BIN};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        Outcome o = RunProgram(argv, dir->path());
        std::string want = c.out;
        bool prefix = want.size() >= 3 && want.compare(want.size() - 3, 3, "...") == 0;
        EXPECT_EQ(prefix ? o.out.substr(0, want.size() - 3) : o.out, prefix ? want.substr(0, want.size() - 3) : want) << argv[1];
        EXPECT_EQ(o.err, c.err);
        EXPECT_EQ(o.status, c.status);
    }
#undef YAVU_OK_WARNING
    EXPECT_FALSE(Exists(*dir / "bad.ZEB"));
    EXPECT_FALSE(Exists(*dir / "ok.zeq"));
    EXPECT_FALSE(Exists(*dir / "-"));
    EXPECT_FALSE(Exists(*dir / "fatal.ZEB"));
    EXPECT_EQ(File("ok.zs"), (Bytes{'.', 'z', 'e', 'b', '\n', '1', '\n'}));
    std::filesystem::remove(*dir / "ok-link.zs");
    std::filesystem::remove(*dir / "big.zs");
}

// The reasons an ordinary user meets: a text and an output directory it may not use.
TEST(Text, PermissionFailuresNameTheFileAndTheReason)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to run as user 65534";
    TempDir d;
    ::chmod(d.path().c_str(), 0755);
    WriteAll(d / "secret.zs", Bytes{'.', 'z', 'e', 'b', '\n', '1', '\n'});
    ::chmod((d / "secret.zs").c_str(), 0600);
    WriteAll(d / "open.zs", Bytes{'.', 'z', 'e', 'b', '\n', '1', '\n'});
    ::chmod((d / "open.zs").c_str(), 0644);
    TempDir place;
    std::string zeqasm = ReachableCopy(place, ZEQASM_BIN);
    RunOptions nobody;
    nobody.asNobody = true;
    Outcome r = RunProgram({zeqasm, "secret.zs", "/tmp/unused.ZEB"}, d.path(), nobody);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "zeqasm: cannot read secret.zs: Permission denied\n");
    Outcome w = RunProgram({zeqasm, "open.zs", "out.ZEB"}, d.path(), nobody);
    EXPECT_EQ(w.status, 1);
    EXPECT_EQ(w.out, "open.zs:1:1: warning: hoister refuses this object file: \"hoister: input too short\": the file is 1 byte long, "
                     "no longer than its 16-byte header: an object file has at least one byte of blob after it\n"
                     "zeqasm: cannot write out.ZEB: Permission denied\n");
    EXPECT_EQ(d.List(), (std::vector<std::string>{"open.zs", "secret.zs"}));
}

// A file is not written to a terminal; the refusal goes to standard error, before the
// text is read.
TEST_F(TextTest, StandardOutputThatIsATerminalIsRefused)
{
    int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0)
        GTEST_SKIP() << "no pseudo-terminal";
    RunOptions tty;
    tty.stdoutFile = ::ptsname(master);
    Outcome o = RunProgram({ZEQASM_BIN, "ok.zs", "-"}, dir->path(), tty);
    ::close(master);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "zeqasm: standard output is a terminal; redirect it, or name an output file\n");
}

// Standard output that is a file the run reads, by any name or as standard input, however
// the shell opened it, is refused before anything is read or written, and the file stays
// as it was; a device at both ends is no file to damage. zeqasm writes its file there,
// zeqdump its descriptions.
TEST(Text, StandardOutputThatIsTheInputIsRefused)
{
    struct {
        const char* program;
        const char* shell;
        int status;
        const char* err;
    } cases[] = {
        {ZEQASM_BIN, "t.zs - 1<> t.zs", 1, "zeqasm: t.zs and standard output are the same file\n"},
        {ZEQASM_BIN, "link.zs - >> t.zs", 1, "zeqasm: link.zs and standard output are the same file\n"},
        {ZEQASM_BIN, "- - < t.zs 1<> t.zs", 1, "zeqasm: <stdin> and standard output are the same file\n"},
        {ZEQASM_BIN, "/proc/self/fd/0 - < t.zs >> t.zs", 1, "zeqasm: /proc/self/fd/0 and standard output are the same file\n"},
        {ZEQASM_BIN, "- - < t.zs > o.ZEB", 0, ""},
        {ZEQASM_BIN, "t.zs - < t.zs > o.ZEB", 0, ""},
        {ZEQASM_BIN, "/dev/null - > /dev/null", 1, "/dev/null:1:1: the text must start with .zeb or .zeq\n"},
        {ZEQDUMP_BIN, "o.ZEB t.zs 1<> t.zs", 1, "zeqdump: t.zs: the same file as standard output\n"},
        {ZEQDUMP_BIN, "--asm link.zs >> t.zs", 1, "zeqdump: link.zs: the same file as standard output\n"},
        {ZEQDUMP_BIN, "- < t.zs 1<> t.zs", 1, "zeqdump: -: the same file as standard output\n"},
        {ZEQDUMP_BIN, "--json - < o.ZEB >> o.ZEB", 1, "zeqdump: -: the same file as standard output\n"},
        {ZEQDUMP_BIN, "- < /dev/null > /dev/null", 1, ""},
    };
    const Bytes text = ReadAll(EXAMPLES_DIR "/hello.zs");
    for (const auto& c : cases) {
        TempDir dir;
        WriteAll(dir / "t.zs", text);
        std::filesystem::create_symlink("t.zs", dir / "link.zs");
        WriteAll(dir / "o.ZEB", {});
        Outcome o = RunProgram({"/bin/sh", "-c", std::string("exec \"$0\" ") + c.shell, c.program}, dir.path());
        EXPECT_EQ(o.status, c.status) << c.shell;
        EXPECT_EQ(o.err, c.err) << c.shell;
        EXPECT_EQ(ReadAll(dir / "t.zs"), text) << c.shell;
        if (c.status != 0) {
            EXPECT_EQ(ReadAll(dir / "o.ZEB"), Bytes{}) << c.shell;
        }
    }
}

// Bytes of the text that a message quotes are escaped as names are: no control byte of the
// text reaches the terminal.
TEST_F(TextTest, ControlBytesInMessagesAreEscaped)
{
    WriteAll(*dir / "esc.zs", Bytes{'.', 'z', 'e', 'b', '\n', '.', 'b', 'y', 't', 'e', ' ', '"', '\\', 0x1b, '"', '\n'});
    Outcome o = RunProgram({ZEQASM_BIN, "esc.zs", "esc.ZEB"}, dir->path());
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out.find('\x1b'), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("the byte 0x1b"), std::string::npos) << o.out;
}

// A failing run leaves an existing output as it was; standard input is read for "-".
TEST_F(TextTest, FailuresLeaveTheOutputAndStandardInputIsRead)
{
    WriteAll(*dir / "kept.ZEB", Bytes{1, 2, 3});
    Outcome o = RunProgram({ZEQASM_BIN, "bad.zs", "kept.ZEB"}, dir->path());
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(File("kept.ZEB"), (Bytes{1, 2, 3}));
    RunOptions in;
    std::string text = *yavu::Disassemble(File("sample.ZEB"));
    WriteAll(*dir / "sample.zs", Bytes(text.begin(), text.end()));
    in.stdinFile = *dir / "sample.zs";
    Outcome s = RunProgram({ZEQASM_BIN, "-", "again.ZEB"}, dir->path(), in);
    EXPECT_EQ(s.out, "zeqasm: - -> again.ZEB : ok (194 bytes)\n");
    EXPECT_EQ(File("again.ZEB"), File("sample.ZEB"));
    in.stdinFile = *dir / "bad.zs";
    EXPECT_EQ(RunProgram({ZEQASM_BIN, "-", "x.ZEB"}, dir->path(), in).out.substr(0, 10), "<stdin>:2:");
}

// zeqasm reads the largest text it takes, of every shape, in 64 MiB of address space: the
// program, the text's own 16 MiB and what it keeps of it. (The address sanitizer maps
// terabytes of shadow memory, so the limit says nothing there.)
TEST_F(TextTest, TheLargestTextsOfEveryShapeFitIn64MiB)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer needs a large address space";
#endif
    const std::size_t largest = 16u << 20;
    // head, then unit as often as it fits, then tail; n says how often.
    auto fill = [&](const std::string& head, const std::string& unit, std::size_t& n, const std::string& tail = "") {
        n = (largest - head.size() - tail.size()) / unit.size();
        return head + Repeat(unit, n) + tail;
    };
    const Bytes hello = ReadAll(EXAMPLES_DIR "/hello.zs");
    const std::string larger = "the file would be larger than 65536 bytes";
    std::string labels = ".zeb\n";
    std::size_t nLabels = 0;
    for (std::string l = "l0:\n"; labels.size() + l.size() <= largest; l = "l" + std::to_string(++nLabels) + ":\n")
        labels += l;
    auto more = [](std::size_t n) { return "too many errors: " + std::to_string(n) + " more from here on are not listed"; };
    std::size_t n = 0;
    struct {
        std::string name, text;
        int status;
        std::string first, last;  // the first and last lines of the report, after the name
    } shapes[] = {
        {"bytes", fill(".zeb\n.byte 1", ",1", n, "\n"), 1, ":2:1: " + larger, ""},
        {"words", fill(".zeb\n.u16 1", ",1", n, "\n"), 1, ":2:1: " + larger, ""},
        {"string", fill(".zeb\n.byte \"", "a", n, "\"\n"), 1, ":2:1: " + larger, ""},
        // each pair of lines three bytes of the image
        {"instructions", fill(".zeq\n", "    45 0x0\n    195\n", n), 1, ":43692:5: " + larger, ""},
        {"cells", fill(".zeq\n    205 table 1, d", ", d", n, "\nd:\n"), 1, ":2:5: a jump table has 1 to 8184 cells, not " + std::to_string(n), ""},
        {"comments", fill(Str(hello), "; a line that says nothing\n\n\n", n), 0, "", " -> out.ZEB : ok (197 bytes)"},
        {"labels", labels, 1, ":65538:1: more than 65536 labels", ":66538:1: " + more(nLabels - 65536 - 1000)},
        {"places", fill(".zeb\n", ".org 0\n.align 2\n", n), 1, ":262146:1: more than 262144 statements", ""},
        {"errors", fill(".zeb\n", "x\n", n), 1, ":2:1: unknown statement x", ":1002:1: " + more(n - 1000)},
    };
    for (auto& c : shapes) {
        ASSERT_LE(c.text.size(), largest) << c.name;
        WriteAll(*dir / "shape.zs", Bytes(c.text.begin(), c.text.end()));
        c.text = {};
        RunOptions o;
        o.addressSpace = 64 << 20;
        Outcome r = RunProgram({ZEQASM_BIN, "shape.zs", "out.ZEB"}, dir->path(), o);
        EXPECT_EQ(r.signal, 0) << c.name;
        EXPECT_EQ(r.status, c.status) << c.name << "\n" << r.out.substr(0, 200) << r.err;
        std::string first = r.out.substr(0, r.out.find('\n'));
        std::size_t lastAt = r.out.rfind('\n', r.out.size() - 2);
        std::string last = r.out.substr(lastAt == std::string::npos ? 0 : lastAt + 1);
        if (c.status == 0) {
            EXPECT_EQ(r.out, "zeqasm: shape.zs" + c.last + "\n") << c.name;
            EXPECT_EQ(File("out.ZEB"), Assembled(Str(hello))) << c.name;
            continue;
        }
        EXPECT_EQ(first, "shape.zs" + c.first) << c.name;
        EXPECT_EQ(last, "shape.zs" + (c.last.empty() ? c.first : c.last) + "\n") << c.name;
    }
    std::filesystem::remove(*dir / "shape.zs");
}

TEST(Text, MkcorpusModulesAndTheirImagesRoundTrip)
{
    TempDir dir;
    ASSERT_EQ(RunProgram({MKCORPUS_BIN, "--modules", "2000", dir.path()}).status, 0);
    std::vector<Bytes> files = Files(dir.path());
    ASSERT_EQ(files.size(), 2000u);
    for (std::size_t k = 0; k < files.size(); ++k) {
        ASSERT_NO_FATAL_FAILURE(RoundTrip(files[k], "module " + std::to_string(k)));
        Translation t = Translate(files[k]);
        ASSERT_EQ(t.error, yavu::Error::kNone);
        ASSERT_NO_FATAL_FAILURE(RoundTrip(t.file, "image of module " + std::to_string(k)));
    }
}

// Writing object files reads them through a translation; threads that write at once must
// each get the text they would get alone.
TEST(Text, ThreadsWriteTheirOwnTexts)
{
    TempDir dir;
    ASSERT_EQ(RunProgram({MKCORPUS_BIN, "--modules", "8", dir.path()}).status, 0);
    std::vector<Bytes> files = Files(dir.path());
    ASSERT_EQ(files.size(), 8u);
    std::vector<std::string> alone;
    for (const Bytes& f : files)
        alone.push_back(*yavu::Disassemble(f));
    std::vector<int> wrong(files.size(), 0);
    std::vector<std::thread> threads;
    for (std::size_t k = 0; k < files.size(); ++k)
        threads.emplace_back([&, k] {
            for (int round = 0; round < 50; ++round)
                wrong[k] += *yavu::Disassemble(files[k]) != alone[k];
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(wrong, std::vector<int>(files.size(), 0));
}

TEST(Text, FuzzSeedsAndTheirImagesRoundTrip)
{
    TempDir dir;
    ASSERT_EQ(RunProgram({MKCORPUS_BIN, dir.path()}).status, 0);
    std::vector<Bytes> files = Files(dir.path());
    ASSERT_GT(files.size(), 20u);
    for (const Bytes& f : files) {
        ASSERT_NO_FATAL_FAILURE(RoundTrip(f, "seed"));
        Translation t = Translate(f);
        if (t.error == yavu::Error::kNone) {
            ASSERT_NO_FATAL_FAILURE(RoundTrip(t.file, "image of a seed"));
        }
    }
}

// Damaged files: bytes changed, cut off, inserted and appended, and random files with and
// without the magic in front.
TEST_F(TextTest, DamagedFilesRoundTrip)
{
    std::mt19937 rng(18);
    auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
    for (std::string name : kFiles) {
        const Bytes good = File(name);
        for (int k = 0; k < 1000; ++k) {
            Bytes f = good;
            for (std::size_t n = 1 + pick(4); n > 0; --n) {
                switch (pick(5)) {
                case 0: f[pick(f.size())] ^= static_cast<std::uint8_t>(1 << pick(8)); break;
                case 1: f[pick(f.size())] = static_cast<std::uint8_t>(pick(256)); break;
                case 2: f.resize(pick(f.size()) + 1); break;
                case 3: f.insert(f.begin() + static_cast<std::ptrdiff_t>(pick(f.size())), static_cast<std::uint8_t>(pick(256))); break;
                default: f.push_back(static_cast<std::uint8_t>(pick(256))); break;
                }
            }
            ASSERT_NO_FATAL_FAILURE(RoundTrip(f, name + " mutation " + std::to_string(k)));
            if (yavu::NamedKind(name) == yavu::TextKind::kImage) {
                ASSERT_NO_FATAL_FAILURE(
                    RoundTrip(f, name + " mutation " + std::to_string(k) + " as an image", yavu::TextKind::kImage));
            }
        }
    }
    for (int k = 0; k < 500; ++k) {
        Bytes f(pick(2000));
        for (auto& b : f)
            b = static_cast<std::uint8_t>(pick(256));
        if (k % 2 == 0 && f.size() >= std::size(yavu::zeq::kMagic))
            std::copy(yavu::zeq::kMagic, yavu::zeq::kMagic + std::size(yavu::zeq::kMagic), f.begin());
        ASSERT_NO_FATAL_FAILURE(RoundTrip(f, "random " + std::to_string(k)));
        ASSERT_NO_FATAL_FAILURE(RoundTrip(f, "random " + std::to_string(k) + " as an image", yavu::TextKind::kImage));
    }
}

// Jumps whose targets lie at the ends of the 64-bit offsets are written down by number,
// with no offset arithmetic that could overflow.
TEST(Text, JumpsToTheEndsOfTheOffsets)
{
    Translation t = Translate(OneProc({224, 0, 0, 80}).Build());
    ASSERT_EQ(t.error, yavu::Error::kNone);
    const std::uint64_t q = LastFound().codeOff, from = q + yavu::instr::Disp64From(yavu::instr::Form::kJumpNext);
    const std::uint64_t big = std::uint64_t{1} << 63;
    for (std::uint64_t target : {big - 1, big - 64, big - 65, big, big + 63, ~std::uint64_t{0}, std::uint64_t{0}}) {
        Bytes f = t.file;
        PutLe(f, yavu::zeq::kFileHeader + q + yavu::instr::kOperand, 8, target - from);
        yavu::zeq::Seal(f.data(), static_cast<std::uint32_t>(f.size() - yavu::zeq::kFileHeader));
        std::string text = *yavu::Disassemble(f);
        char hex[24];
        std::snprintf(hex, sizeof hex, "%llx", static_cast<unsigned long long>(target));
        EXPECT_NE(text.find(std::string("224 jump 0x") + hex + "\n"), std::string::npos) << text;
        ASSERT_NO_FATAL_FAILURE(RoundTrip(f, "target " + std::to_string(target)));
    }
}

// A jump to the end of the file names it by its label.
TEST(Text, AJumpToTheFilesEndNamesIt)
{
    Zeb::Module m = OneProc();
    Zeb::Code c;
    c.Jump(instr::kJump, 0);
    c.Op(80);
    m.code = c.bytes;
    const std::uint32_t end = m.Desc() + Zeb::kVarSizes;  // the blob's length, with no variables
    c.SetJump(0, end);
    m.code = c.bytes;
    Bytes f = m.Build();
    ASSERT_EQ(f.size(), Zeb::File(end));
    std::string text = *yavu::Disassemble(f);
    EXPECT_NE(text.find("\n    207 jump end\n"), std::string::npos) << text;
    ASSERT_NO_FATAL_FAILURE(RoundTrip(f, "a jump to the end"));
}

// A procedure that starts where the code ends shares its offset with the label after the
// code: its own name comes first, and the table names it by that.
TEST(Text, AProcedureAtTheCodesEndIsNamedFirst)
{
    Zeb::Module m = OneProc(Bytes(8, 80));  // an image's code from 0x138 to 0x140, the table's place
    m.procs = {0, 8};
    Translation t = Translate(m.Build());
    ASSERT_EQ(t.error, yavu::Error::kNone);
    const std::string text = *yavu::Disassemble(t.file);
    EXPECT_NE(text.find("\np1:  ; 0x140\nprocs:  ; 0x140\n    proc p0\n    proc p1\n"), std::string::npos) << text;
    ASSERT_NO_FATAL_FAILURE(RoundTrip(t.file, "a procedure at the code's end"));
}

// An object-file jump table whose high word passes the cells its length counts has no
// statement that says both; it is written as bytes, and still round-trips.
TEST(Text, AJumpTableLongerThanItsLengthCounts)
{
    Zeb::Code c;
    c.JumpTab(0, instr::Tab16::kRetFrom, std::vector<std::uint32_t>(instr::Tab16::kMaxCells, 0));
    c.Op(80);
    for (std::uint32_t high : {instr::Tab16::kMaxCells - 1, instr::Tab16::kMaxCells}) {
        c.Word(instr::Tab16::kHigh, high);
        Zeb::Module m = OneProc(c.bytes);
        m.procs = {c.Here() - 1};  // the 80, within the reach of its table word
        Bytes f = m.Build();
        std::string text = *yavu::Disassemble(f);
        EXPECT_EQ(text.find("205 table") != std::string::npos, high < instr::Tab16::kMaxCells) << high;
        ASSERT_NO_FATAL_FAILURE(RoundTrip(f, "high " + std::to_string(high)));
    }
}

struct Damage {
    const char* file;
    std::size_t at;     // file offset of the byte changed; the file's size appends one
    std::uint8_t value;
    const char* line;   // what the text says of it
};

// Bytes that no reader reads, a wrong checksum and bytes after the tables are written down
// by name, not lost in raw bytes.
TEST_F(TextTest, DamageIsWrittenDownByName)
{
    const Damage cases[] = {
        {"sample.ZEQ", 5, 1, "\nzero04 0x0, 0x1\n"},
        {"sample.ZEQ", 64 + 0x127, 9, "\nzero127 0x9\n"},
        {"sample.ZEQ", 64 + 0x120, 0, "\nchecksum 0x"},
        {"sample.ZEB", 0, 0x41, "\nignored0 0x41\n"},
        {"sample.ZEB", 16 + 0x40 + 1, 7, "\n    unread00 0x0, 0x7\n"},
        {"sample.ZEB", 194, 0x5a, "\n    .byte 0x5a\n"},
    };
    for (const Damage& c : cases) {
        Bytes f = File(c.file);
        if (c.at == f.size())
            f.push_back(c.value);
        else
            f.at(c.at) = c.value;
        std::string text = *yavu::Disassemble(f);
        EXPECT_NE(text.find(c.line), std::string::npos) << c.line << "\n" << text;
        ASSERT_NO_FATAL_FAILURE(RoundTrip(f, c.line));
    }
}

// An image whose magic is damaged stays an image: its text goes back under its own name,
// byte for byte; so does an object file that starts with the magic. The name decides.
TEST_F(TextTest, DamagedMagicKeepsTheImageName)
{
    // zeqdump --asm of the file under name, its text starting with head, and zeqasm of that
    // text under the same name give the file back.
    auto backUnderItsName = [this](const std::string& name, const Bytes& file, const std::string& head) {
        const std::string text = name + ".zs";
        WriteAll(*dir / name, file);
        Outcome out = RunProgram({ZEQDUMP_BIN, "--asm", name}, dir->path());
        ASSERT_EQ(out.status, 0) << out.err;
        EXPECT_EQ(out.out.substr(0, head.size()), head);
        WriteAll(*dir / text, Bytes(out.out.begin(), out.out.end()));
        std::filesystem::remove(*dir / name);
        Outcome back = RunProgram({ZEQASM_BIN, text, name}, dir->path());
        EXPECT_EQ(back.status, 0) << back.out;
        EXPECT_EQ(File(name), file);
    };
    Bytes f = File("sample.ZEQ");
    f[1] = 'X';
    backUnderItsName("dmg.ZEQ", f, ".zeq\nmagic \"YXVU\"");
    // The same bytes under another name are an object file's text; under a name without a
    // kind, a good magic makes an image.
    EXPECT_EQ(yavu::Disassemble(f, yavu::NamedKind("dmg.bin"))->substr(0, 5), ".zeb\n");
    EXPECT_EQ(yavu::Disassemble(File("sample.ZEQ"), yavu::NamedKind("x.bin"))->substr(0, 5), ".zeq\n");
    Bytes magicObject(18, 0);
    std::copy(yavu::zeq::kMagic, yavu::zeq::kMagic + std::size(yavu::zeq::kMagic), magicObject.begin());
    backUnderItsName("m.ZEB", magicObject, ".zeb\n");
    EXPECT_EQ(yavu::NamedKind("a.zEq"), yavu::TextKind::kImage);
    EXPECT_EQ(yavu::NamedKind(".ZEB"), yavu::TextKind::kObject);
    EXPECT_EQ(yavu::NamedKind("ZEQ"), yavu::TextKind::kNone);
}

TEST_F(TextTest, ZeqdumpRefusesAFileThatNoTextFormHolds)
{
    WriteAll(*dir / "big.ZEB", Bytes(yavu::kMaxTextFile + 1, 0));
    Outcome o = RunProgram({ZEQDUMP_BIN, "--asm", "big.ZEB"}, dir->path());
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "zeqdump: big.ZEB: larger than 65536 bytes, which no text form holds\n");
}

TEST(Text, EdgeSizesRoundTrip)
{
    ASSERT_NO_FATAL_FAILURE(RoundTrip({}, "empty"));
    for (std::size_t n = 0; n <= 80; ++n)  // short of the magic, of the file header, of the module header
        ASSERT_NO_FATAL_FAILURE(RoundTrip(Bytes(n, 0x59), std::to_string(n) + " bytes as an image", yavu::TextKind::kImage));
    ASSERT_NO_FATAL_FAILURE(RoundTrip(Bytes(yavu::kMaxTextFile, 0), "largest"));
    Bytes image(yavu::kMaxTextFile, 0xFF);
    std::copy(yavu::zeq::kMagic, yavu::zeq::kMagic + std::size(yavu::zeq::kMagic), image.begin());
    ASSERT_NO_FATAL_FAILURE(RoundTrip(image, "largest image"));
    EXPECT_FALSE(yavu::Disassemble(Bytes(yavu::kMaxTextFile + 1, 0)));
}

// A jump table cell that names the largest 64-bit offset: the writer must not overflow
// when it asks whether the target lies in the file (asm_fuzz found it).
TEST(Text, TargetsAtTheEdgeOf64BitsRoundTrip)
{
    RoundTrip(Assembled(".zeq\ndep \"YAVU\"\nprocTabImg end\n142 imm 2\n205 table 0, end, 0x7fffffffffffffff\nend:\n"),
              "cell at 2^63 - 1");
}

// The two ends of what operand row r holds, as Load gives them back (a signed row's
// sign-extended), and for a 64-bit row also 0 and all ones: all ones is UINT64_MAX in an
// unsigned row and -1 in a signed one, the lowest signed value 2^63 in an unsigned one.
std::vector<std::uint64_t> Ends(const instr::Operand& r)
{
    if (r.width == 8)
        return {std::uint64_t(INT64_MIN), std::uint64_t(INT64_MAX), UINT64_MAX, 0};
    const std::uint32_t bits = 8 * r.width;
    if (r.sign == instr::Sign::kSigned)
        return {0 - (std::uint64_t{1} << (bits - 1)), (std::uint64_t{1} << (bits - 1)) - 1};
    return {0, (std::uint64_t{1} << bits) - 1};
}

std::string Written(std::uint64_t v, bool negative)
{
    char b[24];
    std::snprintf(b, sizeof b, negative ? "-0x%" PRIx64 : "0x%" PRIx64, negative ? 0 - v : v);
    return b;
}

// zeqdump's JSON of each operand at both ends of its row, in both formats: a 64-bit one a
// string of decimal digits, a minus sign only where its row is signed; a narrower one a
// number; each jump's target beside it. Read back, each is the bytes' value; so are the
// image's procedure-table entries, also strings.
TEST(Text, JsonOfOperandsAtTheirEndsReadsBack)
{
    using instr::Form;
    using instr::Role;
    struct Insn {
        std::uint8_t op;
        Form f;
    };
    const Insn insns[] = {{instr::kJump, Form::kJumpLast}, {instr::kJumpA, Form::kJumpNext}, {instr::kImm16, Form::kImmU16},
                          {instr::kImm32, Form::kImmS32},  {instr::kJumpTab, Form::kTable}};
    for (const bool image : {false, true}) {
        // Offsets in the text: an image's are unsigned and wrap, an object file's code
        // offsets may lie below 0.
        auto offset = [image](std::uint64_t v) { return Written(v, !image && static_cast<std::int64_t>(v) < 0); };
        std::string text = image ? ".zeq\nmagic \"YAVU\"\nchecksum auto\nprocTabImg t\n.org " + offset(yavu::zeq::kMinCode) + "\n"
                                 : ".zeb\nms d\ncs e\n.org 0\n";
        std::uint64_t q = image ? yavu::zeq::kMinCode : 0, lowest = q;
        for (std::size_t k = 0; k < Ends(instr::Op64(Form::kJumpLast, Role::kDisplacement)).size(); ++k)
            for (const Insn& x : insns) {
                const std::span<const instr::Operand> rows = image ? instr::Operands64(x.op, x.f) : instr::Operands16(x.f);
                if (rows.empty() || (!image && k >= 2))
                    continue;
                const std::uint64_t len = instr::FixedEnd(rows) + (x.f == Form::kTable ? rows.back().width : 0);
                text += std::to_string(x.op) + " " + instr::Info(x.f).word;
                const char* sep = " ";
                for (const instr::Operand& r : rows) {
                    const std::uint64_t v = Ends(r)[k % Ends(r).size()];
                    if (r.role == Role::kHigh)  // one cell: the high bound is the low one
                        continue;
                    if (r.role == Role::kImmediate || r.role == Role::kLow)
                        text += sep + Written(v, r.sign == instr::Sign::kSigned && static_cast<std::int64_t>(v) < 0);
                    else
                        text += sep + offset(instr::Base(r, q, len) + v);
                    sep = ", ";
                }
                text += "\n";
                q += len;
            }
        if (image) {
            text += ".align " + std::to_string(yavu::zeq::kAlign) + "\nt: proc " + offset(lowest) + "\n";
            for (std::uint64_t v : Ends(instr::Op64(Form::kJumpLast, Role::kDisplacement)))
                text += ".u64 " + offset(v) + "\n";
        } else {
            text += ".u16 0\nt: proc 0\nd: .descriptor\nmoduleName \"m\"\nprocs16 t\ne:\n";
        }
        const Bytes file = Assembled(text);
        ASSERT_FALSE(file.empty()) << text;
        TempDir dir;
        const std::string name = image ? "edge.ZEQ" : "edge.ZEB";
        WriteAll(dir.path() + "/" + name, file);
        Outcome o = RunProgram({ZEQDUMP_BIN, "--json", name}, dir.path());
        const nlohmann::json doc = nlohmann::json::parse(o.out);
        const std::uint8_t* code = file.data() + (image ? yavu::zeq::kFileHeader : yavu::zeb::kBlob);

        std::size_t read = 0;
        auto expect = [&](const nlohmann::json& j, std::uint64_t bits, bool isSigned, bool wide, const std::string& what) {
            const std::string want = isSigned ? std::to_string(static_cast<std::int64_t>(bits)) : std::to_string(bits);
            ++read;
            if (!wide) {
                ASSERT_TRUE(j.is_number_integer()) << what << ": " << j;
                EXPECT_EQ(j.dump(), want) << what;  // as written: a parser may wrap a too-large number
                return;
            }
            ASSERT_TRUE(j.is_string()) << what << ": " << j;
            const std::string s = j.get<std::string>();
            EXPECT_EQ(s, want) << what;
            EXPECT_EQ(isSigned ? static_cast<std::uint64_t>(std::stoll(s)) : std::stoull(s), bits) << what;
        };
        std::size_t listed = 0;
        // An image's code lists its procedures, an object file's its runs.
        for (const auto& p : image ? doc["code"]["procedures"] : doc["runs"])
            for (const auto& x : p["instructions"]) {
                if (!x.contains("opcode"))  // the padding in front of the table
                    continue;
                const auto at = x["at"].get<std::int64_t>();
                const auto op = static_cast<std::uint8_t>(x["opcode"].get<unsigned>());
                const Form f = instr::FormOf(op, false);
                const std::string what = name + ": " + x["text"].get<std::string>();
                const nlohmann::json& ops = x["operands"];
                const auto len = x["length"].get<std::uint64_t>();
                listed += 1;
                for (const instr::Operand& r : image ? instr::Operands64(op, f) : instr::Operands16(f)) {
                    const std::uint64_t bits = instr::Load(code + at, r);
                    const bool isSigned = r.sign == instr::Sign::kSigned, wide = r.width == 8;
                    const std::string role = instr::RoleName(r.role);
                    if (r.role == Role::kImmediate || r.role == Role::kLow || (r.role == Role::kHigh && r.from == instr::From::kNothing)) {
                        expect(ops[role], bits, isSigned, wide, what + " " + role);
                    } else if (r.role == Role::kDisplacement || r.role == Role::kDefault || r.role == Role::kCell) {
                        const nlohmann::json& d = r.role == Role::kCell ? ops["cells"][0] : r.role == Role::kDefault ? ops["default"] : ops;
                        const std::uint64_t t = instr::Base(r, static_cast<std::uint64_t>(at), len) + bits;
                        expect(d["displacement"], bits, isSigned, wide, what + " " + role);
                        if (r.role != Role::kDefault || image)  // an object file's default may stand for the code's end
                            expect(d["target"], t, !image, wide, what + " " + role + " target");
                    }
                }
            }
        EXPECT_EQ(listed, image ? 4 * std::size(insns) : 2 * std::size(insns)) << o.out;
        if (image) {
            const instr::Operand entry{Role::kDisplacement, 0, yavu::zeq::kEntry.width, instr::Sign::kSigned, instr::From::kNothing};
            for (const auto& e : doc["procedureTable"]["entries"]) {
                const auto at = e["at"].get<std::uint64_t>();
                const std::uint64_t bits = instr::Load(code + at, entry);
                expect(e["value"], bits, true, true, "entry at " + std::to_string(at));
                expect(e["target"], yavu::zeq::EntryTarget(at, bits), false, true, "entry target at " + std::to_string(at));
            }
            EXPECT_EQ(doc["procedureTable"]["entries"].size(), 5u);
        }
        EXPECT_GE(read, 2 * listed) << name;
    }
}

// Bytes written as hex pairs.
Bytes Hex(const std::string& text)
{
    Bytes b;
    for (std::size_t k = 0; k + 1 < text.size();) {
        if (text[k] == ' ') {
            ++k;
            continue;
        }
        b.push_back(static_cast<std::uint8_t>(std::stoul(text.substr(k, 2), nullptr, 16)));
        k += 2;
    }
    return b;
}

struct Case {
    const char* text;
    const char* hex;  // the bytes the case is about, from file offset from on
    std::size_t from;
};

// Texts written by hand, the bytes they stand for, after the directive that each begins with.
TEST(Text, StatementsWriteTheirBytes)
{
    const Case cases[] = {
        // object files: 16-bit forms, labels as code offsets
        {".zeb\n.org 0\n142 imm 65535\n143 imm32 -2\n", "8e ffff 8f feffffff", 16},
        {".zeb\n.org 0\nl: 207 jump l\n224 jump m\nm:\n", "cf feff e0 0100", 16},
        {".zeb\n.org 0\n205 table 7, d, a, d\na: 0\nd:\n", "cd 0700 0100 0600 0300 0200 00", 16},
        {".zeb\n.org 0\n220 pad\n18 esc 3, 1, 2\n18 8\n140 data \"a\\n\", 0\n45 9\n", "dc 12030102 1208 8c03610a00 2d09", 16},
        {".zeb\nms d\ncs e\nndeps auto\n.org 0\np: 1\n.u16 0\nt: proc p\nd: .descriptor\nmoduleName \"m\"\nprocs16 t\nvcnt auto\nvar 9\ne: dep \"X\"\n",
         "0000 0500 5b00 0100 0000000000000000 01 0000 fcff", 0},
        // module images: 64-bit forms, labels as image offsets
        {".zeq\n.org 0x138\nl: 207 jump l\n", "cf f8ffffffffffffff", 0x178},
        {".zeq\n.org 0x138\nl: 224 jump l\n", "e0 f7ffffffffffffff", 0x178},
        {".zeq\n.org 0x138\n142 imm -1\n143 imm32 5\n220 pad\n", "8e ffffffffffffffff 8f 0500000000000000 dc00", 0x178},
        {".zeq\n.org 0x138\nt: 205 table 3, t, t\n", "cd 0300000000000000 0300000000000000 dfffffffffffffff dfffffffffffffff", 0x178},
        {".zeq\n.org 0x138\nb: 226 short f\n229 short b\nf:\n", "e2 02 e5 04", 0x178},
        {".zeq\n.org 0x138\n.align 8\n1\n.align 8\nproc 0x138\n.u32 -1\n.byte \"\\x41\", -1\n",
         "01 00000000000000 f8ffffffffffffff ffffffff 41 ff", 0x178},
        // the widest displacements and the highest procedure-table entry a 16-bit field holds
        {".zeb\n.org 0\n207 jump 32769\n207 jump -32763\np: proc p\n", "cf ff7f cf 0080 ffff", 16},
        // labels in byte lists, and after .org and .align once defined
        {".zeb\n.org 0\n.byte e, 1, \"a\"\ne: .org e\n45 e\n.align e\n", "03 01 61 2d 03 00", 16},
        // a word after the opcode is an operand, not a form's name, when a comma follows it
        {".zeb\n.org 0\n11 e, 1\ne:\n", "0b 03 01", 16},
        // ms and cs from the layout: the descriptor, and where the dependency table begins
        {".zeb\nms auto\ncs auto\n.org 0\n1\n.descriptor\ndep \"X\"\n", "0000 0100 5500", 0},
        {".zeb\nms auto\ncs auto\n.org 2\n.descriptor\n", "0000 0200 5600", 0},
        // lines may end in CR LF
        {".zeb\r\n.org 0\r\n45 3\r\n\r\n", "2d 03", 16},
        // 226 and 229 take their one-byte jump only by the form's name; alone each is one byte
        {".zeq\n.org 0x138\n226\n229\n226 short 0x13c\n", "e2 e5 e2 00", 0x178},
    };
    for (const Case& c : cases) {
        Bytes got = Assembled(c.text);
        Bytes want = Hex(c.hex);
        ASSERT_GE(got.size(), c.from + want.size()) << c.text;
        auto from = got.begin() + static_cast<std::ptrdiff_t>(c.from);
        EXPECT_EQ(Bytes(from, from + static_cast<std::ptrdiff_t>(want.size())), want) << c.text;
    }
}

TEST(Text, ImageHeaderFieldsByName)
{
    Bytes f = Assembled(".zeq\nmagic \"YAVU\"\nmoduleName \"hello\"\ndescWord 0x102\nchecksum auto\nflags8 4\nvcnt auto\nndeps auto\n"
                        "procTabImg t\nvar 16\n.org 0x138\np: 212 0xfa\n.align 8\nt: proc p\ndep \"Console\"\n");
    ASSERT_EQ(f.size(), 64u + 0x150);
    EXPECT_EQ(Str(Bytes(f.begin(), f.begin() + 4)), "YAVU");
    EXPECT_EQ(Str(Bytes(f.begin() + 64 + 0x108, f.begin() + 64 + 0x10d)), "hello");
    EXPECT_EQ(LeAt(f, 64 + 0x118, 8), 0x102u);
    EXPECT_EQ(LeAt(f, 64 + 0x120, 4), yavu::zeq::Checksum(f.data(), 0x150));
    EXPECT_EQ(LeAt(f, 64 + 0x124, 3), 0x010104u);
    EXPECT_EQ(LeAt(f, 64 + 0x128, 8), 0x140u);
    EXPECT_EQ(LeAt(f, 64 + 0x130, 8), 16u);
    EXPECT_EQ(LeAt(f, 64 + 0x140, 8), static_cast<std::uint64_t>(-8));
    // An explicit checksum is kept as written, so that a wrong one is written down too.
    Bytes wrong = Assembled(".zeq\nmagic \"YAVU\"\nchecksum 0x12345678\nprocTabImg 0x130\n");
    EXPECT_EQ(LeAt(wrong, 64 + 0x120, 4), 0x12345678u);
    // The bytes that no reader reads are written by their field's name.
    Bytes reserved = Assembled(".zeq\nzero04 1, \"ab\"\nzero127 7\n");
    EXPECT_EQ(Bytes(reserved.begin() + 4, reserved.begin() + 7), Hex("016162"));
    EXPECT_EQ(reserved.at(64 + 0x127), 7);
}

// The descriptor's fields end two bytes short of it; what follows them begins after it.
TEST(Text, TheDescriptorIsWhole)
{
    EXPECT_EQ(Assembled(".zeb\n.org 0\n.descriptor\nvcnt 0\n").size(), 16u + 0x54);
    EXPECT_EQ(Assembled(".zeb\n.org 0\n.descriptor\nflags8 1\nend: .u16 end\n"), [] {
        Bytes f(16 + 0x56, 0);
        f[16 + 0x50] = 1;
        f[16 + 0x54] = 0x54;
        return f;
    }());
    EXPECT_EQ(Assembled(".zeb\n.org 0\n.descriptor\nvcnt 1\nvar 7\n").size(), 16u + 0x56);
}

struct ErrorCase {
    const char* text;
    std::uint32_t line, column;
    const char* message;
};

TEST(Text, ErrorsNameTheirPlace)
{
    const ErrorCase cases[] = {
        {"", 1, 1, "the text must start with .zeb or .zeq"},
        {"142 imm 1\n", 1, 1, "the text must start with .zeb or .zeq"},
        {".zeb\n.zeq\n", 2, 1, ".zeq may only begin the text"},
        {".zeb\n.text\n", 2, 1, "unknown directive .text"},
        {".zeb\nfoo 1\n", 2, 1, "unknown statement foo"},
        {".zeq\nprocs16 1\n", 1, 1, ".zeq begins a module image, but line 2 has procs16, which belongs to object files (.zeb)"},
        {".zeb\n  ! 1\n", 2, 3, "expected a label, a directive, a field or an instruction"},
        {".zeb\n1 2\n", 2, 3, "opcode 1 takes 0 operand bytes"},
        {".zeb\n45\n", 2, 3, "opcode 45 takes 1 operand byte"},
        {".zeb\n300\n", 2, 1, "opcode 300 is not 0 to 255"},
        {".zeb\n142 jump 1\n", 2, 5, "opcode 142 has the form imm"},
        {".zeb\n1 pad\n", 2, 3, "opcode 1 has no named form"},
        {".zeb\n142 imm 65536\n", 2, 9, "immediate 65536 does not fit its 16-bit field (0 to 65535)"},
        {".zeb\n143 imm32 -2147483649\n", 2, 11, "immediate -2147483649 does not fit its 32-bit field (-2147483648 to 4294967295)"},
        {".zeb\n207 jump nowhere\n", 2, 10, "label nowhere is not defined"},
        {".zeb\nx:\nx: 1\n", 3, 1, "label x is already defined at line 2"},
        {".zeb\nauto: 1\n", 2, 1, "auto is not a label name"},
        {".zeb\n207 jump 40000\n", 2, 10, "displacement 40014 does not fit its 16-bit field (-32768 to 32767)"},
        {".zeb\nl: 205 table 0, l, l\n", 2, 17, "a jump table's default counts forward from the table's start + 6, -0xa; this one lies 6 bytes before it: place the default at "
         "or after -0xa, or jump back from a 207 there"},
        {".zeb\n.org 2\nl: 205 table 0, l, l\n", 3, 17, "a jump table's default counts forward from the table's start + 6, 0x8; this one lies 6 bytes "
         "before it: place the default at or after 0x8, or jump back from a 207 there"},
        {".zeb\n205 table 0, 9\n", 2, 1, "a jump table has 1 to 30001 cells, not 0"},
        {".zeq\n226 short 300\n", 2, 11, "short jump distance 362 is not 0 to 255"},
        {".zeb\n18 esc 3, 1\n", 2, 8, "opcode 18 with sub-code 3 takes 2 more bytes"},
        {".zeb\n140 data 256\n", 2, 10, "byte value 256 out of range (-128 to 255)"},
        {".zeb\n.byte \"a\n", 2, 7, "unterminated string"},
        {".zeb\n.byte \"\\q\"\n", 2, 8, "unknown escape \\q"},
        {".zeb\n.byte 0x\n", 2, 7, "expected a number"},
        {".zeb\n.byte 99999999999999999999\n", 2, 7, "number 99999999999999999999 out of range (-2^63 to 2^64-1)"},
        {".zeb\n.u16 70000\n", 2, 6, "value 70000 does not fit .u16 (-32768 to 65535)"},
        {".zeb\nms 65536\n", 2, 4, "value 65536 does not fit the 2-byte field ms (0 to 65535)"},
        {".zeb\nms auto\n", 2, 4, "ms auto needs a .descriptor"},
        {".zeb\ndescWord auto\n", 2, 10, "descWord takes a value, not auto"},
        {".zeb\nvcnt 1\n", 2, 1, "vcnt belongs to the descriptor: .descriptor comes first"},
        {".zeq\nmoduleName \"ninebytes\"\n", 2, 12, "moduleName holds at most 8 bytes"},
        {".zeq\n.org 0x110\nmoduleName \"a\"\n", 3, 1, "moduleName belongs at 0x108, behind the current position 0x110: write it before the statement that fills 0x108"},
        {".zeq\n.org 0x10\n.org 0x8\n", 3, 1, ".org 0x8 belongs at 0x8, behind the current position 0x10: write it before the statement that fills 0x8"},
        {".zeb\n.align 0\n", 2, 8, ".align needs a size from 1 to 65536"},
        {".zeb\n.org 0\np: 1\nproc q\nq: 1\n", 4, 6, "procedure-table entry 1 is not negative, and such a word ends the table: a procedure lies below its entry, so place it in "
         "front of the table"},
        {".zeb\n.org 65520\n.byte 1\n", 3, 1, "the file would be larger than 65536 bytes"},
        {".zeq\n.org 0xffc0\n.byte 1\n", 3, 1, "the file would be larger than 65536 bytes"},
        // a descriptor past the file's end, at what ends it: a label, or the text's end
        {".zeb\n.org 0xfff0\n.descriptor\nx:\n", 4, 1, "the file would be larger than 65536 bytes"},
        {".zeb\n.org 0xfff0\n.descriptor\n", 3, 1, "the file would be larger than 65536 bytes"},
        {".zeq\n.org 65473\n", 2, 6, ".org needs an offset from -0x40 to 0xffc0"},
        {".zeb\n1 ; fine\n2 3 4\n", 3, 5, "unexpected text after the statement"},
        {".zeb\n.descriptor\n.descriptor\n", 3, 1, "a second .descriptor"},
        {".zeq\n.descriptor\n", 1, 1, ".zeq begins a module image, but line 2 has .descriptor, which belongs to object files (.zeb)"},
        {".zeb\ndep \"0123456789abc\"\n", 2, 5, "a dependency entry holds at most 12 bytes"},
        {".zeb\n1 2, 3\n", 2, 3, "opcode 1 takes 0 operand bytes"},
        {".zeq\nmoduleName 5\n", 2, 12, "expected a string"},
        {".zeb\nignored0 1, 2, 3\n", 2, 10, "ignored0 holds at most 2 bytes"},
        {".zeb\n.org 0\n1 x\n", 3, 3, "opcode 1 takes 0 operand bytes"},
        {".zeb\n.org 0\n1 !\n", 3, 3, "expected a number"},
        // a misspelled form, at its own column, with the nearest name or the list
        {".zeb\n207 jmp x\n", 2, 5, "unknown form jmp; did you mean jump?"},
        {".zeb\n140 dat \"hi\"\n", 2, 5, "unknown form dat; did you mean data?"},
        {".zeb\n142 quux 1\n", 2, 5, "unknown form quux; the forms are esc, data, imm, imm32, jump, pad, table, short"},
        // a missing operand, named
        {".zeb\n207\n", 2, 4, "expected a jump target"},
        {".zeb\n142 imm\n", 2, 8, "expected an immediate value"},
        {".zeb\n18 esc\n", 2, 7, "expected a sub-code"},
        {".zeb\n205 table\n", 2, 10, "expected the low bound"},
        {".zeb\nproc\n", 2, 5, "expected a procedure's start"},
        // values as written, with the range they must lie in
        {".zeb\n.byte 0x1fa\n", 2, 7, "byte value 0x1fa out of range (-0x80 to 0xff)"},
        {".zeb\n142 imm 0X10000\n", 2, 9, "immediate 0X10000 does not fit its 16-bit field (0x0 to 0xffff)"},
        {".zeb\n.org 300\nl: .byte l\n", 3, 10, "byte value l (300) out of range (-128 to 255)"},
        {".zeb\n.u32 1.5\n", 2, 6, "bad number 1.5: numbers are whole, decimal or 0x hexadecimal"},
        {".zeb\n18 esc 0x100\n", 2, 8, "sub-code 0x100 is not 0 to 255"},
        {".zeb\n0x100\n", 2, 1, "opcode 0x100 is not 0 to 255"},
        // a byte-order mark, and # where ; was meant
        {"\xEF\xBB\xBF.zeb\n1\n", 1, 1, "the text starts with a byte-order mark, which is no part of the text form"},
        {".zeb\n# a note\n", 2, 1, "# begins no comment: a comment begins with ;"},
        {"# a note\n.zeb\n", 1, 1, "# begins no comment: a comment begins with ;"},
        {".zeb\n1 # a note\n", 2, 3, "# begins no comment: a comment begins with ;"},
        // an unknown escape shows the byte it did not know, escaped
        {".zeb\n.byte \"\\\x1b\"\n", 2, 8, "unknown escape \\ and the byte 0x1b"},
        // labels after .org and .align only from above, since they decide where what follows lies
        {".zeb\n.org b\nb:\n", 2, 6, ".org takes a number or a label defined above it, and b is defined below"},
        {".zeb\n.align b\nb:\n", 2, 8, ".align takes a number or a label defined above it, and b is defined below"},
        // the boundaries: a displacement of +32768, an escape of one hex digit, an entry of 0
        {".zeb\n.org 0\n207 jump 32770\n", 3, 10, "displacement 32768 does not fit its 16-bit field (-32768 to 32767)"},
        {".zeb\n.org 0\n207 jump -32767\n", 3, 10, "displacement -32769 does not fit its 16-bit field (-32768 to 32767)"},
        {".zeb\n.byte \"\\x4\"\n", 2, 8, "\\x takes two hex digits"},
        // an instruction's first wrong operand, in the order the text gives them
        {".zeb\n205 table 70000, 70000, 70000\n", 2, 11, "low bound 70000 does not fit its 16-bit field (0 to 65535)"},
        {".zeb\n205 table 65535, 0x8000000000000000, 1\n", 2, 18, "offset out of range"},
        {".zeb\n207 jump 0xffffffffffffffff\n", 2, 10, "offset out of range"},
        {".zeb\n205 table 0, 0xffffffffffffffff, 70000\n", 2, 14, "offset out of range"},
        {".zeb\n205 table 0, 70000, 0xffffffffffffffff\n", 2, 14, "the default's distance 70010 does not fit its 16-bit field (0 to 65535)"},
        {".zeb\n.org 0\n205 table 0, 65542, 1\n", 3, 14, "the default's distance 65536 does not fit its 16-bit field (0 to 65535)"},
        {".zeb\n205 table 0, 9, 9, 0xfffffffffffffff0, 70000\n", 2, 20, "offset out of range"},
        {".zeb\n205 table 0, 9, 9, 70000, 0xfffffffffffffff0\n", 2, 20, "displacement 70006 does not fit its 16-bit field (-32768 to 32767)"},
        {".zeq\n205 table -1, 3, 4\n", 2, 11, "low bound -1 does not fit its 64-bit field (0 to 18446744073709551615)"},
        {".zeq\n205 table 0xffffffffffffffff, 3, 4, 5\n", 2, 11,
         "the high bound overflows 64 bits: for 2 cells the low bound is at most 0xfffffffffffffffe"},
        {".zeq\n205 table 0xfffffffffffffffe, 3, 4, 5, 6\n", 2, 11,
         "the high bound overflows 64 bits: for 3 cells the low bound is at most 0xfffffffffffffffd"},
        {".zeb\n.org 0\nproc 1\n", 3, 6, "procedure-table entry 0 is not negative, and such a word ends the table: a procedure lies below its entry, so place it in "
         "front of the table"},
        {".zeb\n.org 0\nt: 1\n.org 32768\nproc t\n", 5, 6, "procedure-table entry -32769 does not fit its 16-bit field (-32768 to 32767)"},
    };
    for (const ErrorCase& c : cases) {
        yavu::Assembly a = yavu::Assemble(c.text);
        ASSERT_FALSE(a) << c.text;
        EXPECT_EQ(a.errors[0].line, c.line) << c.text;
        EXPECT_EQ(a.errors[0].column, c.column) << c.text;
        EXPECT_EQ(a.errors[0].message, c.message) << c.text;
        EXPECT_TRUE(a.bytes.empty());
        EXPECT_TRUE(a.warnings.empty()) << c.text;
    }
}

// The ends of each width the text's values are judged against, taken from the rows: each
// end assembles and one past it is the one error, which gives the range; neither warns.
TEST(Text, EachWidthHoldsBothEndsAndNoMore)
{
    using instr::Form;
    using instr::Role;
    struct Width {
        const char* text;    // the statement, the value following it
        const char* after;   // the rest of the text
        std::uint32_t width;
        bool raw;            // its bits: -2^(8w-1) to 2^(8w) - 1; else 0 to 2^(8w) - 1
        const char* before;  // the message up to the value
        const char* middle;  // from the value to the range
    };
    auto raw = [](const instr::Operand& o) { return o.sign == instr::Sign::kSigned; };
    const instr::Operand u16 = instr::Op16(Form::kImmU16, Role::kImmediate), s32 = instr::Op16(Form::kImmS32, Role::kImmediate);
    const instr::Operand low = instr::Op16(Form::kTable, Role::kLow);
    const Width widths[] = {
        {".zeb\n.byte ", "", 1, true, "byte value ", " out of range "},
        {".zeb\n.u16 ", "", 2, true, "value ", " does not fit .u16 "},
        {".zeb\n.u32 ", "", 4, true, "value ", " does not fit .u32 "},
        {".zeb\n142 imm ", "", u16.width, raw(u16), "immediate ", " does not fit its 16-bit field "},
        {".zeb\n143 imm32 ", "", s32.width, raw(s32), "immediate ", " does not fit its 32-bit field "},
        {".zeb\n205 table ", ", d, d\nd:\n", low.width, raw(low), "low bound ", " does not fit its 16-bit field "},
        {".zeb\n140 data ", ", 0\n", 1, true, "byte value ", " out of range "},  // the data bytes
        {".zeb\nms ", "", yavu::zeb::kMs.width, false, "value ", " does not fit the 2-byte field ms "},
        {".zeq\nvcnt ", "", yavu::zeq::kVcnt.width, false, "value ", " does not fit the 1-byte field vcnt "},
        {".zeq\nchecksum ", "", yavu::zeq::kChecksum.width, false, "value ", " does not fit the 4-byte field checksum "},
        {".zeb\n.descriptor\nvar ", "", yavu::zeb::kVarSize.width, false, "variable size ", " does not fit its 2-byte field "},
    };
    for (const Width& w : widths) {
        const std::uint32_t bits = 8 * w.width;
        const std::int64_t lo = w.raw ? -(std::int64_t{1} << (bits - 1)) : 0, hi = (std::int64_t{1} << bits) - 1;
        const std::string range = "(" + std::to_string(lo) + " to " + std::to_string(hi) + ")";
        for (std::int64_t v : {lo, hi}) {
            yavu::Assembly a = yavu::Assemble(w.text + std::to_string(v) + w.after);
            EXPECT_TRUE(a) << w.text << v << ": " << (a ? "" : a.errors[0].message);
        }
        for (std::int64_t v : {lo - 1, hi + 1}) {
            const std::string text = w.text + std::to_string(v) + w.after;
            yavu::Assembly a = yavu::Assemble(text);
            ASSERT_EQ(a.errors.size(), 1u) << text;
            EXPECT_EQ(a.errors[0].message, w.before + std::to_string(v) + w.middle + range) << text;
            EXPECT_TRUE(a.warnings.empty()) << text;
        }
    }
    // 64 bits hold every value written: the lowest signed one and all ones.
    for (const char* text : {".zeb\n.u64 -9223372036854775808\n", ".zeb\n.u64 18446744073709551615\n", ".zeq\n142 imm -9223372036854775808\n",
                             ".zeq\n142 imm 18446744073709551615\n", ".zeq\n143 imm32 -9223372036854775808\n", ".zeq\ndescWord 18446744073709551615\n"}) {
        yavu::Assembly a = yavu::Assemble(text);
        EXPECT_TRUE(a) << text << (a ? "" : a.errors[0].message);
    }
    // but a header field's 64 bits are unsigned.
    yavu::Assembly a = yavu::Assemble(".zeq\ndescWord -1\n");
    ASSERT_EQ(a.errors.size(), 1u);
    EXPECT_EQ(a.errors[0].message, "value -1 does not fit the 8-byte field descWord (0 to 18446744073709551615)");
    EXPECT_TRUE(a.warnings.empty());
}

// .align counts from offset 0 of the text's space, also below it (in an image's file header);
// .org, .align and the offsets a text names, each at its ends and one past them.
TEST(Text, LayoutValuesAtTheirEnds)
{
    const std::int64_t header = yavu::zeq::kFileHeader, align = yavu::zeq::kAlign;
    for (std::int64_t at = -header; at < 0; ++at) {
        yavu::Assembly a = yavu::Assemble(".zeq\n.org " + std::to_string(at) + "\n.align " + std::to_string(align) + "\n.byte 0xaa\n");
        ASSERT_TRUE(a) << at;
        EXPECT_TRUE(a.warnings.empty() || a.warnings[0].message.find("magic") != std::string::npos) << at;
        const std::int64_t aligned = (at + header + align - 1) / align * align - header;  // at rounded up, counted from image offset 0
        ASSERT_EQ(a.bytes.size(), static_cast<std::size_t>(aligned + header + 1)) << at;
        EXPECT_EQ(a.bytes.back(), 0xaa) << at;
    }
    // The largest alignment is the largest file; an object file's offsets reach up to the
    // largest signed 64-bit value.
    const std::string most = std::to_string(yavu::kMaxTextFile), past = std::to_string(yavu::kMaxTextFile + 1);
    const std::string highest = std::to_string(INT64_MAX), beyond = std::to_string(std::uint64_t{INT64_MAX} + 1);
    const instr::Operand jump = instr::Op16(instr::Form::kJumpLast, instr::Role::kDisplacement);
    const std::string jumps = "(" + std::to_string(-(std::int64_t{1} << (8 * jump.width - 1))) + " to " + std::to_string((std::int64_t{1} << (8 * jump.width - 1)) - 1) + ")";
    struct Edge {
        std::string text, error;
    };
    const Edge edges[] = {
        {".zeb\n.align 1\n", ""},
        {".zeb\n.align " + most + "\n", ""},
        {".zeb\n.align " + past + "\n", ".align needs a size from 1 to " + most},
        {".zeb\n.org 0\n207 jump " + highest + "\n", "displacement " + std::to_string(INT64_MAX - static_cast<std::int64_t>(instr::Base(jump, 0, 0))) + " does not fit its 16-bit field " + jumps},
        {".zeb\n.org 0\n207 jump " + beyond + "\n", "offset out of range"},
    };
    for (const Edge& e : edges) {
        yavu::Assembly a = yavu::Assemble(e.text);
        EXPECT_EQ(a.errors.empty() ? "" : a.errors[0].message, e.error) << e.text;
        EXPECT_LE(a.errors.size(), 1u) << e.text;
        // A file without a descriptor has the one warning that hoister refuses it.
        EXPECT_EQ(a.warnings.size(), e.error.empty() ? 1u : 0u) << e.text;
    }
    // .org back, by one byte, is refused at the image's first offset and below it.
    for (std::int64_t at : {-header + 1, std::int64_t{0}, std::int64_t{1}}) {
        yavu::Assembly a = yavu::Assemble(".zeq\n.org " + std::to_string(at) + "\n.org " + std::to_string(at - 1) + "\n");
        ASSERT_EQ(a.errors.size(), 1u) << at;
        EXPECT_NE(a.errors[0].message.find("behind the current position"), std::string::npos) << a.errors[0].message;
        EXPECT_TRUE(a.warnings.empty());
    }
}

// An operand whose layout a failed line above leaves unknown is not judged, and hides no
// later fault.
TEST(Text, AnUnknownOperandIsNotJudged)
{
    EXPECT_EQ(yavu::Assemble(".zeb\n300\n207 jump 40000\n").errors.size(), 1u);
    yavu::Assembly a = yavu::Assemble(".zeb\n300\n205 table 0, 40000, 0xfffffffffffffff0\n");
    ASSERT_EQ(a.errors.size(), 2u);
    EXPECT_EQ(a.errors[1].column, 21u);
    EXPECT_EQ(a.errors[1].message, "offset out of range");
    EXPECT_TRUE(a.warnings.empty());
}

// A jump table's high bound and its default at the ends of their fields.
TEST(Text, AJumpTablesBoundsFitToTheirEnds)
{
    EXPECT_TRUE(yavu::Assemble(".zeq\n205 table 0xfffffffffffffffe, 3, 4, 5\n"));
    EXPECT_TRUE(yavu::Assemble(".zeb\n.org 0\n205 table 65535, 65541, 1\n"));
}

// Inline data holds as many bytes as its count byte counts, and no more.
TEST(Text, InlineDataFitsItsCountByte)
{
    const std::string most(255, 'a');
    Bytes f = Assembled(".zeb\n.org 0\n140 data \"" + most + "\"\n");
    ASSERT_EQ(f.size(), 16u + 2 + 255);
    EXPECT_EQ(f[17], 255);
    yavu::Assembly a = yavu::Assemble(".zeb\n140 data \"" + most + "\", 0\n");
    ASSERT_EQ(a.errors.size(), 1u);
    EXPECT_EQ(a.errors[0].column, 1u);
    EXPECT_EQ(a.errors[0].message, "inline data of 256 bytes does not fit its count byte");
    EXPECT_TRUE(a.warnings.empty());
}

// An object file's jump table holds at most the cells its input length counts.
TEST(Text, AJumpTableHoldsItsFormsCells)
{
    auto table = [](std::uint32_t cells) {
        std::string t = ".zeb\n.org 0\n205 table 0, 6";
        for (std::uint32_t j = 0; j < cells; ++j)
            t += ", " + std::to_string(8 + 2 * j);  // each cell its own second byte: distance 0
        return t + "\n";
    };
    const std::uint32_t most = yavu::instr::Tab16::kMaxCells;
    Bytes f = Assembled(table(most));
    EXPECT_EQ(f.size(), 16u + yavu::instr::JumpTabLen16(most - 1));
    yavu::Assembly a = yavu::Assemble(table(most + 1));
    ASSERT_EQ(a.errors.size(), 1u);
    EXPECT_EQ(a.errors[0].message, "a jump table has 1 to " + std::to_string(most) + " cells, not " + std::to_string(most + 1));
    EXPECT_TRUE(a.warnings.empty());
}

TEST(Text, OneErrorPerProblem)
{
    yavu::Assembly a = yavu::Assemble(".zeb\n300\n1 2\n\n45\n");
    ASSERT_EQ(a.errors.size(), 3u);
    EXPECT_EQ(a.errors[1].line, 3u);
    EXPECT_EQ(a.errors[2].line, 5u);
    EXPECT_TRUE(a.warnings.empty());
    yavu::Assembly b = yavu::Assemble(".zeb\n207 jump a\n207 jump b\n");
    ASSERT_EQ(b.errors.size(), 2u);
    EXPECT_TRUE(b.warnings.empty());
    EXPECT_EQ(yavu::Assemble("1\n2\n3\n").errors.size(), 1u);
    // A byte-order mark and a # line before the first statement are named, and the text
    // after them is read on.
    for (const char* text : {"\xEF\xBB\xBF.zeb\n1\n45\n", "# a note\n.zeb\n45\n"}) {
        yavu::Assembly c = yavu::Assemble(text);
        ASSERT_EQ(c.errors.size(), 2u) << text;
        EXPECT_EQ(c.errors[1].line, 3u) << text;
        EXPECT_EQ(c.errors[1].message, "opcode 45 takes 1 operand byte") << text;
        EXPECT_TRUE(c.warnings.empty()) << text;
    }
}

// A text that has errors: the first one's place and message, and how many there are.
struct Refused {
    std::string text;
    std::uint32_t line, column;
    std::string message;
    std::size_t errors = 1;
};

void ExpectRefused(const Refused& c, std::size_t k)
{
    yavu::Assembly a = yavu::Assemble(c.text);
    ASSERT_EQ(a.errors.size(), c.errors) << k;
    EXPECT_EQ(a.errors[0].line, c.line) << k;
    EXPECT_EQ(a.errors[0].column, c.column) << k;
    EXPECT_EQ(a.errors[0].message, c.message) << k;
    EXPECT_TRUE(a.warnings.empty()) << k;
}

// Values are read while they would fit a file: a list of the largest file's bytes
// assembles, and one value more is the file grown too large, after which only syntax is
// checked (an undefined label is not looked for); a line that fails all the same is one
// error like any other, and the rest of the text is read in full.
TEST(Text, ValuesAreReadUpToTheLargestFile)
{
    const std::uint32_t most = yavu::kMaxTextFile;
    const std::string tooLarge = "the file would be larger than 65536 bytes";
    auto list = [](std::uint32_t n) { return ".zeq\n.byte 7" + Repeat(",7", n - 1); };
    auto text = [](std::uint32_t n) { return ".zeq\n.byte \"" + std::string(n, '\a') + "\""; };
    for (const std::string& t : {list(most) + "\n", text(most) + "\n"}) {
        yavu::Assembly a = yavu::Assemble(t);
        ASSERT_TRUE(a) << a.errors[0].message;
        EXPECT_EQ(a.bytes, Bytes(most, 7));
        ASSERT_EQ(a.warnings.size(), 1u);
        EXPECT_EQ(a.warnings[0].message.substr(0, 13), "the magic is ");
    }
    const std::string bad = list(most + 1) + ", !\n207 jump nowhere\n";
    const Refused cases[] = {
        {list(most + 1) + "\n207 jump nowhere\n", 2, 1, tooLarge},
        {text(most + 1) + "\nx\n", 2, 1, tooLarge, 2},
        {bad, 2, static_cast<std::uint32_t>(bad.find('!') - 4), "expected a number", 2},
    };
    for (std::size_t k = 0; k < std::size(cases); ++k)
        ExpectRefused(cases[k], k);
    yavu::Assembly b = yavu::Assemble(bad);
    ASSERT_EQ(b.errors.size(), 2u);
    EXPECT_EQ(b.errors[1].message, "label nowhere is not defined");
    EXPECT_TRUE(b.warnings.empty());
}

// A text holds so many statements, labels among them, and no more.
TEST(Text, AtMostSoManyStatements)
{
    const std::uint32_t most = yavu::text::kMaxStmts;
    const std::string fits = ".zeb\n" + Repeat(".align 1\n", most);
    for (const std::string& t : {fits, ".zeb\n" + Repeat(".align 1\n", most - 1) + "x:\n"}) {
        yavu::Assembly a = yavu::Assemble(t);
        EXPECT_TRUE(a);
        EXPECT_EQ(a.warnings.size(), 1u);  // hoister refuses an empty object file
    }
    const std::string message = "more than " + std::to_string(most) + " statements";
    const Refused cases[] = {
        {fits + ".align 1\n", most + 2, 1, message},
        {fits + "x:\n", most + 2, 1, message},
        // a label past the limit has no place, so what names it is not judged
        {".zeb\n.byte z\n.org 300\n" + Repeat(".align 1\n", most - 2) + "z:\n", most + 2, 1, message},
        {".zeb\n" + Repeat(".align 1\n", most - 1) + "x: .align 1\n", most + 1, 4, message},
    };
    for (std::size_t k = 0; k < std::size(cases); ++k)
        ExpectRefused(cases[k], k);
}

// The errors of the first lines that have one are listed, those of every stage, and then
// how many more there are.
TEST(Text, SoManyErrorsAndHowManyMore)
{
    const std::uint32_t most = yavu::kMaxTextErrors;
    struct {
        std::string text;
        std::size_t listed;
        std::uint32_t lastLine;
        std::string last;
    } const cases[] = {
        {".zeb\n" + Repeat("x\n", most), most, most + 1, "unknown statement x"},
        {".zeb\n" + Repeat("x\n", most + 1), most + 1, most + 2, "too many errors: 1 more from here on are not listed"},
        {".zeb\n" + Repeat("x\n", most + 2), most + 1, most + 2, "too many errors: 2 more from here on are not listed"},
        // the label is looked for once every line is read: its error comes first all the same
        {".zeb\n207 jump nowhere\n" + Repeat("x\n", most + 5), most + 1, most + 2, "too many errors: 6 more from here on are not listed"},
    };
    for (const auto& c : cases) {
        yavu::Assembly a = yavu::Assemble(c.text);
        ASSERT_EQ(a.errors.size(), c.listed) << c.last;
        EXPECT_EQ(a.errors.back().line, c.lastLine) << c.last;
        EXPECT_EQ(a.errors.back().message, c.last) << c.last;
        EXPECT_EQ(a.errors[0].line, 2u) << c.last;
        for (std::size_t k = 1; k < a.errors.size(); ++k)
            EXPECT_EQ(a.errors[k].line, a.errors[k - 1].line + 1) << k;
        EXPECT_TRUE(a.warnings.empty());
    }
    yavu::Assembly b = yavu::Assemble(cases[3].text);
    ASSERT_FALSE(b);
    EXPECT_EQ(b.errors[0].message, "label nowhere is not defined");
}

// The room a text's assembly takes is reckoned from its lines and colons before it is
// read: each shape that fills a row to that bound assembles as a fresh Assembler does,
// in one that an earlier text of another shape left its room and its label table.
TEST(Text, EachTextFindsRoomForAllItHolds)
{
    std::string labels = ".zeb\n";  // every label of a line, and no line of its own
    for (int k = 0; k < 3000; ++k)
        labels += "a" + std::to_string(k) + ":";
    labels += " .byte 1\n207 jump a2999\n";
    const std::string cases[] = {
        labels,
        ".zeb\n" + Repeat("x:\n.org x\n", 2000),                                     // a label and a value a line
        ".zeb\n.byte 1" + Repeat(",1", yavu::kMaxTextFile - 1) + "\n" + Repeat(".org 0\n", 3000),  // values to the file's end, and more
        ".zeb\n.byte \"" + std::string(yavu::kMaxTextFile, 'z') + "\"\n",                  // the pool full
        ".zeb\n" + Repeat("x\n", 5000) + "a0:\n",                                     // an error on every line
        ".zeb\n207 jump a0 ; a0: : : :\n",                                           // colons that define nothing
        ".zeb\n" + Repeat("\n", 70000) + "q: .byte 1\n",
        "",
    };
    yavu::Assembler used;
    for (std::size_t k = 0; k < std::size(cases); ++k) {
        yavu::Assembler fresh;
        yavu::Assembly want = fresh.Assemble(cases[k]);
        for (std::size_t j = 0; j < std::size(cases); ++j) {
            (void)used.Assemble(cases[j]);
            yavu::Assembly got = used.Assemble(cases[k]);
            EXPECT_EQ(got.bytes, want.bytes) << k << " after " << j;
            ASSERT_EQ(got.errors.size(), want.errors.size()) << k << " after " << j;
            for (std::size_t e = 0; e < got.errors.size(); ++e)
                EXPECT_EQ(got.errors[e].message, want.errors[e].message) << k << " after " << j;
        }
    }
    EXPECT_TRUE(yavu::Assemble(cases[0])) << yavu::Assemble(cases[0]).errors[0].message;
    EXPECT_EQ(yavu::Assemble(cases[4]).errors.size(), std::size_t{yavu::kMaxTextErrors} + 1);
    yavu::Assembly undefined = yavu::Assemble(cases[5]);
    ASSERT_EQ(undefined.errors.size(), 1u);
    EXPECT_EQ(undefined.errors[0].message, "label a0 is not defined");
}

// A text one byte longer than 4 GiB is refused before any of it is read: its pages are
// never touched.
TEST(Text, ATextLongerThan4GiBIsRefused)
{
    const std::size_t size = std::size_t{yavu::text::kMaxText} + 1;
    void* at = ::mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(at, MAP_FAILED);
    yavu::Assembly a = yavu::Assemble(std::string_view(static_cast<const char*>(at), size));
    ::munmap(at, size);
    ASSERT_EQ(a.errors.size(), 1u);
    EXPECT_EQ(a.errors[0].line, 1u);
    EXPECT_EQ(a.errors[0].column, 1u);
    EXPECT_EQ(a.errors[0].message, "the text is longer than 4 GiB, more than the text form reads");
    EXPECT_TRUE(a.bytes.empty());
    EXPECT_TRUE(yavu::Assemble(".zeb\n.byte 1\n"));  // and the next text is read
}

// An .org to a label that is not defined leads nowhere known, whatever an earlier text
// left in a reused Assembler: the list after it is not judged against a place.
TEST(Text, AnEarlierTextLeavesNothingBehind)
{
    const std::string text = ".zeb\n.byte 1\n.org nowhere\n.byte 1" + Repeat(",1", 10000) + "\n";
    yavu::Assembler fresh, used;
    ASSERT_TRUE(used.Assemble(".zeb\n.org 60000\nfar:\n.byte 1\n"));
    for (yavu::Assembler* a : {&fresh, &used}) {
        yavu::Assembly r = a->Assemble(text);
        ASSERT_EQ(r.errors.size(), 1u) << r.errors.back().message;
        EXPECT_EQ(r.errors[0].line, 3u);
        EXPECT_EQ(r.errors[0].message, "label nowhere is not defined");
        EXPECT_TRUE(r.warnings.empty());
    }
}

// A syntax error, a label error and a value error are each found in the same run; a value
// is judged wherever the layout up to it is known.
TEST(Text, EveryStageReportsInOneRun)
{
    const ErrorCase want[] = {
        {nullptr, 3, 10, "displacement 39998 does not fit its 16-bit field (-32768 to 32767)"},
        {nullptr, 4, 7, "expected a number"},
        {nullptr, 5, 10, "label nowhere is not defined"},
        {nullptr, 6, 9, "immediate 70000 does not fit its 16-bit field (0 to 65535)"},
        {nullptr, 9, 10, "displacement 40010 does not fit its 16-bit field (-32768 to 32767)"},
        {nullptr, 10, 1, "expected a number"},
    };
    // Line 7 is unknown after line 4, whose length is not known, and .org 40 makes it known
    // again; so is line 11 after a line that may have been any instruction.
    yavu::Assembly a = yavu::Assemble(".zeb\n.org 0\n207 jump 40000\n.byte !\n207 jump nowhere\n142 imm 70000\n207 jump 40000\n"
                                      ".org 40\n207 jump 40052\n2x 1\n207 jump 40000\n");
    ASSERT_EQ(a.errors.size(), std::size(want));
    for (std::size_t k = 0; k < std::size(want); ++k) {
        EXPECT_EQ(a.errors[k].line, want[k].line) << k;
        EXPECT_EQ(a.errors[k].column, want[k].column) << k;
        EXPECT_EQ(a.errors[k].message, want[k].message) << k;
    }
    EXPECT_TRUE(a.warnings.empty());
}

// A text whose first statement names the other format gets one error there, not one on
// every line that follows.
TEST(Text, AWrongFirstStatementIsTheOneError)
{
    std::string text = *yavu::Disassemble(ReadAll(SAMPLE_ZEB));
    text[3] = 'q';
    yavu::Assembly a = yavu::Assemble(text);
    ASSERT_EQ(a.errors.size(), 1u);
    EXPECT_EQ(a.errors[0].line, 1u);
    EXPECT_EQ(a.errors[0].message, ".zeq begins a module image, but line 2 has ms, which belongs to object files (.zeb)");
    std::string image = *yavu::Disassemble(Translate(ReadAll(SAMPLE_ZEB)).file);
    image[3] = 'b';
    yavu::Assembly b = yavu::Assemble(image);
    ASSERT_EQ(b.errors.size(), 1u);
    EXPECT_EQ(b.errors[0].message, ".zeb begins an object file, but line 2 has magic, which belongs to module images (.zeq)");
}

// A file that assembles but that hoister or the VM would refuse is warned of, at the
// statement that holds the field whose test failed.
TEST(Text, WarningsNameWhatReadersWouldRefuse)
{
    std::string sample = *yavu::Disassemble(ReadAll(SAMPLE_ZEB));
    auto without = [&](const std::string& line) {
        std::string t = sample;
        t.erase(t.find(line), line.size());
        return t;
    };
    const ErrorCase cases[] = {
        {"\n.zeb\nms 0xffff\n.org 2\n", 2, 1,
         "hoister refuses this object file: \"hoister: descriptor out of range\": cs is not set; cs 0x0 ends the blob before the "
         "descriptor at ms 0xffff ends (ms + 0x54 = 0x10053): ms is at most 0xffab, and cs at least ms + 0x54"},
        {".zeq\nmagic \"YAV\\n\"\n", 2, 1, "the magic is \"YAV\\x0a\", not \"YAVU\": the VM does not load this file"},
        {".zeq\n.byte 1\n", 2, 1, "the file ends before its magic \"YAVU\": the VM does not load this file"},
    };
    for (const ErrorCase& c : cases) {
        yavu::Assembly a = yavu::Assemble(c.text);
        ASSERT_TRUE(a) << c.text;
        ASSERT_EQ(a.warnings.size(), 1u) << c.text;
        EXPECT_EQ(a.warnings[0].line, c.line) << c.text;
        EXPECT_EQ(a.warnings[0].column, c.column) << c.text;
        EXPECT_EQ(a.warnings[0].message, c.message) << c.text;
    }
    yavu::Assembly p = yavu::Assemble(without("    procs16 procs\n"));
    ASSERT_EQ(p.warnings.size(), 1u);
    EXPECT_EQ(p.warnings[0].message, "hoister refuses this object file: \"hoister: procs table out of range\": procs16 is not set; the "
                                     "word at procs16 0x0 is negative, and no word lies below it, so no word ends the procedure table: a word "
                                     "that is not negative below its last entry ends it");
    for (const char* ok : {"sample.ZEB", "sample.ZEQ"}) {
        Bytes file = ok[7] == 'B' ? ReadAll(SAMPLE_ZEB) : Translate(ReadAll(SAMPLE_ZEB)).file;
        EXPECT_TRUE(yavu::Assemble(*yavu::Disassemble(file)).warnings.empty()) << ok;
    }
}

// One row per layout test of hoister's intake: zeqasm warns at the statement of the field
// most likely wrong (the first statement when it was never written), and zeqdump finds the
// same words at that field's file offset.
TEST(Text, RefusalsNameEveryFieldTheTestReads)
{
    // A small object file, one procedure, its table and the descriptor, with the values
    // written for ms, cs, ndeps, procs16 and vcnt, and what follows vcnt.
    auto text = [](const char* ms, const char* cs, const char* ndeps, const char* procs16, const char* vcnt, const char* after = "") {
        return std::string(".zeb\nms ") + ms + "\ncs " + cs + "\nndeps " + ndeps + "\n.org 0\np: 212 0xfa\n80\n.u16 0\nt: proc p\n"
               "d: .descriptor\nprocs16 " + procs16 + "\nvcnt " + vcnt + "\n" + after;
    };
    std::string many = ".zeb\nms d\ncs e\n.org 0\np: 80\n.u16 0\n", large = ".zeb\nms d\ncs e\n.org 0\np: 212 0xfa\n";
    for (int j = 0; j < 256; ++j)
        many += "proc p\n";
    many += "t: proc p\nd: .descriptor\nprocs16 t\ne:\n";
    for (int j = 0; j < 7300; ++j)  // 9 image bytes each: past the largest image
        large += "142 imm 1\n";
    large += "80\n.u16 0\nt: proc p\nd: .descriptor\nprocs16 t\ne:\n";
    struct Row {
        std::string what, text;
        std::uint32_t line;
        const char* message;  // hoister's own line
        std::string why;      // the words both tools show
        const char* found;    // where zeqdump finds it, and its code
    };
    const Row rows[] = {
        {"too short", ".zeb\n1\n", 1, "hoister: input too short",
         "the file is 1 byte long, no longer than its 16-byte header: an object file has at least one byte of blob after it", "file 0x0: neither"},
        {"blob past the file", text("d", "0x100", "auto", "t", "auto", "e:\n"), 3, "hoister: header/blob size mismatch",
         "cs 0x100 ends the blob at file offset 0x110 (16 + cs), past the file's end at 0x6b: cs is at most 0x5b for a file of this "
         "length, or the file was cut", "file 0x4: neither"},
        {"too many dependencies", text("d", "e", "33", "t", "auto", "e:\n"), 4, "hoister: too many dependencies",
         "ndeps 33 is more than 32: an object file has at most 32 dependencies", "file 0x6: neither"},
        {"dependencies past the file", text("d", "e", "1", "t", "auto", "e:\n"), 4, "hoister: dependency table out of range",
         "ndeps 1 runs the dependency table, 12 bytes an entry, from the blob's end at cs 0x5b to file offset 0x77 (16 + cs + 12 * "
         "ndeps), past the file's end at 0x6b: ndeps is at most 0, or cs at most 0x4f", "file 0x6: neither"},
        {"... cs, when the descriptor ends where the dependencies must start", text("d", "0x5e", "auto", "t", "auto", "e:\ndep \"A\"\n"), 3,
         "hoister: dependency table out of range",
         "ndeps 1 runs the dependency table, 12 bytes an entry, from the blob's end at cs 0x5e to file offset 0x7a (16 + cs + 12 * "
         "ndeps), past the file's end at 0x77: ndeps is at most 0, or cs at most 0x5b", "file 0x4: neither"},
        {"descriptor past the blob, cs never written", ".zeb\nms d\n.org 0\np: 212 0xfa\n80\n.u16 0\nt: proc p\nd: .descriptor\nprocs16 t\n", 1,
         "hoister: descriptor out of range",
         "cs is not set; cs 0x0 ends the blob before the descriptor at ms 0x7 ends (ms + 0x54 = 0x5b): cs is at least 0x5b", "file 0x4: neither"},
        {"... ms, when cs matches the file", text("e", "e", "auto", "t", "auto", "e:\n"), 2, "hoister: descriptor out of range",
         "cs 0x5b ends the blob before the descriptor at ms 0x5b ends (ms + 0x54 = 0xaf): cs is at least 0xaf, or ms at most 0x7 (cs - 0x54)",
         "file 0x2: neither"},
        {"too many variable sizes", text("d", "e", "auto", "t", "40", "e:\n"), 12, "hoister: too many var sizes",
         "vcnt 40 in the descriptor at ms 0x7 is more than 32: a descriptor has at most 32 variable sizes", "file 0x68: neither"},
        {"variable sizes past the blob", text("d", "e", "auto", "t", "2", "e:\n"), 12, "hoister: var sizes out of range",
         "vcnt 2 runs the variable sizes, 2 bytes each, from ms + 0x54 = 0x5b to 0x5f, past the blob's end at cs 0x5b: vcnt is at most 0, "
         "or cs at least 0x5f", "file 0x68: neither"},
        {"... cs, when the sizes end where the file does", text("d", "0x5b", "auto", "t", "auto", "var 8\ne:\n"), 3,
         "hoister: var sizes out of range",
         "vcnt 1 runs the variable sizes, 2 bytes each, from ms + 0x54 = 0x5b to 0x5d, past the blob's end at cs 0x5b: vcnt is at most 0, "
         "or cs at least 0x5d", "file 0x4: neither"},
        {"procedure table past the blob", text("d", "e", "auto", "0xffff", "auto", "e:\n"), 11, "hoister: procs table out of range",
         "procs16 0xffff places procedure-table entry 0 at 0xffff to 0x10000, past the blob's end at cs 0x5b: procs16 is at most 0x59 (cs - 2)",
         "file 0x65: neither"},
        {"a table no word ends", ".zeb\nms d\ncs e\n.org 0\np: .u16 0xffff\nt: proc p\nd: .descriptor\nprocs16 t\ne:\n", 8,
         "hoister: procs table out of range",
         "the 2 words from procs16 0x2 down to code offset 0 are all negative, so no word ends the procedure table: a word that is not "
         "negative below its last entry ends it", "file 0x62: neither"},
        {"too many procedures", many, 8, "hoister: too many procedures",
         "the words from procs16 0x203 down to 0x5 are 256 negative entries in a row: a procedure table has at most 255 entries, and a "
         "word that is not negative ends it", "file 0x15: neither"},
        {"too large", large, 1, "hoister: output too large",
         "the code would end past image offset 65535, or the image file would be longer than 65536 bytes", "code 0x558f: hoister rejects it"},
    };
    TempDir dir;
    for (const Row& r : rows) {
        yavu::Assembly a = yavu::Assemble(r.text);
        ASSERT_TRUE(a) << r.what;
        ASSERT_EQ(a.warnings.size(), 1u) << r.what;
        EXPECT_EQ(a.warnings[0].line, r.line) << r.what;
        EXPECT_EQ(a.warnings[0].column, 1u) << r.what;
        EXPECT_EQ(a.warnings[0].message, "hoister refuses this object file: \"" + std::string(r.message) + "\": " + r.why) << r.what;
        WriteAll(dir / "refused.ZEB", a.bytes);
        Outcome d = RunProgram({ZEQDUMP_BIN, "--findings", "refused.ZEB"}, dir.path());
        EXPECT_EQ(d.status, 1) << r.what;
        const std::string why = r.why.rfind(" is not set; ") != std::string::npos ? r.why.substr(r.why.find("; ") + 2) : r.why;
        EXPECT_EQ(d.out.find(std::string("refused.ZEB: error: ") + r.found), 0u) << r.what << "\n" << d.out;
        EXPECT_NE(d.out.find("\"" + std::string(r.message) + "\": " + why + " ["), std::string::npos) << r.what << "\n" << d.out;
    }
}

}  // namespace

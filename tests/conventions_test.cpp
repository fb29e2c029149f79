// The command-line conventions table of the README, run: each program as each row says.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>

#include "Harness.hpp"

namespace {

using namespace test;

// Keys are matched against the README table's header cells as written. The table test skips a
// column with no key here, while the second test's `at()` throws on an unknown name.
const std::map<std::string, std::string> kBins = {
    {"hoister", HOISTER_BIN}, {"opdemo", OPDEMO_BIN}, {"echodemo", ECHODEMO_BIN},
    {"zeqdump", ZEQDUMP_BIN}, {"zeqasm", ZEQASM_BIN},
};

// The row must start with a bar, which `substr(1)` drops, and each later bar ends a cell. "| a | b
// |" gives {"a", "b"}: nothing follows the closing bar, so no empty cell is added. A bar inside a
// cell would split it.
std::vector<std::string> Cells(const std::string& row)
{
    std::vector<std::string> cells;
    std::stringstream in(row.substr(1));
    for (std::string cell; std::getline(in, cell, '|');) {
        // A cell of blanks alone becomes empty here, since `find_first_not_of` gives npos. The
        // next line then erases from npos + 1, which is 0.
        cell.erase(0, cell.find_first_not_of(' '));
        cell.erase(cell.find_last_not_of(' ') + 1);
        cells.push_back(cell);
    }
    return cells;
}

// The rows of the table under "## Command-line conventions", header first.
std::vector<std::vector<std::string>> Table()
{
    std::ifstream f(README_MD);
    std::vector<std::vector<std::string>> rows;
    bool in = false;
    for (std::string line; std::getline(f, line);) {
        // A "### " heading does not match, so subsections stay within the section. The next "## "
        // heading ends it.
        if (line.rfind("## ", 0) == 0)
            in = line == "## Command-line conventions";
        // The separator row is dropped only when its dashes follow the bar directly.
        if (in && line.rfind("|", 0) == 0 && line.rfind("|---", 0) != 0)
            rows.push_back(Cells(line));
    }
    return rows;
}

// The command lines a first cell gives: each `...` a command line of its own.
std::vector<std::string> Commands(const std::string& cell)
{
    std::vector<std::string> commands;
    // The innermost find gives the closing backtick and the outer one the next opening backtick,
    // so backticks must come in pairs. In "`-h`, `--help`" the first pair is at 0 and 3, which
    // yields "-h", and the search resumes at 4 and finds 6.
    for (std::size_t at = cell.find('`'); at != std::string::npos; at = cell.find('`', cell.find('`', at + 1) + 1))
        commands.push_back(cell.substr(at + 1, cell.find('`', at + 1) - at - 1));
    return commands;
}

TEST(Conventions, EveryProgramDoesWhatTheReadmeTableSays)
{
    std::vector<std::vector<std::string>> rows = Table();
    // An unreadable README or a renamed heading gives no rows, which must fail here and not pass
    // with nothing checked. It also makes `rows[0]` valid.
    ASSERT_GE(rows.size(), 7u);
    const std::vector<std::string>& header = rows[0];
    const Bytes text = ReadAll(EXAMPLES_DIR "/hello.zs");
    ASSERT_FALSE(text.empty());
    int checked = 0;
    for (std::size_t r = 1; r < rows.size(); ++r) {
        // Equal widths keep `rows[r][c]` in range for every header column below.
        ASSERT_EQ(rows[r].size(), header.size()) << rows[r][0];
        for (const std::string& command : Commands(rows[r][0])) {
            for (std::size_t c = 1; c < header.size(); ++c) {
                auto bin = kBins.find(header[c]);
                if (bin == kBins.end() || rows[r][c] == "—")
                    continue;
                // "STATUS, STREAM", or "STATUS, STREAM: `FIRST LINE`".
                const std::string& cell = rows[r][c];
                std::size_t comma = cell.find(", ");
                ASSERT_NE(comma, std::string::npos) << cell;
                int status = std::stoi(cell.substr(0, comma));
                std::size_t colon = cell.find(": `", comma);
                // In "2, standard error: `x`" the comma is at 1 and the colon at 17, so 17 - 1 - 2
                // = 14 characters from index 3 give "standard error". Without a colon the stream
                // name runs to the end of the cell.
                std::string stream = cell.substr(comma + 2, colon == std::string::npos ? std::string::npos : colon - comma - 2);
                ASSERT_TRUE(stream == "standard output" || stream == "standard error") << cell;
                // Empty when the cell quotes no first line, in which case only the status and the
                // streams are checked.
                std::vector<std::string> first = Commands(cell);
                // The shell sets up the redirections; t.zs is a text zeqasm would assemble.
                TempDir dir;
                WriteAll(dir / "t.zs", text);
                // The shell parses the command's redirections, but the program's path arrives as
                // $0 and needs no quoting in the script. With exec the program replaces the shell,
                // so the status is its own.
                Outcome run = RunProgram({"/bin/sh", "-c", "exec \"$0\" " + command, bin->second}, dir.path());
                std::string what = header[c] + " " + command;
                EXPECT_EQ(run.status, status) << what << "\n" << run.out << run.err;
                bool toOut = stream == "standard output";
                const std::string& lines = toOut ? run.out : run.err;
                EXPECT_NE(lines, "") << what;
                if (!first.empty()) {
                    EXPECT_EQ(lines.substr(0, lines.find('\n')), first[0]) << what;
                }
                // The stream the cell does not name must stay silent.
                EXPECT_EQ(toOut ? run.err : run.out, "") << what;
                // No command of the table may leave a new file behind or, as the next check shows,
                // change its input.
                EXPECT_EQ(dir.List(), std::vector<std::string>{"t.zs"}) << what;
                EXPECT_EQ(ReadAll(dir / "t.zs"), text) << what;
                ++checked;
            }
        }
    }
    // A header that no longer matches a key of `kBins` is skipped silently above, and this count
    // is what notices it.
    EXPECT_GE(checked, 69);  // every cell of the table as it stands
}

// A write that the file-size limit stops, or that goes into a pipe nobody reads, fails in
// every program with its message and exit status 1, never by SIGXFSZ or SIGPIPE, whatever
// the disposition the program starts with.
TEST(Conventions, WritesStoppedByTheFileSizeLimitOrAClosedPipeEndInStatusOne)
{
    // The first two ways set a file size limit of 0 and differ in whether standard output is a
    // pipe or a regular file. The third sets no limit.
    enum Way { kFileLimit, kStdoutToFileLimit, kClosedPipe };
    // Indexed by `Way`, so the order must follow the enum.
    const char* const kWays[] = {"under ulimit -f 0", "> file under ulimit -f 0", "| (closed)"};
    const char* const tooLarge = ": cannot write standard output: File too large\n";
    const char* const broken = ": cannot write standard output: Broken pipe\n";
    const struct {
        const char* program;
        std::vector<std::string> args;
        Way way;
        std::string out, err;
        // Empty means that the run may leave no output file, not even an empty one.
        const char* leaves = "";  // the file the run writes
    } cases[] = {
        {"hoister", {"in.ZEB", "out.ZEQ"}, kFileLimit, "hoister: cannot write output\n", ""},
        {"hoister", {"in.ZEB", "/dev/null"}, kStdoutToFileLimit, "", std::string("hoister") + tooLarge},
        {"hoister", {"in.ZEB", "out.ZEQ"}, kClosedPipe, "", std::string("hoister") + broken, "out.ZEQ"},
        {"opdemo", {}, kFileLimit, "opdemo: cannot write example.ZEQ\n", ""},
        {"opdemo", {"--version"}, kStdoutToFileLimit, "", std::string("opdemo") + tooLarge},
        {"opdemo", {"--help"}, kClosedPipe, "", std::string("opdemo") + broken},
        {"echodemo", {}, kFileLimit, "echodemo: cannot write readtest.ZEQ\n", ""},
        {"echodemo", {"--version"}, kStdoutToFileLimit, "", std::string("echodemo") + tooLarge},
        {"echodemo", {"--help"}, kClosedPipe, "", std::string("echodemo") + broken},
        {"zeqdump", {"--asm", "in.ZEQ"}, kStdoutToFileLimit, "", std::string("zeqdump") + tooLarge},
        {"zeqdump", {"--version"}, kStdoutToFileLimit, "", std::string("zeqdump") + tooLarge},
        {"zeqdump", {"in.ZEQ"}, kClosedPipe, "", std::string("zeqdump") + broken},
        {"zeqdump", {"--help"}, kClosedPipe, "", std::string("zeqdump") + broken},
        {"zeqasm", {"in.zs", "out.ZEB"}, kFileLimit, "zeqasm: cannot write out.ZEB: File too large\n", ""},
        {"zeqasm", {"in.zs", "-"}, kStdoutToFileLimit, "", std::string("zeqasm") + tooLarge},
        {"zeqasm", {"in.zs", "/dev/null"}, kStdoutToFileLimit, "", std::string("zeqasm") + tooLarge},
        {"zeqasm", {"in.zs", "-"}, kClosedPipe, "", std::string("zeqasm") + broken},
        {"zeqasm", {"in.zs", "out.ZEB"}, kClosedPipe, "", std::string("zeqasm") + broken, "out.ZEB"},
    };
    const Bytes object = ReadAll(SAMPLE_ZEB);
    // Serves both as the input in.ZEQ and as the content expected of hoister's out.ZEQ.
    const Bytes image = Translate(object).file;
    const std::map<std::string, Bytes> fixtures = {
        {"in.ZEB", object}, {"in.ZEQ", image}, {"in.zs", ReadAll(EXAMPLES_DIR "/hello.zs")}};
    for (const auto& c : cases) {
        TempDir dir;
        for (const auto& [name, content] : fixtures)
            WriteAll(dir / name, content);
        RunOptions o;
        o.pipes = c.way != kClosedPipe;
        o.closedStdout = c.way == kClosedPipe;
        // The limit holds for regular files, not for pipes or devices. Messages on a piped
        // standard error still arrive, and a run that writes to /dev/null fails only at standard
        // output.
        if (c.way != kClosedPipe)
            o.fileSize = 0;
        if (c.way == kStdoutToFileLimit) {
            WriteAll(dir / "stdout", {});
            o.stdoutFile = dir / "stdout";
        }
        std::vector<std::string> argv{kBins.at(c.program)};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        Outcome run = RunProgram(argv, dir.path(), o);
        std::string what = std::string(c.program) + (c.args.empty() ? "" : " " + c.args[0]) + " " + kWays[c.way];
        // Checked apart from the status, so that a death by signal is not mistaken for an ordinary
        // failure.
        EXPECT_EQ(run.signal, 0) << what;
        EXPECT_EQ(run.status, 1) << what;
        EXPECT_EQ(run.out, c.out) << what;
        EXPECT_EQ(run.err, c.err) << what;
        std::vector<std::string> left = dir.List();
        std::vector<std::string> want = {"in.ZEB", "in.ZEQ", "in.zs"};
        if (c.way == kStdoutToFileLimit)
            want.push_back("stdout");
        if (*c.leaves)
            want.push_back(c.leaves);
        // Vectors compare position by position, so the expected names are put in sorted order to
        // match the listing.
        std::sort(want.begin(), want.end());
        EXPECT_EQ(left, want) << what;
        if (c.way == kStdoutToFileLimit) {
            // With a limit of 0 not a single byte may reach the file.
            EXPECT_EQ(ReadAll(dir / "stdout"), Bytes{}) << what;
        }
        if (std::string(c.leaves) == "out.ZEQ") {  // written whole before the pipe failed
            EXPECT_EQ(ReadAll(dir / "out.ZEQ"), image) << what;
        }
    }
}

}  // namespace

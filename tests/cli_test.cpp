// hoister as a whole program: command line, success line, and every failure leaving one
// message line, exit status 1 and no output file created or changed.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

#include "Fixtures.hpp"
#include "Messages.hpp"

namespace {

using namespace test;
using E = yavu::Error;
namespace M = test::msg;

// Runs the hoister binary as a child process on files in a temporary directory and judges its exit
// status, its output streams and the files left behind. Hoist builds the command line and hands it
// to RunProgram; ExpectFailure judges the Outcome of a run that must fail. BadInputs pairs damaged
// or oversized objects with the error they must give, and the same bytes then go through the
// program and through Translate in-process. Images the program writes are compared with what
// Translate returns for the same input, so the two paths must agree byte for byte.
const std::string kHoister = HOISTER_BIN;
const std::string kSample = SAMPLE_ZEB;

Outcome Hoist(const std::vector<std::string>& args, const std::string& cwd = ".", const RunOptions& l = {})
{
    std::vector<std::string> argv{kHoister};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProgram(argv, cwd, l);
}

// The message is expected on standard output, and as the whole of it, so a second line fails too.
// A signal of 0 tells an orderly exit from a killed process.
void ExpectFailure(const Outcome& o, const std::string& message, const std::string& what = "")
{
    EXPECT_EQ(o.signal, 0) << what;
    EXPECT_EQ(o.status, 1) << what;
    EXPECT_EQ(o.out, message + "\n") << what;
    EXPECT_EQ(o.err, "") << what;
}

TEST(Cli, UsageWhenANameIsMissingOrEmpty)
{
    TempDir dir;
    test::WriteAll(dir / "in.ZEB", test::ReadAll(kSample));
    // in.ZEB exists, so a refusal here comes from the missing or empty name and not from an
    // unreadable input.
    const std::vector<std::vector<std::string>> cases = {{}, {"in.ZEB"}, {"", "out.ZEQ"}, {"in.ZEB", ""}};
    for (const auto& args : cases) {
        ExpectFailure(Hoist(args, dir.path()), M::kUsage);
        EXPECT_EQ(dir.List(), std::vector<std::string>{"in.ZEB"});
    }
}

TEST(Cli, SuccessLineGivesTheNamesAndTheFileSize)
{
    TempDir dir;
    test::WriteAll(dir / "in.ZEB", test::ReadAll(kSample));
    Outcome o = Hoist({"in.ZEB", "out.ZEQ", "ignored"}, dir.path());
    EXPECT_EQ(o.status, 0);
    Bytes out = test::ReadAll(dir / "out.ZEQ");
    EXPECT_EQ(o.out, "hoister: in.ZEB -> out.ZEQ : ok (" + std::to_string(out.size()) + " bytes)\n");
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(out, Translate(test::ReadAll(kSample)).file);
    EXPECT_EQ(dir.List(), (std::vector<std::string>{"in.ZEB", "out.ZEQ"}));
}

TEST(Cli, LongNamesAreTakenWhole)
{
    TempDir dir;
    std::string deep = dir.path();
    for (int i = 0; i < 4; ++i) {
        // Four levels of 71 characters make 284, and /input.ZEB adds 10: with the temporary
        // directory's own path the name passes 300, while the added components stay at 70.
        deep += "/" + std::string(70, static_cast<char>('a' + i));
        std::filesystem::create_directory(deep);
    }
    std::string in = deep + "/input.ZEB", out = deep + "/output.ZEQ";
    ASSERT_GT(in.size(), 300u);
    test::WriteAll(in, test::ReadAll(kSample));
    Outcome o = Hoist({in, out});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out.find("hoister: " + in + " -> " + out + " : ok ("), 0u);
    EXPECT_TRUE(Exists(out));
}

TEST(Cli, InputFromAPipe)
{
    TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    Bytes sample = test::ReadAll(kSample);
    // Opening a FIFO for writing blocks until a reader opens it, so the writer needs its own
    // thread. The flush and the pause let the reader see half the file first, which it must not
    // take for the end.
    std::thread writer([&] {
        FILE* f = std::fopen((dir / "fifo").c_str(), "wb");
        std::size_t half = sample.size() / 2;
        std::fwrite(sample.data(), 1, half, f);
        std::fflush(f);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::fwrite(sample.data() + half, 1, sample.size() - half, f);
        std::fclose(f);
    });
    Outcome o = Hoist({"fifo", "out.ZEQ"}, dir.path());
    writer.join();
    EXPECT_EQ(o.status, 0) << o.out;
    EXPECT_EQ(test::ReadAll(dir / "out.ZEQ"), Translate(sample).file);
}

struct BadInput {
    std::string what;
    Bytes bytes;
    E error;
};

std::vector<BadInput> BadInputs()
{
    Bytes sample = test::ReadAll(kSample);
    std::vector<BadInput> cases;
    // Truncated at every length short of the whole file.
    for (std::size_t n = 0; n < sample.size(); ++n) {
        // The file is a 16-byte header, the blob, then the dependencies. Sixteen bytes are still
        // too short; from 17 on the blob is incomplete, and once it is whole the missing bytes are
        // dependencies.
        E m = n <= 16                    ? E::kTooShort
                        : n < 16 + Header(sample, 4) ? E::kSizeMismatch
                                                     : E::kDepsRange;
        cases.push_back({"truncated to " + std::to_string(n), Bytes(sample.begin(), sample.begin() + static_cast<long>(n)), m});
    }
    auto patched = [&](const char* what, std::uint32_t at, std::uint32_t v, E m) {
        Bytes b = sample;
        PutLe(b, at, 2, v);
        cases.push_back({what, b, m});
    };
    std::uint32_t desc = Header(sample, 2);
    std::uint32_t cs = Header(sample, 4);
    patched("33 dependencies", 6, 33, E::kTooManyDeps);
    patched("one dependency more than present", 6, 3, E::kDepsRange);
    patched("descriptor past the blob", 2, cs - 0x53, E::kDescRange);
    patched("descriptor far outside", 2, 0xFFFF, E::kDescRange);
    patched("blob larger than the file", 4, 0xFFFF, E::kSizeMismatch);
    // One 2-byte write sets two neighbouring bytes: 33 << 8 | 4 is 0x2104, stored as 04 21, so the
    // first byte becomes 4 and the count behind it 33.
    patched("33 var sizes", Zeb::File(desc + Zeb::kFlags.offset), 33u << 8 | 4, E::kTooManyVars);
    patched("var sizes past the blob", Zeb::File(desc + Zeb::kFlags.offset), 4u << 8 | 4, E::kVarsRange);
    patched("procedure table past the blob", Zeb::File(desc + Zeb::kProcs16.offset), cs - 1, E::kProcsRange);
    patched("procedure table far outside", Zeb::File(desc + Zeb::kProcs16.offset), 0xFFFF, E::kProcsRange);
    {
        Zeb::Module m = OneProc();
        m.procs.assign(256, 0);
        cases.push_back({"256 procedures", m.Build(), E::kTooManyProcs});
    }
    {
        // Each 3-byte instruction takes 9 bytes in the image: 7300 of them make 65700, past the
        // 65536 bytes of the largest image file.
        Zeb::Code c;
        for (int i = 0; i < 7300; ++i)
            c.Imm16(1);
        cases.push_back({"code too large", OneProc(c.bytes).Build(), E::kTooLarge});
    }
    return cases;
}

TEST(Cli, BadInputsFailCleanlyAndLeaveTheOutputAlone)
{
    TempDir dir;
    // The old content must survive the failing runs, which shows that the output is not truncated
    // before the translation has succeeded.
    test::WriteAll(dir / "out.ZEQ", {'o', 'l', 'd'});
    for (const auto& c : BadInputs()) {
        test::WriteAll(dir / "in.ZEB", c.bytes);
        ExpectFailure(Hoist({"in.ZEB", "out.ZEQ"}, dir.path()), M::Text(c.error), c.what);
        EXPECT_EQ(test::ReadAll(dir / "out.ZEQ"), (Bytes{'o', 'l', 'd'})) << c.what;
        // The same message in-process.
        EXPECT_EQ(Translate(c.bytes).error, c.error) << c.what;
    }
    ExpectFailure(Hoist({"missing.ZEB", "new.ZEQ"}, dir.path()), M::kCannotRead);
    ExpectFailure(Hoist({".", "new.ZEQ"}, dir.path()), M::kCannotRead);
    EXPECT_EQ(dir.List(), (std::vector<std::string>{"in.ZEB", "out.ZEQ"}));
}

TEST(Cli, InputLongerThan64KiBIsReadAsFarAsTheBuffer)
{
    TempDir dir;
    Bytes big = test::ReadAll(kSample);
    big.resize(100000, 0xAB);
    test::WriteAll(dir / "in.ZEB", big);
    Outcome o = Hoist({"in.ZEB", "out.ZEQ"}, dir.path());
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(test::ReadAll(dir / "out.ZEQ"), Translate(test::ReadAll(kSample)).file);
}

TEST(Cli, OutputFailures)
{
    TempDir dir;
    test::WriteAll(dir / "in.ZEB", test::ReadAll(kSample));
    ExpectFailure(Hoist({"in.ZEB", "no/such/dir/out.ZEQ"}, dir.path()), M::kCannotWrite);
    // /dev/full can be opened but fails on writing, unlike the missing directory above, which
    // fails at the open.
    ExpectFailure(Hoist({"in.ZEB", "/dev/full"}, dir.path()), M::kCannotWrite);
    ExpectFailure(Hoist({"in.ZEB", "."}, dir.path()), M::kCannotWrite);
    EXPECT_EQ(dir.List(), std::vector<std::string>{"in.ZEB"});

    // A file-size limit below the image's size, with SIGXFSZ ignored and at its default.
    test::WriteAll(dir / "out.ZEQ", {'o', 'l', 'd'});
    for (bool ignore : {true, false}) {
        RunOptions l;
        l.fileSize = 100;
        // At its default SIGXFSZ kills a process that writes past the limit; ExpectFailure demands
        // signal 0, so the program has to turn both settings into the ordinary message.
        l.ignoreXfsz = ignore;
        ExpectFailure(Hoist({"in.ZEB", "out.ZEQ"}, dir.path(), l), M::kCannotWrite);
        EXPECT_EQ(test::ReadAll(dir / "out.ZEQ"), (Bytes{'o', 'l', 'd'}));
        EXPECT_EQ(dir.List(), (std::vector<std::string>{"in.ZEB", "out.ZEQ"}));
    }

    // An unwritable directory.
    if (::geteuid() != 0) {
        ::chmod(dir.path().c_str(), 0500);
        // Root may write here whatever the mode, hence the check of the user.
        ExpectFailure(Hoist({"in.ZEB", "new.ZEQ"}, dir.path()), M::kCannotWrite);
        ::chmod(dir.path().c_str(), 0700);
    }
}

TEST(Cli, SampleIsReproducedByItsMaker)
{
    TempDir dir;
    Outcome o = RunProgram({MKSAMPLE_BIN, dir / "sample.ZEB"});
    ASSERT_EQ(o.status, 0);
    EXPECT_EQ(test::ReadAll(dir / "sample.ZEB"), test::ReadAll(kSample));
}

}  // namespace

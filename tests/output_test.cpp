// How hoister and the generators write their output file, run as whole programs in one
// table of file-system situations: who may write, what is replaced and what is written in
// place, what the file looks like afterwards, and that nothing is left behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <functional>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "FileIO.hpp"
#include "Fixtures.hpp"

namespace {

using namespace test;
namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;
const Bytes kOld = {'o', 'l', 'd'};

bool IsRoot()
{
    return ::geteuid() == 0;
}

struct stat Stat(const std::string& path)
{
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st;
}

// A program under test, copied where an ordinary user may run it.
struct Program {
    const char* name;
    std::string bin;
    std::string message;  // its line when the output cannot be written
};

const Program kPrograms[] = {
    {"hoister", HOISTER_BIN, "hoister: cannot write output"},
    {"opdemo", OPDEMO_BIN, "opdemo: cannot write example.ZEQ"},
};

// The workplace of one run: a directory anyone may enter, holding the program, the input
// and the directory d in which the output "example.ZEQ" is written.
class Place {
public:
    explicit Place(const Program& p) : program_(p)
    {
        ::chmod(top_.path().c_str(), 0755);
        fs::copy_file(p.bin, top_ / "prog");
        test::WriteAll(top_ / "in.ZEB", test::ReadAll(SAMPLE_ZEB));
        ::chmod((top_ / "in.ZEB").c_str(), 0644);
        fs::create_directory(dir());
    }

    std::string dir() const { return top_ / "d"; }
    std::string target() const { return dir() + "/example.ZEQ"; }
    std::string at(const std::string& name) const { return dir() + "/" + name; }

    Outcome Run(const RunOptions& o = {}, const std::string& out = "example.ZEQ") const
    {
        std::vector<std::string> argv{top_ / "prog"};
        if (std::string(program_.name) == "hoister")
            argv.insert(argv.end(), {"../in.ZEB", out});
        return RunProgram(argv, dir(), o);
    }

    // What a successful run writes.
    Bytes Image() const
    {
        TempDir clean;
        ::chmod(clean.path().c_str(), 0755);
        std::vector<std::string> argv{top_ / "prog"};
        if (std::string(program_.name) == "hoister")
            argv.insert(argv.end(), {top_ / "in.ZEB", "example.ZEQ"});
        EXPECT_EQ(RunProgram(argv, clean.path()).status, 0);
        return test::ReadAll(clean / "example.ZEQ");
    }

private:
    const Program& program_;
    TempDir top_;
};

struct Situation {
    const char* what;
    bool needsRoot;       // sets up files of other users, or runs as one
    bool asNobody;        // the program runs as an ordinary user
    std::function<void(const Place&)> prepare;
    bool written;         // else the run fails with the program's message, nothing changed
    mode_t mode;          // of the target afterwards
    uid_t owner;
    nlink_t links;
    std::vector<std::string> names;  // in d afterwards: nothing else may be left there
};

void Own(const std::string& path, uid_t uid, mode_t mode)
{
    ASSERT_EQ(::chown(path.c_str(), uid, uid), 0);
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
}

void OldFile(const Place& p, uid_t uid, mode_t mode)
{
    test::WriteAll(p.target(), kOld);
    Own(p.target(), uid, mode);
}

const std::vector<std::string> kJustTarget = {"example.ZEQ"};

const Situation kSituations[] = {
    {"NoFileYet", false, false, [](const Place&) {}, true, 0644, ::geteuid(), 1, kJustTarget},
    {"OwnFileIsReplacedKeepingItsMode", false, false, [](const Place& p) { OldFile(p, ::geteuid(), 0640); }, true,
     0640, ::geteuid(), 1, kJustTarget},
    {"ReadOnlyFileIsRefused", true, true,
     [](const Place& p) { Own(p.dir(), kNobody, 0755); OldFile(p, kNobody, 0444); }, false, 0444, kNobody, 1,
     kJustTarget},
    {"RootsFileInAWorldWritableDirectoryIsRefused", true, true,
     [](const Place& p) { Own(p.dir(), 0, 01777); OldFile(p, 0, 0644); }, false, 0644, 0, 1, kJustTarget},
    {"AnotherUsersSetuidFileKeepsItsOwner", true, false, [](const Place& p) { OldFile(p, kNobody, 04755); }, true,
     04755, kNobody, 1, kJustTarget},
    {"SecondHardLinkIsWrittenThrough", false, false,
     [](const Place& p) {
         test::WriteAll(p.target(), kOld);
         ::chmod(p.target().c_str(), 0600);
         ASSERT_EQ(::link(p.target().c_str(), p.at("other").c_str()), 0);
     },
     true, 0600, ::geteuid(), 2, {"example.ZEQ", "other"}},
    {"OwnFileInAReadOnlyDirectoryIsWrittenInPlace", true, true,
     [](const Place& p) { OldFile(p, kNobody, 0644); Own(p.dir(), kNobody, 0555); }, true, 0644, kNobody, 1,
     kJustTarget},
    {"AnotherUsersWritableFileInAStickyDirectory", true, true,
     [](const Place& p) { Own(p.dir(), 0, 01777); OldFile(p, 0, 0666); }, true, 0666, 0, 1, kJustTarget},
    {"SymbolicLinkStaysALink", false, false,
     [](const Place& p) {
         test::WriteAll(p.at("real"), kOld);
         ::chmod(p.at("real").c_str(), 0600);
         ASSERT_EQ(::symlink("real", p.target().c_str()), 0);
     },
     true, 0600, ::geteuid(), 1, {"example.ZEQ", "real"}},
    {"DanglingSymbolicLinkCreatesItsFile", false, false,
     [](const Place& p) { ASSERT_EQ(::symlink("real", p.target().c_str()), 0); }, true, 0644, ::geteuid(), 1,
     {"example.ZEQ", "real"}},
    {"DirectoryInTheWayIsRefused", false, false, [](const Place& p) { fs::create_directory(p.target()); }, false,
     0, ::geteuid(), 0, kJustTarget},
};

void PrintTo(const Situation& s, std::ostream* os)
{
    *os << s.what;
}

void PrintTo(const Program& p, std::ostream* os)
{
    *os << p.name;
}

class Output : public testing::TestWithParam<std::tuple<Situation, Program>> {};

TEST_P(Output, BehavesAsTheFileSystemAllows)
{
    const auto& [s, program] = GetParam();
    if (s.needsRoot && !IsRoot())
        GTEST_SKIP() << "needs root, to set up other users' files and to run as user 65534";
    mode_t umask = ::umask(022);
    Place place(program);
    Bytes image = place.Image();
    s.prepare(place);
    Bytes other = test::ReadAll(place.at("other"));
    RunOptions o;
    o.asNobody = s.asNobody;
    Outcome r = place.Run(o);
    ::umask(umask);

    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.err, "");
    if (s.written) {
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(test::ReadAll(place.target()), image);
    } else {
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, program.message + "\n");
    }
    struct stat st = Stat(place.target());
    if (S_ISREG(st.st_mode)) {
        if (!s.written) {
            EXPECT_EQ(test::ReadAll(place.target()), kOld);
        }
        EXPECT_EQ(st.st_mode & 07777, s.mode);
        EXPECT_EQ(st.st_uid, s.owner);
        EXPECT_EQ(st.st_nlink, s.links);
    }
    if (!other.empty()) {  // a second hard link shows what the target holds
        EXPECT_EQ(test::ReadAll(place.at("other")), test::ReadAll(place.target()));
    }
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(place.dir()))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, s.names);
}

INSTANTIATE_TEST_SUITE_P(Table, Output, testing::Combine(testing::ValuesIn(kSituations), testing::ValuesIn(kPrograms)),
                         [](const auto& row) {
                             return std::string(std::get<0>(row.param).what) + "_" + std::get<1>(row.param).name;
                         });

// The rows that only hoister can show: names it is given, descriptors, limits.
class HoisterOutput : public testing::Test {
protected:
    Place place{kPrograms[0]};
    Bytes image = place.Image();
};

TEST_F(HoisterOutput, StandardOutputAsAPipeGetsTheImageThenTheSuccessLine)
{
    Outcome r = RunProgram({"/bin/sh", "-c", "\"$0\" ../in.ZEB /dev/stdout | cat", place.dir() + "/../prog"}, place.dir());
    EXPECT_EQ(r.status, 0);
    std::string line = "hoister: ../in.ZEB -> /dev/stdout : ok (" + std::to_string(image.size()) + " bytes)\n";
    EXPECT_EQ(r.out, std::string(image.begin(), image.end()) + line);
}

TEST_F(HoisterOutput, ControlBytesInANameCannotForgeASecondLine)
{
    std::string name = "a\nhoister: cannot write output\x1b[A";
    Outcome r = place.Run({}, name);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "hoister: ../in.ZEB -> a\\nhoister: cannot write output\\x1b[A : ok (" +
                         std::to_string(image.size()) + " bytes)\n");
    EXPECT_EQ(test::ReadAll(place.at(name)), image);
}

TEST_F(HoisterOutput, DescriptorLinkToADeletedFileWritesThatFile)
{
    int fd = ::open(place.at("v.ZEQ").c_str(), O_RDWR | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "old", 3), 3);
    ::unlink(place.at("v.ZEQ").c_str());
    RunOptions o;
    o.fd5 = fd;
    Outcome r = place.Run(o, "/dev/fd/5");
    EXPECT_EQ(r.status, 0) << r.out;
    Bytes back(image.size() + 1);
    EXPECT_EQ(::pread(fd, back.data(), back.size(), 0), static_cast<ssize_t>(image.size()));
    back.resize(image.size());
    EXPECT_EQ(back, image);
    ::close(fd);
    EXPECT_TRUE(fs::is_empty(place.dir()));
}

TEST_F(HoisterOutput, NamesAsLongAsTheSystemTakes)
{
    std::string longest(255 - 4, 'n');
    longest += ".ZEQ";
    for (int pass = 0; pass < 2; ++pass) {  // created, then replaced
        EXPECT_EQ(place.Run({}, longest).status, 0);
        EXPECT_EQ(test::ReadAll(place.at(longest)), image);
    }

    std::string deep = place.dir();
    while (deep.size() + 1 + 200 + 1 + 20 < PATH_MAX - 1) {
        deep += "/" + std::string(200, 'd');
        ASSERT_TRUE(fs::create_directory(deep));
    }
    std::string path = deep + "/" + std::string(PATH_MAX - 1 - deep.size() - 1, 'f');
    ASSERT_EQ(path.size(), static_cast<std::size_t>(PATH_MAX - 1));
    for (int pass = 0; pass < 2; ++pass) {
        EXPECT_EQ(place.Run({}, path).status, 0);
        EXPECT_EQ(test::ReadAll(path), image);
    }
    EXPECT_EQ(fs::directory_iterator(deep)->path().string(), path);
    EXPECT_EQ(place.Run({}, path + "x").out, "hoister: cannot write output\n");
}

TEST_F(HoisterOutput, FileSizeLimitOfZeroEndsInExitStatusOne)
{
    RunOptions o;
    o.fileSize = 0;
    Outcome r = place.Run(o);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");  // standard output is a file that may not grow either
    EXPECT_TRUE(fs::is_empty(place.dir()));
}

TEST_F(HoisterOutput, TooSmallAnAddressSpaceGivesTheMessageNeverASignal)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer needs a large address space";
#endif
    int stopped = ProbeAddressSpace(
        [&](long limit) {
            RunOptions o;
            o.addressSpace = limit;
            return place.Run(o);
        },
        "hoister: out of memory");
    EXPECT_GT(stopped, 0);
    EXPECT_EQ(test::ReadAll(place.target()), image);  // from the run that succeeded
}

// A file system mounted for the test, too full for a second copy of the image.
TEST_F(HoisterOutput, FullFileSystemKeepsTheOldImage)
{
    std::string mnt = place.at("mnt");
    fs::create_directory(mnt);
    if (!IsRoot() || ::mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "needs root and a tmpfs mount";
    Zeb::Code c;
    for (int i = 0; i < 8000; ++i)
        c.Op(0);
    test::WriteAll(place.at("in.ZEB"), OneProc(c.bytes).Build());
    std::string out = mnt + "/example.ZEQ";
    Outcome first = RunProgram({place.dir() + "/../prog", "in.ZEB", out}, place.dir());
    Bytes big = test::ReadAll(out);
    ASSERT_EQ(first.status, 0);
    ASSERT_GT(big.size(), 8000u);
    test::WriteAll(mnt + "/filler", Bytes(64 * 1024 - 2 * 4096 - big.size(), 1));  // less room than the image
    Outcome second = RunProgram({place.dir() + "/../prog", "in.ZEB", out}, place.dir());
    EXPECT_EQ(second.out, "hoister: cannot write output\n");
    EXPECT_EQ(test::ReadAll(out), big);
    EXPECT_EQ(std::distance(fs::directory_iterator(mnt), fs::directory_iterator()), 2);
    ::umount(mnt.c_str());
}

// Signals that arrive while a temporary file has a name take effect only once the name is
// gone; the replacement is then complete.
TEST(FileIOSignals, HeldBackWhileATemporaryFileHasAName)
{
    TempDir dir;
    test::WriteAll(dir / "out", kOld);
    pid_t pid = ::fork();
    if (pid == 0) {
        FileIO::onNamedTemp = [] {
            ::kill(::getpid(), SIGINT);
            ::kill(::getpid(), SIGTERM);
        };
        const std::uint8_t data[] = {1, 2, 3, 4};
        FileIO::WriteFile((dir / "out").c_str(), data, sizeof data);
        ::_exit(0);  // not reached: a held signal ends the process
    }
    int st = 0;
    ::waitpid(pid, &st, 0);
    ASSERT_TRUE(WIFSIGNALED(st));
    EXPECT_TRUE(WTERMSIG(st) == SIGINT || WTERMSIG(st) == SIGTERM);
    EXPECT_EQ(test::ReadAll(dir / "out"), (Bytes{1, 2, 3, 4}));
    EXPECT_EQ(dir.List(), std::vector<std::string>{"out"});
}

}  // namespace

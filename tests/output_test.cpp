// How hoister and the generators write their output file, run as whole programs in one
// table of file-system situations: who may write, what is replaced and what is written in
// place, what the file looks like afterwards, and that nothing is left behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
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

// The process's umask for the scope.
class Umask {
public:
    explicit Umask(mode_t mask) : old_(::umask(mask)) {}
    ~Umask() { ::umask(old_); }
    Umask(const Umask&) = delete;
    Umask& operator=(const Umask&) = delete;

private:
    mode_t old_;
};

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
    ~Place() { SetFlags(dir(), 0, FS_APPEND_FL); }  // so that d can be removed
    Place(const Place&) = delete;
    Place& operator=(const Place&) = delete;

    std::string dir() const { return top_ / "d"; }
    std::string target() const { return dir() + "/example.ZEQ"; }
    std::string at(const std::string& name) const { return dir() + "/" + name; }

    // With bound, the target is bind-mounted onto itself for the run, as containers mount
    // single files, in a mount namespace of the run's own.
    Outcome Run(const RunOptions& o = {}, const std::string& out = "example.ZEQ", bool bound = false) const
    {
        std::vector<std::string> argv{top_ / "prog"};
        if (std::string(program_.name) == "hoister")
            argv.insert(argv.end(), {"../in.ZEB", out});
        if (bound)
            argv.insert(argv.begin(), {"/usr/bin/unshare", "--mount", "--propagation", "private", "/bin/sh", "-c",
                                       "mount --bind example.ZEQ example.ZEQ && exec \"$@\"", "sh"});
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

    static void SetFlags(const std::string& path, int set, int clear)
    {
        int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
        int flags = 0;
        if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
            flags = (flags & ~clear) | set;
            ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
        }
        if (fd >= 0)
            ::close(fd);
    }

private:
    const Program& program_;
    TempDir top_;
};

// How the target came out: made anew where there was none, replaced by a new file,
// written in place (the same file), or refused (the same file, unchanged, and the
// program's message).
enum class Way { kCreated, kReplaced, kInPlace, kRefused };

struct Situation {
    const char* what;
    bool needsRoot;       // sets up files of other users, or runs as one
    bool asNobody;        // the program runs as an ordinary user
    std::function<void(const Place&)> prepare;  // may skip the row, saying why
    Way way;
    mode_t mode;          // of the target afterwards
    uid_t owner;
    nlink_t links;
    std::vector<std::string> names;  // in d afterwards: nothing else may be left there
    bool bound = false;   // the target is a bind mount of itself during the run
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

// Runs a command that sets a row up; the row is skipped, saying why, when the tool is
// missing or the system refuses it (a file system without ACLs, no right to mount).
void Setup(const std::string& command)
{
    Outcome r = RunProgram({"/bin/sh", "-c", command});
    if (r.status != 0)
        GTEST_SKIP() << "`" << command << "` failed (status " << r.status << "): " << r.err;
}

// What a file carries beside its bytes, mode and owner: its inode flags and its extended
// attributes, the access ACL among them, apart from the security module's labels.
std::vector<std::string> Carried(const std::string& path)
{
    std::vector<std::string> carried;
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
    int flags = 0;
    if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0)
        carried.push_back("flags " + std::to_string(flags));
    if (fd >= 0)
        ::close(fd);
    std::vector<char> names(65536), value(65536);
    ssize_t n = ::listxattr(path.c_str(), names.data(), names.size());
    for (const char* a = names.data(); n > 0 && a < names.data() + n; a += std::strlen(a) + 1) {
        ssize_t v = ::getxattr(path.c_str(), a, value.data(), value.size());
        if (std::strncmp(a, "security.", 9) != 0)
            carried.push_back(a + (" = " + std::string(value.data(), static_cast<std::size_t>(std::max<ssize_t>(v, 0)))));
    }
    std::sort(carried.begin(), carried.end());
    return carried;
}

const std::vector<std::string> kJustTarget = {"example.ZEQ"};
const uid_t kMe = ::geteuid();
constexpr uid_t kOther = 1;  // a third user, neither the caller nor the directory's owner

// The target is a symbolic link to "real" that linkOwner left in d, a directory of dirOwner
// with mode dirMode; with file, real is a file anyone may write, of user 65534.
void Planted(const Place& p, uid_t dirOwner, mode_t dirMode, uid_t linkOwner, bool file)
{
    Own(p.dir(), dirOwner, dirMode);
    if (file) {
        test::WriteAll(p.at("real"), kOld);
        Own(p.at("real"), kNobody, 0666);
    }
    ASSERT_EQ(::symlink("real", p.target().c_str()), 0);
    ASSERT_EQ(::lchown(p.target().c_str(), linkOwner, linkOwner), 0);
}

const std::vector<std::string> kLinkAndReal = {"example.ZEQ", "real"};

const Situation kSituations[] = {
    {"NoFileYet", false, false, [](const Place&) {}, Way::kCreated, 0644, kMe, 1, kJustTarget},
    {"OwnFileIsReplacedKeepingItsMode", false, false, [](const Place& p) { OldFile(p, kMe, 0640); }, Way::kReplaced,
     0640, kMe, 1, kJustTarget},
    {"OwnMode0666SurvivesTheUmask", false, false, [](const Place& p) { OldFile(p, kMe, 0666); },
     Way::kReplaced, 0666, kMe, 1, kJustTarget},
    {"OwnFileKeepsItsAccessAcl", false, false,
     [](const Place& p) { OldFile(p, kMe, 0640); Setup("setfacl -m u:nobody:rw " + p.target()); }, Way::kReplaced,
     0660, kMe, 1, kJustTarget},
    {"OwnFileUnderADefaultAclGetsNone", false, false,
     [](const Place& p) { OldFile(p, kMe, 0640); Setup("setfacl -d -m u:nobody:r " + p.dir()); }, Way::kReplaced,
     0640, kMe, 1, kJustTarget},
    {"OwnFileKeepsItsUserAttributes", false, false,
     [](const Place& p) { OldFile(p, kMe, 0644); Setup("setfattr -n user.note -v 'a b' " + p.target()); },
     Way::kReplaced, 0644, kMe, 1, kJustTarget},
    {"OwnFileKeepsItsTrustedAttributes", true, false,
     [](const Place& p) { OldFile(p, kMe, 0644); Setup("setfattr -n trusted.note -v x " + p.target()); },
     Way::kReplaced, 0644, kMe, 1, kJustTarget},
    {"OwnFileKeepsItsInodeFlags", false, false,
     [](const Place& p) { OldFile(p, kMe, 0644); Setup("chattr +dAS " + p.target()); }, Way::kReplaced, 0644, kMe, 1,
     kJustTarget},
    {"OwnFileInAFlaggedDirectoryGetsNoFlags", false, false,
     [](const Place& p) { OldFile(p, kMe, 0644); Setup("chattr +dA " + p.dir()); }, Way::kReplaced, 0644, kMe, 1,
     kJustTarget},
    {"OwnSetIdFileKeepsItsModeAsUser", true, true,
     [](const Place& p) { Own(p.dir(), kNobody, 0755); OldFile(p, kNobody, 06755); }, Way::kReplaced, 06755, kNobody,
     1, kJustTarget},
    // The caller is not in the file's group: the system would not give the set-group-ID
    // bit back, in place or on a replacement that takes the group from its directory.
    {"SetgidFileOfAnotherGroupIsRefused", true, true,
     [](const Place& p) {
         Own(p.dir(), kNobody, 0755);
         OldFile(p, kNobody, 02755);
         ASSERT_EQ(::chown(p.target().c_str(), kNobody, 0), 0);
         ASSERT_EQ(::chmod(p.target().c_str(), 02755), 0);
     },
     Way::kRefused, 02755, kNobody, 1, kJustTarget},
    {"SetgidFileInASetgidDirectoryOfAnotherGroupIsRefused", true, true,
     [](const Place& p) {
         ASSERT_EQ(::chown(p.dir().c_str(), kNobody, 0), 0);
         ASSERT_EQ(::chmod(p.dir().c_str(), 02755), 0);
         OldFile(p, kNobody, 02755);
         ASSERT_EQ(::chown(p.target().c_str(), kNobody, 0), 0);
         ASSERT_EQ(::chmod(p.target().c_str(), 02755), 0);
     },
     Way::kRefused, 02755, kNobody, 1, kJustTarget},
    {"UnreadableAttributesMeanInPlace", true, true,
     [](const Place& p) {
         Own(p.dir(), kNobody, 0755);
         OldFile(p, kNobody, 0200);
         Setup("setfattr -n user.note -v x " + p.target());
     },
     Way::kInPlace, 0200, kNobody, 1, kJustTarget},
    {"AppendOnlyDirectoryMeansInPlace", true, false,
     [](const Place& p) { OldFile(p, kMe, 0644); Setup("chattr +a " + p.dir()); }, Way::kInPlace, 0644, kMe, 1,
     kJustTarget},
    {"BindMountedFileIsWrittenInPlace", true, false,
     [](const Place& p) {
         OldFile(p, kMe, 0644);
         Setup("cd " + p.dir() + " && /usr/bin/unshare --mount --propagation private /bin/sh -c "
                                 "'mount --bind example.ZEQ example.ZEQ'");
     },
     Way::kInPlace, 0644, kMe, 1, kJustTarget, true},
    {"ReadOnlyFileIsRefused", true, true,
     [](const Place& p) { Own(p.dir(), kNobody, 0755); OldFile(p, kNobody, 0444); }, Way::kRefused, 0444, kNobody, 1,
     kJustTarget},
    {"RootsFileInAWorldWritableDirRefused", true, true,
     [](const Place& p) { Own(p.dir(), 0, 01777); OldFile(p, 0, 0644); }, Way::kRefused, 0644, 0, 1, kJustTarget},
    {"AnotherUsersSetuidFileKeepsItsOwner", true, false, [](const Place& p) { OldFile(p, kNobody, 04755); },
     Way::kInPlace, 04755, kNobody, 1, kJustTarget},
    {"SecondHardLinkIsWrittenThrough", false, false,
     [](const Place& p) {
         test::WriteAll(p.target(), kOld);
         ::chmod(p.target().c_str(), 0600);
         ASSERT_EQ(::link(p.target().c_str(), p.at("other").c_str()), 0);
     },
     Way::kInPlace, 0600, kMe, 2, {"example.ZEQ", "other"}},
    {"LongerFileWrittenInPlaceLosesItsTail", false, false,
     [](const Place& p) {
         test::WriteAll(p.target(), Bytes(70000, 'x'));
         ::chmod(p.target().c_str(), 0644);
         ASSERT_EQ(::link(p.target().c_str(), p.at("other").c_str()), 0);
     },
     Way::kInPlace, 0644, kMe, 2, {"example.ZEQ", "other"}},
    {"ReadOnlyDirectoryMeansInPlace", true, true,
     [](const Place& p) { OldFile(p, kNobody, 0644); Own(p.dir(), kNobody, 0555); }, Way::kInPlace, 0644, kNobody, 1,
     kJustTarget},
    {"SetIdFileInReadOnlyDirKeepsItsMode", true, true,
     [](const Place& p) { OldFile(p, kNobody, 06755); Own(p.dir(), kNobody, 0555); }, Way::kInPlace, 06755, kNobody,
     1, kJustTarget},
    {"OthersWritableFileInStickyDirectory", true, true,
     [](const Place& p) { Own(p.dir(), 0, 01777); OldFile(p, 0, 0666); }, Way::kInPlace, 0666, 0, 1, kJustTarget},
    {"SymbolicLinkStaysALink", false, false,
     [](const Place& p) {
         test::WriteAll(p.at("real"), kOld);
         ::chmod(p.at("real").c_str(), 0600);
         ASSERT_EQ(::symlink("real", p.target().c_str()), 0);
     },
     Way::kInPlace, 0600, kMe, 1, {"example.ZEQ", "real"}},
    {"DanglingSymbolicLinkCreatesItsFile", false, false,
     [](const Place& p) { ASSERT_EQ(::symlink("real", p.target().c_str()), 0); }, Way::kCreated, 0644, kMe, 1,
     {"example.ZEQ", "real"}},
    // A link that another user left in a sticky directory anyone may write is followed
    // only when that user owns the directory, whether it leads to a file or to nothing.
    // The links of a chain are followed one at a time, never by the system, so the rows
    // come out the same whatever fs.protected_symlinks says.
    {"OthersLinkToAFileInStickyDirectoryIsRefused", true, false,
     [](const Place& p) { Planted(p, kOther, 01777, kNobody, true); }, Way::kRefused, 0666, kNobody, 1, kLinkAndReal},
    {"OthersDanglingLinkInStickyDirectoryIsRefused", true, false,
     [](const Place& p) { Planted(p, 0, 01777, kNobody, false); }, Way::kRefused, 0, kMe, 0, kJustTarget},
    {"OthersLinkInStickyDirectoryIsRefusedToAnOrdinaryUser", true, true,
     [](const Place& p) { Planted(p, 0, 01777, kOther, true); }, Way::kRefused, 0666, kNobody, 1, kLinkAndReal},
    {"LinkToAFileOfTheStickyDirectorysOwnerIsFollowed", true, false,
     [](const Place& p) { Planted(p, kNobody, 01777, kNobody, true); }, Way::kInPlace, 0666, kNobody, 1, kLinkAndReal},
    {"DanglingLinkOfTheStickyDirectorysOwnerIsFollowed", true, false,
     [](const Place& p) { Planted(p, kNobody, 01777, kNobody, false); }, Way::kCreated, 0644, kMe, 1, kLinkAndReal},
    {"OwnLinkToAFileInStickyDirectoryIsFollowed", true, true,
     [](const Place& p) { Planted(p, kOther, 01777, kNobody, true); }, Way::kInPlace, 0666, kNobody, 1, kLinkAndReal},
    {"OwnDanglingLinkInStickyDirectoryIsFollowed", true, true,
     [](const Place& p) { Planted(p, kOther, 01777, kNobody, false); }, Way::kCreated, 0644, kNobody, 1, kLinkAndReal},
    {"OthersLinkInAWorldWritableDirectoryNotStickyIsFollowed", true, false,
     [](const Place& p) { Planted(p, kOther, 0777, kNobody, true); }, Way::kInPlace, 0666, kNobody, 1, kLinkAndReal},
    {"OthersDanglingLinkInAWorldWritableDirectoryNotStickyIsFollowed", true, false,
     [](const Place& p) { Planted(p, kOther, 0777, kNobody, false); }, Way::kCreated, 0644, kMe, 1, kLinkAndReal},
    {"OthersLinkInAStickyDirectoryOnlyItsGroupWritesIsFollowed", true, false,
     [](const Place& p) { Planted(p, kOther, 01775, kNobody, true); }, Way::kInPlace, 0666, kNobody, 1, kLinkAndReal},
    {"OthersLinkFurtherAlongTheChainIsRefused", true, false,
     [](const Place& p) {
         test::WriteAll(p.at("real"), kOld);
         Own(p.at("real"), kNobody, 0666);
         fs::create_directory(p.at("sub"));
         Own(p.at("sub"), kOther, 01777);
         ASSERT_EQ(::symlink("sub/next", p.target().c_str()), 0);
         ASSERT_EQ(::symlink("../real", p.at("sub/next").c_str()), 0);
         ASSERT_EQ(::lchown(p.at("sub/next").c_str(), kNobody, kNobody), 0);
     },
     Way::kRefused, 0666, kNobody, 1, {"example.ZEQ", "real", "sub"}},
    {"ChainOfDanglingLinksCreatesTheLastOnesFile", false, false,
     [](const Place& p) {
         fs::create_directory(p.at("sub"));
         ASSERT_EQ(::symlink("sub/next", p.target().c_str()), 0);
         ASSERT_EQ(::symlink("../real", p.at("sub/next").c_str()), 0);  // counts from sub
     },
     Way::kCreated, 0644, kMe, 1, {"example.ZEQ", "real", "sub"}},
    {"DirectoryInTheWayIsRefused", false, false, [](const Place& p) { fs::create_directory(p.target()); },
     Way::kRefused, 0, kMe, 0, kJustTarget},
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

TEST_P(Output, Row)
{
    const auto& [s, program] = GetParam();
    if (s.needsRoot && !IsRoot())
        GTEST_SKIP() << "needs root, to set up other users' files, to run as user 65534, to mount or to set flags";
    Umask umask(022);
    Place place(program);
    Bytes image = place.Image();
    s.prepare(place);
    if (IsSkipped() || HasFatalFailure())
        return;
    struct stat old {};
    bool existed = ::stat(place.target().c_str(), &old) == 0 && S_ISREG(old.st_mode);
    Bytes before = existed ? test::ReadAll(place.target()) : Bytes{};
    std::vector<std::string> carried = existed ? Carried(place.target()) : std::vector<std::string>{};
    Bytes other = test::ReadAll(place.at("other"));
    RunOptions o;
    o.asNobody = s.asNobody;
    Outcome r = place.Run(o, "example.ZEQ", s.bound);

    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.err, "");
    if (s.way != Way::kRefused) {
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(test::ReadAll(place.target()), image);
    } else {
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, program.message + "\n");
    }
    // A refused link to nothing still leads nowhere.
    struct stat st {};
    if (existed || s.way != Way::kRefused)
        st = Stat(place.target());
    if (S_ISREG(st.st_mode)) {
        if (s.way == Way::kRefused) {
            EXPECT_EQ(test::ReadAll(place.target()), before);
        }
        if (s.way != Way::kCreated) {
            EXPECT_EQ(st.st_ino == old.st_ino, s.way != Way::kReplaced) << "the same file afterwards";
            EXPECT_EQ(Carried(place.target()), carried);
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

// Each program's rows apart, named after the program: hoister/Output.Row/NoFileYet.
std::string RowName(const testing::TestParamInfo<std::tuple<Situation, Program>>& row)
{
    return std::get<0>(row.param).what;
}
INSTANTIATE_TEST_SUITE_P(hoister, Output, testing::Combine(testing::ValuesIn(kSituations), testing::Values(kPrograms[0])),
                         RowName);
INSTANTIATE_TEST_SUITE_P(opdemo, Output, testing::Combine(testing::ValuesIn(kSituations), testing::Values(kPrograms[1])),
                         RowName);

// The rows that only hoister can show: names it is given, descriptors, limits.
class HoisterOutput : public testing::Test {
protected:
    Place place{kPrograms[0]};
    Bytes image = place.Image();
};

// The output named as standard output itself, a file or a pipe: the image and the report
// line would share it. The run is refused before anything is written, so all that arrives
// there is the message.
TEST(OutputIsStandardOutput, IsRefusedBeforeAnythingIsWritten)
{
    struct {
        const Program& program;
        const char* shell;  // $0 is the program; prints its exit status, then what arrived
    } cases[] = {
        {kPrograms[0], "\"$0\" ../in.ZEB /dev/stdout > f; echo $?; cat f"},
        {kPrograms[0], "\"$0\" ../in.ZEB f >> f; echo $?; cat f"},
        {kPrograms[0], "{ \"$0\" ../in.ZEB /dev/stdout; echo $? > ../status; } | cat > f; cat ../status f"},
        {kPrograms[1], "\"$0\" > example.ZEQ; echo $?; cat example.ZEQ"},
    };
    for (const auto& c : cases) {
        Place place(c.program);
        Outcome r = RunProgram({"/bin/sh", "-c", c.shell, place.dir() + "/../prog"}, place.dir());
        EXPECT_EQ(r.out, "1\n" + c.program.message + "\n") << c.shell;
    }
}

TEST_F(HoisterOutput, ClosedStdinAndStdoutStillWriteTheFile)
{
    // The output may then open as descriptor 1: it is not standard output for that. The
    // success line has nowhere to go, which fails the run after the file is written.
    test::WriteAll(place.target(), kOld);
    Outcome r = RunProgram({"/bin/sh", "-c", "\"$0\" ../in.ZEB example.ZEQ <&- >&-; echo $? >&2", place.dir() + "/../prog"},
                           place.dir());
    EXPECT_EQ(r.err, "hoister: cannot write standard output: Bad file descriptor\n1\n");
    EXPECT_EQ(test::ReadAll(place.target()), image);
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

// A symbolic link to nothing: its file appears whole or not at all, never half-written.
TEST_F(HoisterOutput, DanglingLinkTargetIsCreatedWholeOrNotAtAll)
{
    ASSERT_EQ(::symlink("real.ZEQ", place.target().c_str()), 0);
    RunOptions o;
    o.fileSize = 100;
    o.ignoreXfsz = true;
    Outcome r = place.Run(o);
    EXPECT_EQ(r.out, "hoister: cannot write output\n");
    EXPECT_EQ(test::ReadAll(place.target()), Bytes{});
    EXPECT_FALSE(Exists(place.at("real.ZEQ")));
    EXPECT_EQ(std::distance(fs::directory_iterator(place.dir()), fs::directory_iterator()), 1);
    // While the file is written, the link still leads nowhere.
    static std::string seen;
    static std::string link;
    link = place.target();
    FileIO::beforeName = [] { seen = Exists(link) ? "visible" : "not yet"; };
    const std::uint8_t data[] = {1, 2, 3};
    EXPECT_TRUE(FileIO::WriteFile(place.target().c_str(), data, sizeof data));
    FileIO::beforeName = nullptr;
    EXPECT_EQ(seen, "not yet");
    EXPECT_EQ(test::ReadAll(place.at("real.ZEQ")), (Bytes{1, 2, 3}));
    EXPECT_TRUE(fs::is_symlink(place.target()));
}

// A link that may not be followed fails the write as "Permission denied", whether it leads
// to a file or to nothing.
TEST(PlantedLink, IsRefusedAsPermissionDenied)
{
    if (!IsRoot())
        GTEST_SKIP() << "needs root, to leave a link of another user";
    for (bool file : {true, false}) {
        Place place(kPrograms[0]);
        Planted(place, 0, 01777, kNobody, file);
        const std::uint8_t data[] = {1};
        errno = 0;
        EXPECT_FALSE(FileIO::WriteFile(place.target().c_str(), data, sizeof data)) << file;
        EXPECT_EQ(errno, EACCES) << file;
        EXPECT_EQ(test::ReadAll(place.at("real")), file ? kOld : Bytes{});
    }
}

// A chain of links is followed as far as the system follows one, 40 links, to a file or to
// nothing; one link more is ELOOP, and nothing is written or made.
TEST(LinkChain, IsFollowedAsFarAsTheSystemFollowsOne)
{
    for (int links : {1, 39, 40, 41}) {
        for (bool file : {true, false}) {
            TempDir dir;
            if (file)
                test::WriteAll(dir / "real", kOld);
            std::string prev = "real";
            for (int k = 1; k <= links; ++k) {
                std::string name = "l" + std::to_string(k);
                ASSERT_EQ(::symlink(prev.c_str(), (dir / name).c_str()), 0);
                prev = name;
            }
            const bool followed = links <= 40;
            int fd = ::open((dir / prev).c_str(), O_WRONLY | (file ? 0 : O_CREAT), 0644);
            EXPECT_EQ(fd >= 0, followed) << links << " links: the system's own limit differs";
            if (fd >= 0) {
                ::close(fd);
                if (!file)
                    ::unlink((dir / "real").c_str());
            }
            const std::uint8_t data[] = {1, 2, 3};
            errno = 0;
            EXPECT_EQ(FileIO::WriteFile((dir / prev).c_str(), data, sizeof data), followed) << links << " " << file;
            if (!followed) {
                EXPECT_EQ(errno, ELOOP) << links << " " << file;
            }
            const Bytes want = followed ? Bytes{1, 2, 3} : file ? kOld : Bytes{};
            EXPECT_EQ(test::ReadAll(dir / "real"), want) << links << " " << file;
        }
    }
}

// A replacement keeps the project ID and the extent-size hint, on a file system that has
// them (XFS, mounted for the test).
TEST_F(HoisterOutput, ReplacementKeepsProjectAndExtentSize)
{
    std::string img = place.at("xfs.img"), mnt = place.at("mnt");
    fs::create_directory(mnt);
    if (!IsRoot())
        GTEST_SKIP() << "needs root, to mount a file system";
    ::Setup("truncate -s 320M " + img + " && mkfs.xfs -q " + img + " && mount -o loop " + img + " " + mnt);
    if (IsSkipped())
        return;
    std::string out = mnt + "/example.ZEQ";
    test::WriteAll(out, kOld);
    int fd = ::open(out.c_str(), O_RDONLY);
    struct fsxattr fa {};
    ASSERT_EQ(::ioctl(fd, FS_IOC_FSGETXATTR, &fa), 0);
    ::close(fd);
    fa.fsx_projid = 7;
    fa.fsx_extsize = 1 << 20;
    fa.fsx_xflags |= FS_XFLAG_EXTSIZE;
    ::truncate(out.c_str(), 0);  // the hint is set only on a file without data
    fd = ::open(out.c_str(), O_RDONLY);
    bool set = ::ioctl(fd, FS_IOC_FSSETXATTR, &fa) == 0;
    ::close(fd);
    test::WriteAll(out, kOld);
    struct stat old = Stat(out);
    Outcome r = set ? RunProgram({place.dir() + "/../prog", "../in.ZEB", out}, place.dir()) : Outcome{};
    struct fsxattr now {};
    fd = ::open(out.c_str(), O_RDONLY);
    ::ioctl(fd, FS_IOC_FSGETXATTR, &now);
    ::close(fd);
    struct stat st = Stat(out);
    ::umount(mnt.c_str());
    ASSERT_TRUE(set) << "the file system refused the project ID or the hint";
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(st.st_ino, old.st_ino) << "replaced";
    EXPECT_EQ(now.fsx_projid, 7u);
    EXPECT_EQ(now.fsx_extsize, 1u << 20);
    EXPECT_NE(now.fsx_xflags & FS_XFLAG_EXTSIZE, 0u);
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

TEST_F(HoisterOutput, SmallAddressSpaceGivesTheMessage)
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
// gone; the replacement is then complete. Every signal that ends a program counts, not only
// those a terminal sends.
TEST(FileIOSignals, HeldBackWhileATemporaryFileHasAName)
{
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGPIPE, SIGXCPU, SIGVTALRM, SIGRTMIN}) {
        TempDir dir;
        test::WriteAll(dir / "out", kOld);
        pid_t pid = ::fork();
        if (pid == 0) {
            rlimit none{0, 0};
            ::setrlimit(RLIMIT_CORE, &none);  // SIGQUIT and SIGXCPU would dump one
            static int which;
            which = sig;
            FileIO::beforeName = [] { ::kill(::getpid(), which); };
            const std::uint8_t data[] = {1, 2, 3, 4};
            FileIO::WriteFile((dir / "out").c_str(), data, sizeof data);
            ::_exit(0);  // not reached: the held signal ends the process
        }
        int st = 0;
        ::waitpid(pid, &st, 0);
        ASSERT_TRUE(WIFSIGNALED(st)) << strsignal(sig);
        EXPECT_EQ(WTERMSIG(st), sig);
        EXPECT_EQ(test::ReadAll(dir / "out"), (Bytes{1, 2, 3, 4})) << strsignal(sig);
        EXPECT_EQ(dir.List(), std::vector<std::string>{"out"}) << strsignal(sig);
    }
}

// Another writer creates the name of a new file between the open and the link: the file
// that appeared is replaced, whole.
// SIGKILL cannot be held: a run killed while the replacement has its temporary name leaves
// that file beside the target, named as hoister(1) says, where the page's find line finds
// it; the old file stays whole.
TEST(FileIOSignals, KilledWhileReplacingLeavesTheTemporaryThePageNames)
{
    TempDir dir;
    test::WriteAll(dir / "out", kOld);
    pid_t pid = ::fork();
    if (pid == 0) {
        FileIO::beforeName = [] { ::kill(::getpid(), SIGKILL); };
        const std::uint8_t data[] = {1, 2, 3, 4};
        FileIO::WriteFile((dir / "out").c_str(), data, sizeof data);
        ::_exit(0);  // not reached
    }
    int st = 0;
    ::waitpid(pid, &st, 0);
    ASSERT_TRUE(WIFSIGNALED(st));
    EXPECT_EQ(test::ReadAll(dir / "out"), kOld);
    std::vector<std::string> names = dir.List();
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[1], "out");
    auto digit = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'v'); };
    EXPECT_TRUE(names[0].size() == 11 && names[0].rfind(".yv", 0) == 0 &&
                std::all_of(names[0].begin() + 3, names[0].end(), digit))
        << names[0];
    EXPECT_EQ(test::ReadAll(dir / names[0]), (Bytes{1, 2, 3, 4}));
    std::ifstream page(HOISTER_MAN);
    std::string find;
    for (std::string line; std::getline(page, line) && find.empty();) {
        if (line.rfind("find . ", 0) == 0)
            find = line;
    }
    for (std::size_t at; (at = find.find("\\-")) != std::string::npos;)
        find.erase(at, 1);  // the page's \- is a plain -
    ASSERT_FALSE(find.empty()) << "hoister(1) gives no find line";
    EXPECT_EQ(RunProgram({"/bin/sh", "-c", find}, dir.path()).out, "./" + names[0] + "\n") << find;
}

TEST(FileIORaces, ANameTakenBeforeTheLinkIsReplaced)
{
    TempDir dir;
    static std::string out;
    out = dir / "out";
    FileIO::beforeName = [] {
        FileIO::beforeName = nullptr;
        test::WriteAll(out, kOld);
    };
    const std::uint8_t data[] = {1, 2, 3, 4};
    EXPECT_TRUE(FileIO::WriteFile(out.c_str(), data, sizeof data));
    EXPECT_EQ(FileIO::beforeName, nullptr) << "the hook was not reached";
    FileIO::beforeName = nullptr;
    EXPECT_EQ(test::ReadAll(out), (Bytes{1, 2, 3, 4}));
    EXPECT_EQ(dir.List(), std::vector<std::string>{"out"});
}

}  // namespace

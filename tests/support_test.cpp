// Console output and whole-file I/O.
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Console.hpp"
#include "FileIO.hpp"
#include "Harness.hpp"

namespace {

using test::Bytes;
using test::CaptureStdout;

struct ConsoleCase {
    const char* what;
    std::function<void()> write;
    std::string expected;
};

TEST(Console, WritesExactlyWhatEachOperationPromises)
{
    // The rest of the 201 elements are NUL, and WriteString has to stop at the first of them.
    const char name[201] = "in.ZEB";
    const char full[4] = {'T', 'R', 'U', 'E'};  // no NUL: every element counts
    const char withNul[] = {'a', 'b', '\0', 'c', '\0'};
    // WriteString ends at a NUL or at the array's end, while WriteN goes by its count: withNul
    // gives "ab" from one and four bytes from the other, whose expected string needs its length or
    // would itself end at the NUL. INT64_MIN is here because its magnitude does not fit the signed
    // type. WriteReal writes 1e20 out in full but gives 1e300 an exponent. WriteName spells out
    // controls and leaves other bytes, even a stray \xe0, as they are.
    const ConsoleCase cases[] = {
        {"card 0", [] { Console::WriteLongCard(0); }, "0"},
        {"card max", [] { Console::WriteLongCard(UINT64_MAX); }, "18446744073709551615"},
        {"long -1", [] { Console::WriteLongInt(-1); }, "-1"},
        {"long min", [] { Console::WriteLongInt(INT64_MIN); }, "-9223372036854775808"},
        {"long 0", [] { Console::WriteLongInt(0); }, "0"},
        {"int min", [] { Console::WriteInt(INT32_MIN); }, "-2147483648"},
        {"int max", [] { Console::WriteInt(INT32_MAX); }, "2147483647"},
        {"literal", [] { Console::WriteString("TRUE"); }, "TRUE"},
        {"201-char array", [&] { Console::WriteString(name); }, "in.ZEB"},
        {"full array", [&] { Console::WriteString(full); }, "TRUE"},
        {"stops at NUL", [&] { Console::WriteString(withNul); }, "ab"},
        {"empty", [] { Console::WriteString(""); }, ""},
        {"WriteN keeps NULs", [&] { Console::WriteN(withNul, 4); }, std::string("ab\0c", 4)},
        {"WriteN 0", [&] { Console::WriteN(withNul, 0); }, ""},
        {"true", [] { Console::WriteBool(true); }, "TRUE"},
        {"false", [] { Console::WriteBool(false); }, "FALSE"},
        {"line end", [] { Console::WriteLn(); }, "\n"},
        {"char", [] { Console::WriteChar('x'); }, "x"},
        {"real", [] { Console::WriteReal(5.75); }, "5.75"},
        {"real shortest", [] { Console::WriteReal(0.1); }, "0.1"},
        {"real negative", [] { Console::WriteReal(-2.5e-3); }, "-0.0025"},
        {"real integral", [] { Console::WriteReal(1e20); }, "100000000000000000000"},
        {"real too wide for fixed", [] { Console::WriteReal(1e300); }, "1e+300"},
        {"real tiny", [] { Console::WriteReal(5e-324); }, "5e-324"},
        {"name as it is", [] { Console::WriteName("d\xc3\xa9j\xe0 vu\\x.ZEQ"); }, "d\xc3\xa9j\xe0 vu\\x.ZEQ"},
        {"name with line ends", [] { Console::WriteName("a\nb\rc\td"); }, "a\\nb\\rc\\td"},
        {"name with other controls", [] { Console::WriteName("\x01\x1b[2J\x1f\x7f"); }, "\\x01\\x1b[2J\\x1f\\x7f"},
        {"name ends at NUL", [&] { Console::WriteName(std::string_view(withNul, 5)); }, "ab"},
        {"text escapes NUL too", [&] { Console::WriteString(Console::EscapedText(std::string_view(withNul, 5))); },
         "ab\\x00c\\x00"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CaptureStdout(c.write), c.expected) << c.what;
}

TEST(Console, FatalWritesTheMessageLineAndExitsWithOne)
{
    test::TempDir dir;
    // Fatal ends its process, so it runs in a child, whose standard output goes to a file that the
    // parent reads afterwards.
    pid_t pid = ::fork();
    if (pid == 0) {
        FILE* f = std::freopen((dir / "out").c_str(), "w", stdout);
        (void)f;
        Console::Fatal("x");
    }
    int st = 0;
    ::waitpid(pid, &st, 0);
    // The exit status means something only after a normal exit, not after a death by signal.
    ASSERT_TRUE(WIFEXITED(st));
    EXPECT_EQ(WEXITSTATUS(st), 1);
    Bytes out = test::ReadAll(dir / "out");
    EXPECT_EQ(std::string(out.begin(), out.end()), "x\n");
}

class FileIOTest : public testing::Test {
protected:
    // gtest makes a new fixture object for each test, so each has a directory of its own and can
    // compare dir.List() with the exact names it expects.
    test::TempDir dir;
    std::uint8_t buf[16] = {};
    // No read into the 16 bytes of buf can count 99, so this value shows whether ReadFile touched
    // the count.
    std::uint32_t got = 99;
};

TEST_F(FileIOTest, ReadMissingFileFailsAndLeavesCountAlone)
{
    EXPECT_FALSE(FileIO::ReadFile((dir / "nope").c_str(), buf, sizeof buf, got));
    EXPECT_EQ(got, 99u);
}

TEST_F(FileIOTest, ReadSizes)
{
    // A file longer than the buffer is no failure: of 17 bytes the first 16 are read, and got says
    // 16.
    struct {
        std::size_t size;
        std::uint32_t got;
    } cases[] = {{0, 0}, {5, 5}, {16, 16}, {17, 16}};
    for (auto c : cases) {
        Bytes data(c.size);
        // The bytes count from 1, so none equals the zeros that buf is cleared to, and neither
        // those nor the case before can pass for data read.
        for (std::size_t i = 0; i < c.size; ++i)
            data[i] = static_cast<std::uint8_t>(i + 1);
        test::WriteAll(dir / "f", data);
        std::fill(std::begin(buf), std::end(buf), 0);
        ASSERT_TRUE(FileIO::ReadFile((dir / "f").c_str(), buf, sizeof buf, got)) << c.size;
        EXPECT_EQ(got, c.got);
        EXPECT_TRUE(std::equal(buf, buf + got, data.begin()));
    }
}

TEST_F(FileIOTest, ReadOfADirectoryFails)
{
    // On Linux a directory can be opened for reading and only the read fails, so a successful open
    // proves nothing.
    EXPECT_FALSE(FileIO::ReadFile(dir.path().c_str(), buf, sizeof buf, got));
}

TEST_F(FileIOTest, ReadFromAPipeCollectsEveryChunk)
{
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        // Twelve writes of one byte, 2 ms apart, give the reader short reads. It has to go on
        // until end of file, which comes only once the parent has closed its write end too.
        for (std::uint8_t b = 1; b <= 12; ++b) {
            (void)!::write(fds[1], &b, 1);
            ::usleep(2000);
        }
        ::_exit(0);
    }
    ::close(fds[1]);
    // ReadFile takes a name, and /dev/fd/N gives the pipe's read end one.
    std::string name = "/dev/fd/" + std::to_string(fds[0]);
    ASSERT_TRUE(FileIO::ReadFile(name.c_str(), buf, sizeof buf, got));
    ::close(fds[0]);
    ::waitpid(pid, nullptr, 0);
    EXPECT_EQ(got, 12u);
    EXPECT_EQ(buf[11], 12);
}

TEST_F(FileIOTest, BytesPassUnchanged)
{
    // NUL, line ends, 26 and 255 are values that a copy in text mode or by C strings could change
    // or stop at.
    const std::uint8_t data[] = {0, 10, 13, 26, 255, 13, 10};
    ASSERT_TRUE(FileIO::WriteFile((dir / "raw").c_str(), data, sizeof data));
    ASSERT_TRUE(FileIO::ReadFile((dir / "raw").c_str(), buf, sizeof buf, got));
    EXPECT_EQ(Bytes(buf, buf + got), Bytes(std::begin(data), std::end(data)));
}

TEST_F(FileIOTest, WriteZeroBytesLeavesAnEmptyFile)
{
    ASSERT_TRUE(FileIO::WriteFile((dir / "empty").c_str(), buf, 0));
    EXPECT_TRUE(test::Exists(dir / "empty"));
    EXPECT_TRUE(test::ReadAll(dir / "empty").empty());
    EXPECT_EQ(dir.List(), std::vector<std::string>{"empty"});
}

TEST_F(FileIOTest, WriteIntoMissingDirectoryFails)
{
    EXPECT_FALSE(FileIO::WriteFile((dir / "no/such.ZEQ").c_str(), buf, 4));
    // Neither the directory nor a temporary may be left by the failed call.
    EXPECT_TRUE(dir.List().empty());
}

TEST_F(FileIOTest, WriteToANameInTheRootDirectory)
{
    // The directory of "/x" is "/" itself, here the root of a child of the test's own.
    pid_t pid = ::fork();
    if (pid == 0) {
        // chroot needs privilege and holds for the whole process, so the child calls it. Status 77
        // tells the parent to skip, apart from 1 for a failed write.
        if (::chroot(dir.path().c_str()) != 0)
            ::_exit(77);
        const std::uint8_t data[] = {5, 6};
        ::_exit(FileIO::WriteFile("/x", data, 2) && FileIO::WriteFile("/x", data, 1) ? 0 : 1);
    }
    int st = 0;
    ::waitpid(pid, &st, 0);
    ASSERT_TRUE(WIFEXITED(st));
    if (WEXITSTATUS(st) == 77)
        GTEST_SKIP() << "needs root, to change the root directory";
    EXPECT_EQ(WEXITSTATUS(st), 0);  // created, then replaced
    // The second write is the shorter one, so a 6 left from the first would show that the old
    // content was not replaced.
    EXPECT_EQ(test::ReadAll(dir / "x"), Bytes{5});
    EXPECT_EQ(dir.List(), std::vector<std::string>{"x"});
}

TEST_F(FileIOTest, ReplacingKeepsModeAndLeavesNoTemporary)
{
    test::WriteAll(dir / "out", {1, 2, 3});
    // 0640 differs from the 0644 that a new file gets under a umask of 022, so a mode not carried
    // over would show.
    ASSERT_EQ(::chmod((dir / "out").c_str(), 0640), 0);
    const std::uint8_t data[] = {9, 8};
    ASSERT_TRUE(FileIO::WriteFile((dir / "out").c_str(), data, 2));
    EXPECT_EQ(test::ReadAll(dir / "out"), (Bytes{9, 8}));
    struct stat st {};
    ASSERT_EQ(::stat((dir / "out").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(dir.List(), std::vector<std::string>{"out"});
}

TEST_F(FileIOTest, NewFileGetsTheUmaskMode)
{
    // Setting the process's umask to 022 makes the result 0666 without those bits, 0644, whatever
    // umask the tests were started with.
    mode_t old = ::umask(022);
    ASSERT_TRUE(FileIO::WriteFile((dir / "new").c_str(), buf, 1));
    ::umask(old);
    struct stat st {};
    ASSERT_EQ(::stat((dir / "new").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
}

TEST_F(FileIOTest, SymbolicLinkIsFollowedAndStaysALink)
{
    std::filesystem::create_directory(dir / "real");
    // The target is relative to the link's directory, not to the working one. The first write has
    // to create real/target through the link and the second to replace it, and the link must
    // outlast both.
    ASSERT_EQ(::symlink("real/target", (dir / "link").c_str()), 0);  // dangling at first
    const std::uint8_t data[] = {7};
    ASSERT_TRUE(FileIO::WriteFile((dir / "link").c_str(), data, 1));
    ASSERT_TRUE(FileIO::WriteFile((dir / "link").c_str(), data, 1));
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link"));
    EXPECT_EQ(test::ReadAll(dir / "real/target"), Bytes{7});
    EXPECT_EQ(dir.List(), (std::vector<std::string>{"link", "real"}));
}

TEST_F(FileIOTest, DevicesAreWrittenDirectly)
{
    // /dev/null takes everything and /dev/full fails each write with ENOSPC. A temporary renamed
    // over such a name would replace the device instead of writing to it.
    EXPECT_TRUE(FileIO::WriteFile("/dev/null", buf, 4));
    EXPECT_FALSE(FileIO::WriteFile("/dev/full", buf, 4));
    EXPECT_FALSE(FileIO::WriteFile(dir.path().c_str(), buf, 4));  // a directory
}

TEST_F(FileIOTest, AFailedWriteLeavesTheEarlierFileIntact)
{
    // The write runs in a child with a 4 KiB file-size limit and SIGXFSZ set aside, as every
    // program of the tool chain has it: the write must fail and the earlier file survive.
    test::WriteAll(dir / "out", {1, 2, 3});
    pid_t pid = ::fork();
    if (pid == 0) {
        // SIGXFSZ kills by default; with it set aside, a write past the limit returns an error
        // instead. The 8192 bytes are twice the limit, so they cannot all be written.
        Console::SetAsideWriteSignals();
        rlimit rl{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &rl);
        static std::uint8_t big[8192];
        ::_exit(FileIO::WriteFile((dir / "out").c_str(), big, sizeof big) ? 0 : 3);
    }
    int st = 0;
    ::waitpid(pid, &st, 0);
    ASSERT_TRUE(WIFEXITED(st));
    // 3 means that WriteFile itself returned false; a child killed by the signal would have failed
    // the check before.
    EXPECT_EQ(WEXITSTATUS(st), 3);
    EXPECT_EQ(test::ReadAll(dir / "out"), (Bytes{1, 2, 3}));
    EXPECT_EQ(dir.List(), std::vector<std::string>{"out"});
}

// Every failure says why in errno, as the system gave it or, where FileIO itself refuses,
// as the nearest reason.
TEST_F(FileIOTest, FailuresLeaveTheReasonInErrno)
{
    std::filesystem::create_directory(dir / "sub");
    // PATH_MAX counts the closing NUL, so a name of PATH_MAX characters is one too long. "sub/"
    // has nothing after its slash, so no file name is left to write to. WriteTo takes an open
    // descriptor in place of a name.
    struct {
        const char* what;
        std::function<bool()> call;
        int err;
    } cases[] = {
        {"read a missing file", [&] { return FileIO::ReadFile((dir / "nope").c_str(), buf, sizeof buf, got); }, ENOENT},
        {"read a directory", [&] { return FileIO::ReadFile(dir.path().c_str(), buf, sizeof buf, got); }, EISDIR},
        {"write into a missing directory", [&] { return FileIO::WriteFile((dir / "no/x").c_str(), buf, 1); }, ENOENT},
        {"write a name without a last part", [&] { return FileIO::WriteFile((dir / "sub/").c_str(), buf, 1); }, EISDIR},
        {"write a directory", [&] { return FileIO::WriteFile((dir / "sub").c_str(), buf, 1); }, EISDIR},
        {"write a name too long", [&] { return FileIO::WriteFile(std::string(PATH_MAX, 'n').c_str(), buf, 1); }, ENAMETOOLONG},
        {"write a full device", [&] { return FileIO::WriteFile("/dev/full", buf, 1); }, ENOSPC},
        {"write to a full device", [&] { return FileIO::WriteTo(::open("/dev/full", O_WRONLY | O_CLOEXEC), buf, 1); }, ENOSPC},
    };
    for (const auto& c : cases) {
        // Cleared so that a reason left by the case before cannot pass for this one's.
        errno = 0;
        EXPECT_FALSE(c.call()) << c.what;
        EXPECT_EQ(errno, c.err) << c.what << ": " << std::strerror(errno);
    }
}

TEST_F(FileIOTest, SameFileThroughAnyName)
{
    test::WriteAll(dir / "a", {1});
    // It has the same content as a but is another file: identity decides, not the bytes.
    test::WriteAll(dir / "b", {1});
    ASSERT_EQ(::link((dir / "a").c_str(), (dir / "hard").c_str()), 0);
    ASSERT_EQ(::symlink("a", (dir / "soft").c_str()), 0);
    ASSERT_EQ(::symlink("none", (dir / "dangling").c_str()), 0);
    EXPECT_TRUE(FileIO::SameFile((dir / "a").c_str(), (dir / "a").c_str()));
    EXPECT_TRUE(FileIO::SameFile((dir / "a").c_str(), (dir / "hard").c_str()));
    EXPECT_TRUE(FileIO::SameFile((dir / "soft").c_str(), (dir / "a").c_str()));
    EXPECT_FALSE(FileIO::SameFile((dir / "a").c_str(), (dir / "b").c_str()));
    EXPECT_FALSE(FileIO::SameFile((dir / "a").c_str(), (dir / "dangling").c_str()));
    // A name that leads to no file is the same as nothing, not even itself.
    EXPECT_FALSE(FileIO::SameFile((dir / "missing").c_str(), (dir / "missing").c_str()));
    int fd = ::open((dir / "hard").c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_TRUE(FileIO::SameFile(fd, (dir / "soft").c_str()));
    EXPECT_FALSE(FileIO::SameFile(fd, (dir / "b").c_str()));
    ::close(fd);
}

}  // namespace

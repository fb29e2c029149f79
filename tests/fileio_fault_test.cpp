// FileIO when the system fails it: this test program is linked with close, read and write
// wrapped, so that a test can make the next one fail or be interrupted, and so that reads
// and writes move a few bytes at a time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

#include "FileIO.hpp"
#include "Harness.hpp"

namespace {

int closesUntilFailure = -1;  // the close that many calls from now fails; -1: none
int readsUntilFailure = -1;
int readsUntilInterrupt = -1;
int writesUntilInterrupt = -1;
std::size_t readChunk = 4;  // the most one read delivers
constexpr std::size_t kWriteChunk = 5;  // the most one write takes

bool Due(int& countdown)
{
    if (countdown < 0)
        return false;
    return countdown-- == 0;
}

}  // namespace

extern "C" int __real_close(int fd);
extern "C" int __wrap_close(int fd)
{
    int r = __real_close(fd);
    if (Due(closesUntilFailure)) {
        errno = EIO;
        return -1;
    }
    return r;
}

extern "C" ssize_t __real_read(int fd, void* buf, size_t n);
extern "C" ssize_t __wrap_read(int fd, void* buf, size_t n)
{
    if (Due(readsUntilFailure)) {
        errno = EIO;
        return -1;
    }
    if (Due(readsUntilInterrupt)) {  // a signal arrived before anything was read
        errno = EINTR;
        return -1;
    }
    return __real_read(fd, buf, std::min(n, readChunk));  // so that a read can fail mid-file
}

extern "C" ssize_t __real_write(int fd, const void* buf, size_t n);
extern "C" ssize_t __wrap_write(int fd, const void* buf, size_t n)
{
    if (Due(writesUntilInterrupt)) {  // a signal arrived before anything was written
        errno = EINTR;
        return -1;
    }
    return __real_write(fd, buf, std::min(n, kWriteChunk));
}

namespace {

using test::Bytes;

class FileIOFaults : public testing::Test {
protected:
    void TearDown() override
    {
        closesUntilFailure = readsUntilFailure = readsUntilInterrupt = writesUntilInterrupt = -1;
        readChunk = 4;
    }
    test::TempDir dir;
    const std::uint8_t data[6] = {1, 2, 3, 4, 5, 6};
};

TEST_F(FileIOFaults, FailedCloseOfTheNewFileKeepsTheOldOne)
{
    test::WriteAll(dir / "out", {9, 9});
    // The replacement's close is the first FileIO makes; the target's own comes after it.
    for (int which : {0, 1}) {
        closesUntilFailure = which;
        bool ok = FileIO::WriteFile((dir / "out").c_str(), data, sizeof data);
        closesUntilFailure = -1;
        if (which == 0) {
            EXPECT_FALSE(ok);
            EXPECT_EQ(test::ReadAll(dir / "out"), (Bytes{9, 9}));
        }
        EXPECT_EQ(dir.List(), std::vector<std::string>{"out"});
    }
}

TEST_F(FileIOFaults, FailedCloseOfAFileWrittenInPlaceFails)
{
    test::WriteAll(dir / "out", {9, 9});
    ASSERT_EQ(::link((dir / "out").c_str(), (dir / "other").c_str()), 0);  // written in place
    closesUntilFailure = 0;
    EXPECT_FALSE(FileIO::WriteFile((dir / "out").c_str(), data, sizeof data));
}

TEST_F(FileIOFaults, FailedCloseOfANewFileLeavesNoFile)
{
    closesUntilFailure = 0;
    EXPECT_FALSE(FileIO::WriteFile((dir / "new").c_str(), data, sizeof data));
    EXPECT_TRUE(dir.List().empty());
}

TEST_F(FileIOFaults, ReadFailingMidFileLeavesTheCountAlone)
{
    test::WriteAll(dir / "in", Bytes(20, 7));
    std::uint8_t buf[32];
    std::uint32_t got = 99;
    readsUntilFailure = 2;  // two chunks arrive, then the read fails
    EXPECT_FALSE(FileIO::ReadFile((dir / "in").c_str(), buf, sizeof buf, got));
    EXPECT_EQ(got, 99u);
    readsUntilFailure = -1;
    EXPECT_TRUE(FileIO::ReadFile((dir / "in").c_str(), buf, sizeof buf, got));
    EXPECT_EQ(got, 20u);
}

TEST_F(FileIOFaults, ReadInChunksOfFiveFillsTheBufferAndNoMore)
{
    readChunk = 5;
    Bytes file(23);
    for (std::size_t i = 0; i < file.size(); ++i)
        file[i] = static_cast<std::uint8_t>(i + 1);
    test::WriteAll(dir / "in", file);
    for (std::uint32_t size : {16u, 23u, 30u}) {
        std::uint8_t buf[32];
        std::fill(std::begin(buf), std::end(buf), 0xee);
        std::uint32_t got = 0;
        ASSERT_TRUE(FileIO::ReadFile((dir / "in").c_str(), buf, size, got)) << size;
        EXPECT_EQ(got, std::min<std::uint32_t>(size, 23)) << size;
        EXPECT_EQ(Bytes(buf, buf + got), Bytes(file.begin(), file.begin() + got)) << size;
        EXPECT_TRUE(std::all_of(buf + got, std::end(buf), [](std::uint8_t b) { return b == 0xee; })) << size;
    }
}

TEST_F(FileIOFaults, InterruptedWritesAreResumed)
{
    // The first write makes a new file, the later ones replace it; each is interrupted once,
    // at its first, second or third chunk.
    for (int which : {0, 1, 2}) {
        writesUntilInterrupt = which;
        EXPECT_TRUE(FileIO::WriteFile((dir / "out").c_str(), data, sizeof data)) << which;
        EXPECT_EQ(test::ReadAll(dir / "out"), Bytes(std::begin(data), std::end(data))) << which;
    }
    EXPECT_EQ(dir.List(), std::vector<std::string>{"out"});
}

TEST_F(FileIOFaults, InterruptedReadsAreResumed)
{
    Bytes file(10);
    for (std::size_t i = 0; i < file.size(); ++i)
        file[i] = static_cast<std::uint8_t>(i + 1);
    test::WriteAll(dir / "in", file);
    for (int which : {0, 1, 2, 3}) {  // at the first chunk, a later one, and the read that finds the end
        readsUntilInterrupt = which;
        std::uint8_t buf[16] = {};
        std::uint32_t got = 0;
        EXPECT_TRUE(FileIO::ReadFile((dir / "in").c_str(), buf, sizeof buf, got)) << which;
        EXPECT_EQ(Bytes(buf, buf + got), file) << which;
    }
}

// A replaced file is a new inode, which takes the old one's group, not the writer's.
TEST_F(FileIOFaults, ReplacedFileKeepsItsGroup)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to give the file a group the writer is not in";
    constexpr gid_t kNogroup = 65534;
    test::WriteAll(dir / "out", {9, 9});
    ASSERT_EQ(::chown((dir / "out").c_str(), static_cast<uid_t>(-1), kNogroup), 0);
    struct stat old {};
    ASSERT_EQ(::stat((dir / "out").c_str(), &old), 0);
    ASSERT_TRUE(FileIO::WriteFile((dir / "out").c_str(), data, sizeof data));
    struct stat st {};
    ASSERT_EQ(::stat((dir / "out").c_str(), &st), 0);
    EXPECT_NE(st.st_ino, old.st_ino);  // replaced, not written in place
    EXPECT_EQ(st.st_gid, kNogroup);
    EXPECT_NE(::getegid(), kNogroup);
}

TEST_F(FileIOFaults, NewFileTakesTheUmask)
{
    mode_t old = ::umask(027);
    ASSERT_TRUE(FileIO::WriteFile((dir / "new").c_str(), data, sizeof data));
    ::umask(old);
    struct stat st {};
    ASSERT_EQ(::stat((dir / "new").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

}  // namespace

// FileIO when the system fails it: this test program is linked with close and read wrapped,
// so that a test can make the next one fail.
#include <gtest/gtest.h>

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

#include "FileIO.hpp"
#include "Harness.hpp"

namespace {

int closesUntilFailure = -1;  // the close that many calls from now fails; -1: none
int readsUntilFailure = -1;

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
    return __real_read(fd, buf, n < 4 ? n : 4);  // small chunks, so that a read can fail mid-file
}

namespace {

using test::Bytes;

class FileIOFaults : public testing::Test {
protected:
    void TearDown() override { closesUntilFailure = readsUntilFailure = -1; }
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

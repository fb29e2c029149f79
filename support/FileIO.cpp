#include "FileIO.hpp"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <initializer_list>

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace FileIO {

void (*onNamedTemp)() = nullptr;

namespace {

// A descriptor closed when it goes out of scope; Close reports the close itself.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;

    int get() const { return fd_; }
    bool ok() const { return fd_ >= 0; }
    bool Close()
    {
        int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

// Holds back the signals that end a program from the terminal or a supervisor, so that a
// temporary file with a name is removed before they take effect.
class HoldSignals {
public:
    HoldSignals()
    {
        sigset_t set;
        sigemptyset(&set);
        for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
            sigaddset(&set, sig);
        sigprocmask(SIG_BLOCK, &set, &old_);
    }
    ~HoldSignals() { sigprocmask(SIG_SETMASK, &old_, nullptr); }
    HoldSignals(const HoldSignals&) = delete;
    HoldSignals& operator=(const HoldSignals&) = delete;

private:
    sigset_t old_;
};

bool WriteAll(int fd, const std::uint8_t* data, std::uint32_t count)
{
    while (count > 0) {
        ssize_t n = ::write(fd, data, count);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        count -= static_cast<std::uint32_t>(n);
    }
    return true;
}

// Splits name into its directory, copied into dir, and its last component. False for a
// name without a last component, or one longer than the system takes.
bool Split(const char* name, char (&dir)[PATH_MAX], const char*& base)
{
    if (::strnlen(name, PATH_MAX) == PATH_MAX)
        return false;
    const char* slash = std::strrchr(name, '/');
    if (!slash) {
        std::strcpy(dir, ".");
        base = name;
    } else {
        auto n = static_cast<std::size_t>(slash - name);
        std::memcpy(dir, name, n == 0 ? 1 : n);  // "/x" lives in "/"
        dir[n == 0 ? 1 : n] = '\0';
        base = slash + 1;
    }
    return *base != '\0';
}

// A short name for a temporary file, so that it fits wherever the target's name fits.
constexpr std::size_t kTempLen = 11;
void TempName(char (&name)[kTempLen + 1])
{
    static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuv";
    unsigned char r[kTempLen - 3];
    if (::getrandom(r, sizeof r, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof r)) {
        auto seed = static_cast<unsigned long>(std::time(nullptr)) ^ static_cast<unsigned long>(::getpid()) << 16;
        for (auto& c : r) {
            seed = seed * 6364136223846793005UL + 1442695040888963407UL;
            c = static_cast<unsigned char>(seed >> 56);
        }
    }
    std::memcpy(name, ".yv", 3);
    for (std::size_t k = 0; k < sizeof r; ++k)
        name[3 + k] = kDigits[r[k] & 31];
    name[kTempLen] = '\0';
}

// Gives the unnamed file fd the name dir/name; fails with EEXIST when the name is taken.
bool Link(int fd, int dir, const char* name)
{
    if (::linkat(fd, "", dir, name, AT_EMPTY_PATH) == 0)
        return true;
    if (errno == EEXIST)
        return false;
    char self[32];  // without the privilege for the call above, through the fd's own link
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    return ::linkat(AT_FDCWD, self, dir, name, AT_SYMLINK_FOLLOW) == 0;
}

enum class Outcome { kDone, kFailed, kRefused };

// A new file takes the old one's group and permission bits, or refuses the replacement when
// it cannot have that group.
Outcome Dress(int fd, const struct stat* old)
{
    if (!old)
        return Outcome::kDone;
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return Outcome::kFailed;
    if (st.st_gid != old->st_gid && ::fchown(fd, static_cast<uid_t>(-1), old->st_gid) != 0)
        return Outcome::kRefused;
    bool same = (st.st_mode & 07777) == (old->st_mode & 07777) && st.st_gid == old->st_gid;
    return same || ::fchmod(fd, old->st_mode & 07777) == 0 ? Outcome::kDone : Outcome::kFailed;
}

// Errors that mean the directory may not be written: the file is then written in place.
bool Refusal(int err)
{
    return err == EACCES || err == EPERM;
}

// Calls attempt with fresh temporary names while the name it tried is taken; false, with
// errno as attempt left it, when it fails otherwise.
template <typename Attempt>
bool UnderTempName(char (&temp)[kTempLen + 1], const Attempt& attempt)
{
    for (int tries = 0; tries < 100; ++tries) {
        TempName(temp);
        if (attempt(temp))
            return true;
        if (errno != EEXIST)
            return false;
    }
    return false;
}

// Closes the complete file under its temporary name and renames it over base; the temporary
// name is gone afterwards, whatever failed.
bool Commit(Fd& file, int dir, const char* temp, const char* base)
{
    bool ok = file.Close();
    if (ok && onNamedTemp)
        onNamedTemp();
    ok = ok && ::renameat(dir, temp, dir, base) == 0;
    if (!ok)
        ::unlinkat(dir, temp, 0);
    return ok;
}

// A complete new file under a temporary name of its own, renamed over base; for file
// systems without unnamed files.
Outcome ReplaceNamed(int dir, const char* base, const struct stat* old, const std::uint8_t* data, std::uint32_t count)
{
    HoldSignals held;
    char temp[kTempLen + 1];
    int fd = -1;
    auto create = [&](const char* name) {
        fd = ::openat(dir, name, O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, old ? 0600 : 0666);
        return fd >= 0;
    };
    if (!UnderTempName(temp, create))
        return Refusal(errno) ? Outcome::kRefused : Outcome::kFailed;
    Fd file(fd);
    Outcome o = Dress(file.get(), old);
    if (o == Outcome::kDone && !WriteAll(file.get(), data, count))
        o = Outcome::kFailed;
    if (o != Outcome::kDone) {
        ::unlinkat(dir, temp, 0);
        return o;
    }
    return Commit(file, dir, temp, base) ? Outcome::kDone : Outcome::kFailed;
}

// Writes a complete unnamed file in dir, then gives it the name base: directly when base is
// new, else through a temporary name renamed over the old file.
Outcome Replace(int dir, const char* base, const struct stat* old, const std::uint8_t* data, std::uint32_t count)
{
    // A replacement is made with the old file's permission bits, which the umask may narrow
    // but never widen; Dress restores what it took away.
    Fd file(::openat(dir, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, old ? old->st_mode & 0777 : 0666));
    if (!file.ok()) {
        if (Refusal(errno))
            return Outcome::kRefused;
        return ReplaceNamed(dir, base, old, data, count);  // no unnamed files here
    }
    if (Outcome o = Dress(file.get(), old); o != Outcome::kDone)
        return o;
    if (!WriteAll(file.get(), data, count))
        return Outcome::kFailed;
    if (!old) {
        if (!Link(file.get(), dir, base))
            return errno == ENOENT ? ReplaceNamed(dir, base, old, data, count) : Outcome::kFailed;
        if (file.Close())
            return Outcome::kDone;
        ::unlinkat(dir, base, 0);
        return Outcome::kFailed;
    }
    HoldSignals held;
    char temp[kTempLen + 1];
    if (!UnderTempName(temp, [&](const char* name) { return Link(file.get(), dir, name); }))
        return errno == ENOENT ? ReplaceNamed(dir, base, old, data, count) : Outcome::kFailed;
    return Commit(file, dir, temp, base) ? Outcome::kDone : Outcome::kFailed;
}

// Writes through an open descriptor; a regular file is then cut to the new length.
bool WriteThrough(Fd& file, bool regular, const std::uint8_t* data, std::uint32_t count)
{
    bool ok = WriteAll(file.get(), data, count);
    ok = ok && (!regular || ::ftruncate(file.get(), count) == 0);
    return file.Close() && ok;
}

// A replacement keeps a file's identity only when base is the file itself, its one name,
// and the caller owns it.
bool Replaceable(int dir, const char* base, const struct stat& st)
{
    struct stat named {};
    return st.st_nlink == 1 && st.st_uid == ::geteuid() && ::fstatat(dir, base, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
           named.st_dev == st.st_dev && named.st_ino == st.st_ino;
}

}  // namespace

bool ReadFrom(int fd, std::uint8_t* data, std::uint32_t size, std::uint32_t& got)
{
    std::uint32_t n = 0;
    while (n < size) {  // pipes and terminals deliver less than asked for
        ssize_t r = ::read(fd, data + n, size - n);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            return false;
        if (r == 0)
            break;
        n += static_cast<std::uint32_t>(r);
    }
    got = n;
    return true;
}

bool ReadFile(const char* name, std::uint8_t* data, std::uint32_t size, std::uint32_t& got)
{
    Fd file(::open(name, O_RDONLY | O_NOCTTY | O_CLOEXEC));
    return file.ok() && ReadFrom(file.get(), data, size, got);
}

bool WriteFile(const char* name, const std::uint8_t* data, std::uint32_t count)
{
    char dirName[PATH_MAX];
    const char* base = nullptr;
    if (!Split(name, dirName, base))
        return false;
    Fd dir(::open(dirName, O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!dir.ok())
        return false;
    // Opening for writing tests the caller's right to write, as the system decides it.
    Fd target(::openat(dir.get(), base, O_WRONLY | O_NOCTTY | O_CLOEXEC));
    if (!target.ok()) {
        if (errno != ENOENT)
            return false;
        struct stat link {};
        if (::fstatat(dir.get(), base, &link, AT_SYMLINK_NOFOLLOW) != 0)
            return Replace(dir.get(), base, nullptr, data, count) == Outcome::kDone;
        // A dangling symbolic link: the file it names is created through it.
        Fd created(::openat(dir.get(), base, O_WRONLY | O_CREAT | O_NOCTTY | O_CLOEXEC, 0666));
        return created.ok() && WriteThrough(created, true, data, count);
    }
    struct stat st {};
    if (::fstat(target.get(), &st) != 0)
        return false;
    if (!S_ISREG(st.st_mode))
        return WriteThrough(target, false, data, count);
    if (Replaceable(dir.get(), base, st)) {
        Outcome o = Replace(dir.get(), base, &st, data, count);
        if (o != Outcome::kRefused)
            return o == Outcome::kDone;
    }
    return WriteThrough(target, true, data, count);
}

}  // namespace FileIO

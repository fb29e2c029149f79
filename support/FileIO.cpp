#include "FileIO.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <initializer_list>
#include <iterator>

#include <fcntl.h>
#include <linux/capability.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/vfs.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace FileIO {

void (*beforeName)() = nullptr;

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
    void Reset(int fd)
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = fd;
    }
    bool Close()
    {
        int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

// Holds back every signal that can be held, so that a temporary file with a name is
// removed before any of them takes effect.
class HoldSignals {
public:
    HoldSignals()
    {
        sigset_t set;
        sigfillset(&set);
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
        if (n <= 0) {
            if (n == 0)
                errno = EIO;  // nothing taken, and no reason given
            return false;
        }
        data += n;
        count -= static_cast<std::uint32_t>(n);
    }
    return true;
}

// Splits name into its directory, copied into dir, and its last component. False for a
// name without a last component, or one longer than the system takes.
bool Split(const char* name, char (&dir)[PATH_MAX], const char*& base)
{
    if (::strnlen(name, PATH_MAX) == PATH_MAX) {
        errno = ENAMETOOLONG;
        return false;
    }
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
    if (*base == '\0')
        errno = *name == '\0' ? ENOENT : EISDIR;  // as open gives for "" and for "dir/"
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

// kRefused: the file cannot be replaced, and is written in place instead; kTaken: the name
// of a new file was taken by another writer before it could be given.
enum class Outcome { kDone, kFailed, kRefused, kTaken };

// The file being replaced: open for writing, and what it was before anything was written.
struct Old {
    int fd;
    struct stat st;
};

// The inode flags that say how a file is kept (synchronous, without access times, not
// dumped, without copy-on-write, compressed or not, ...), which a new file takes from its
// directory instead. Append-only and immutable files never get here: they cannot be opened
// for writing.
constexpr int kKeptFlags = FS_SECRM_FL | FS_UNRM_FL | FS_COMPR_FL | FS_SYNC_FL | FS_NODUMP_FL | FS_NOATIME_FL |
                           FS_NOCOMP_FL | FS_JOURNAL_DATA_FL | FS_NOTAIL_FL | FS_NOCOW_FL | FS_DAX_FL |
                           FS_PROJINHERIT_FL;

bool CopyFlags(int from, int to)
{
    int had = 0;
    int has = 0;
    if (::ioctl(from, FS_IOC_GETFLAGS, &had) != 0)
        had = 0;  // a file system without inode flags
    if (::ioctl(to, FS_IOC_GETFLAGS, &has) != 0)
        return (had & kKeptFlags) == 0;
    int want = (has & ~kKeptFlags) | (had & kKeptFlags);
    return want == has || ::ioctl(to, FS_IOC_SETFLAGS, &want) == 0;
}

// Extended attributes pass through buffers as large as the system lets any list of names or
// any value be. Should one not fit all the same, it cannot be copied, and the file is then
// written in place. The list has room for a NUL after its end, so that its last name ends
// inside it whatever the system delivers.
char attrNames[XATTR_LIST_MAX + 1];
char attrValue[XATTR_SIZE_MAX];

constexpr char kAccessAcl[] = "system.posix_acl_access";

// Calls each with every name of fd's attributes but those of the security module, which
// labels a new file itself (file capabilities, also there, fall with any write).
template <typename Each>
bool EachAttr(int fd, const Each& each)
{
    ssize_t n = ::flistxattr(fd, attrNames, sizeof attrNames - 1);
    if (n < 0)
        return errno == ENOTSUP;  // a file system without attributes
    attrNames[n] = '\0';
    for (const char* a = attrNames; a < attrNames + n; a += std::strlen(a) + 1) {
        if (std::strncmp(a, "security.", 9) != 0 && !each(a))
            return false;
    }
    return true;
}

bool CopyAttr(int from, int to, const char* name)
{
    ssize_t n = ::fgetxattr(from, name, attrValue, sizeof attrValue);
    if (n < 0)
        return errno == ENODATA || errno == ENOTSUP;  // gone meanwhile, or never possible here
    return ::fsetxattr(to, name, attrValue, static_cast<std::size_t>(n), 0) == 0;
}

// Gives to exactly the attributes of from: what it got that from lacks (such as an access
// ACL from the directory's default ACL) goes first, then each is copied, the access ACL
// last, since it may take away the owner's right to set the others. The list names the
// access ACL when from has one, so it is read only then.
bool CopyAttrs(int from, int to)
{
    auto drop = [&](const char* a) {
        return ::fgetxattr(from, a, nullptr, 0) >= 0 || (errno == ENODATA && ::fremovexattr(to, a) == 0);
    };
    bool acl = false;
    auto copy = [&](const char* a) {
        if (std::strcmp(a, kAccessAcl) != 0)
            return CopyAttr(from, to, a);
        acl = true;
        return true;
    };
    return EachAttr(to, drop) && EachAttr(from, copy) && (!acl || CopyAttr(from, to, kAccessAcl));
}

// The project ID (quotas by project) and the extent-size hints, which a new file takes from
// its directory instead. The hints can be set only while the file holds no data.
bool CopyProject(int from, int to)
{
    constexpr unsigned kHints = FS_XFLAG_EXTSIZE | FS_XFLAG_COWEXTSIZE;
    struct fsxattr had {}, has {};
    if (::ioctl(from, FS_IOC_FSGETXATTR, &had) != 0)
        return true;  // a file system without them
    if (::ioctl(to, FS_IOC_FSGETXATTR, &has) != 0)
        return had.fsx_projid == 0 && had.fsx_extsize == 0 && had.fsx_cowextsize == 0;
    struct fsxattr want = has;
    want.fsx_projid = had.fsx_projid;
    want.fsx_extsize = had.fsx_extsize;
    want.fsx_cowextsize = had.fsx_cowextsize;
    want.fsx_xflags = (has.fsx_xflags & ~kHints) | (had.fsx_xflags & kHints);
    if (want.fsx_projid == has.fsx_projid && want.fsx_extsize == has.fsx_extsize &&
        want.fsx_cowextsize == has.fsx_cowextsize && want.fsx_xflags == has.fsx_xflags)
        return true;
    return ::ioctl(to, FS_IOC_FSSETXATTR, &want) == 0;
}

// Before any data is written, the new file takes what the old one carries that a new inode
// would lack: its group, its inode flags, its attributes and its access ACL, its project
// ID and extent-size hints; kRefused when any of it cannot be had.
Outcome Dress(int fd, const Old& old)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return Outcome::kFailed;
    bool group = st.st_gid == old.st.st_gid || ::fchown(fd, static_cast<uid_t>(-1), old.st.st_gid) == 0;
    return group && CopyFlags(old.fd, fd) && CopyAttrs(old.fd, fd) && CopyProject(old.fd, fd) ? Outcome::kDone
                                                                                               : Outcome::kRefused;
}

// Gives fd the permission bits of mode; false, with EPERM, when the system keeps one back
// (a set-group-ID bit of a group the caller is not in). That bit is the only one a chmod
// by the owner drops without failing, so the result is looked at only when mode has it.
bool Remode(int fd, mode_t mode)
{
    if (::fchmod(fd, mode & 07777) != 0)
        return false;
    if ((mode & S_ISGID) == 0)
        return true;
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return false;
    if ((st.st_mode & 07777) == (mode & 07777))
        return true;
    errno = EPERM;
    return false;
}

// The content of a new file, which takes the old file's mode only after its last write: a
// write by an ordinary user clears the set-user-ID and set-group-ID bits.
Outcome Make(int fd, const Old* old, const std::uint8_t* data, std::uint32_t count)
{
    if (Outcome o = old ? Dress(fd, *old) : Outcome::kDone; o != Outcome::kDone)
        return o;
    if (!WriteAll(fd, data, count))
        return Outcome::kFailed;
    return !old || Remode(fd, old->st.st_mode) ? Outcome::kDone : Outcome::kFailed;
}

// Whether a chmod by the caller keeps a set-group-ID bit of group gid: the caller is in the
// group or holds CAP_FSETID; the system clears the bit otherwise. A caller in more than
// 1024 groups counts as not in the group, so the write is refused rather than the bit lost.
bool KeepsSetGid(gid_t gid)
{
    gid_t groups[1024];
    int n = ::getgroups(static_cast<int>(std::size(groups)), groups);
    if (::getegid() == gid || std::find(groups, groups + std::max(n, 0), gid) != groups + std::max(n, 0))
        return true;
    __user_cap_header_struct head{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct caps[_LINUX_CAPABILITY_U32S_3] = {};
    return ::syscall(SYS_capget, &head, caps) == 0 && (caps[CAP_FSETID / 32].effective & (1u << (CAP_FSETID % 32))) != 0;
}

// A directory where names may be added but not taken away, or not changed at all: a
// temporary name given there would stay.
bool Sealed(int dir)
{
    constexpr auto kSeal = STATX_ATTR_APPEND | STATX_ATTR_IMMUTABLE;
    struct statx sx {};
    if (::statx(dir, "", AT_EMPTY_PATH, 0, &sx) == 0 && (sx.stx_attributes_mask & kSeal) == kSeal)
        return (sx.stx_attributes & kSeal) != 0;
    Fd d(::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));  // a file system statx does not tell
    int flags = 0;
    if (!d.ok())
        return true;  // that cannot be known: no temporary name, to be safe
    return ::ioctl(d.get(), FS_IOC_GETFLAGS, &flags) == 0 && (flags & (FS_APPEND_FL | FS_IMMUTABLE_FL)) != 0;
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
// name is gone afterwards, whatever failed. kRefused when the file system will not rename
// over base (a mount point, another file system, a name that may not be replaced).
Outcome Commit(Fd& file, int dir, const char* temp, const char* base)
{
    Outcome o = Outcome::kFailed;
    if (file.Close()) {
        if (beforeName)
            beforeName();
        if (::renameat(dir, temp, dir, base) == 0)
            return Outcome::kDone;
        if (errno == EBUSY || errno == EXDEV || errno == EPERM)
            o = Outcome::kRefused;
    }
    ::unlinkat(dir, temp, 0);
    return o;
}

// A complete new file under a temporary name of its own, renamed over base; for file
// systems without unnamed files.
Outcome ReplaceNamed(int dir, const char* base, const Old* old, const std::uint8_t* data, std::uint32_t count)
{
    if (Sealed(dir))
        return Outcome::kRefused;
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
    if (Outcome o = Make(file.get(), old, data, count); o != Outcome::kDone) {
        ::unlinkat(dir, temp, 0);
        return o;
    }
    return Commit(file, dir, temp, base);
}

// Writes a complete unnamed file in dir, then gives it the name base: directly when base is
// new, else through a temporary name renamed over the old file. A new name not looked at
// (looked false) is only ever linked, which never takes a name that is there: where that
// cannot be done, kTaken says to look at the name first.
Outcome Replace(int dir, const char* base, const Old* old, const std::uint8_t* data, std::uint32_t count,
                bool looked = true)
{
    // A replacement is private to its owner until it has the old file's mode.
    Fd file(::openat(dir, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, old ? 0600 : 0666));
    if (!file.ok()) {
        if (Refusal(errno))
            return Outcome::kRefused;
        if (!looked)
            return Outcome::kTaken;
        return ReplaceNamed(dir, base, old, data, count);  // no unnamed files here
    }
    if (Outcome o = Make(file.get(), old, data, count); o != Outcome::kDone)
        return o;
    if (!old) {
        if (beforeName)
            beforeName();
        if (!Link(file.get(), dir, base)) {
            if (errno == EEXIST || (errno == ENOENT && !looked))
                return Outcome::kTaken;
            return errno == ENOENT ? ReplaceNamed(dir, base, old, data, count) : Outcome::kFailed;
        }
        if (file.Close())
            return Outcome::kDone;
        ::unlinkat(dir, base, 0);
        return Outcome::kFailed;
    }
    if (Sealed(dir))
        return Outcome::kRefused;
    HoldSignals held;
    char temp[kTempLen + 1];
    if (!UnderTempName(temp, [&](const char* name) { return Link(file.get(), dir, name); }))
        return errno == ENOENT ? ReplaceNamed(dir, base, old, data, count) : Outcome::kFailed;
    return Commit(file, dir, temp, base);
}

// Writes through an open descriptor. A regular file, st being what it was, is then cut to
// the new length and, when it is the caller's, given back the set-user-ID and set-group-ID
// bits that the write cleared; a set-group-ID bit that could not be given back refuses the
// write (EPERM) before anything is written, since the file would silently lose it.
bool WriteThrough(Fd& file, const struct stat* st, const std::uint8_t* data, std::uint32_t count)
{
    bool remode = st && (st->st_mode & (S_ISUID | S_ISGID)) != 0 && st->st_uid == ::geteuid();
    if (remode && (st->st_mode & S_ISGID) != 0 && !KeepsSetGid(st->st_gid)) {
        errno = EPERM;
        return false;
    }
    bool ok = WriteAll(file.get(), data, count);
    if (ok && st)
        ok = ::ftruncate(file.get(), count) == 0 && (!remode || Remode(file.get(), st->st_mode));
    return file.Close() && ok;
}

// Standard output itself: the report line would land in the file, or amid its bytes. With
// standard output closed, the target may have become descriptor 1 itself.
bool IsStdout(int fd, const struct stat& st)
{
    struct stat out {};
    if (fd == 1 || !(S_ISREG(st.st_mode) || S_ISFIFO(st.st_mode)) || ::fstat(1, &out) != 0 ||
        out.st_dev != st.st_dev || out.st_ino != st.st_ino)
        return false;
    errno = EBUSY;  // in use as standard output
    return true;
}

// A replacement keeps a file's identity only when base is the file itself, its one name,
// and the caller owns it.
bool Replaceable(int dir, const char* base, const struct stat& st)
{
    struct stat named {};
    return st.st_nlink == 1 && st.st_uid == ::geteuid() && ::fstatat(dir, base, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
           named.st_dev == st.st_dev && named.st_ino == st.st_ino;
}

// Symbolic links in a sticky directory anyone may write (such as /tmp) are followed only
// when they belong to the caller or to the directory's owner, whatever the system's own
// setting for that says: otherwise a link planted there by another user would choose which
// file the caller writes, or where the caller's new file is made. False, with EACCES, for
// a link that may not be followed.
bool MayFollow(int dir, const struct stat& link)
{
    struct stat d {};
    if (::fstatat(dir, "", &d, AT_EMPTY_PATH) != 0)
        return false;
    if ((d.st_mode & (S_ISVTX | S_IWOTH)) != (S_ISVTX | S_IWOTH) || link.st_uid == ::geteuid() || link.st_uid == d.st_uid)
        return true;
    errno = EACCES;
    return false;
}

// A link of the proc file system, such as a descriptor's link: the system opens the file it
// stands for, which its text need not name.
bool InProc(int dir)
{
    struct statfs sfs {};
    return ::fstatfs(dir, &sfs) == 0 && sfs.f_type == PROC_SUPER_MAGIC;
}

// The end of a chain of symbolic links: dir and base name it, st says what is there
// (st_mode 0 for nothing), and hops counts the links followed to it.
struct End {
    int dir;
    const char* base;
    struct stat st {};
    int hops = 0;
    Fd at{-1};  // the directory dir refers to, once a link has been followed
    char name[PATH_MAX] = {};
};

// As many links as the system follows in one name before it gives up with ELOOP.
constexpr int kMaxLinks = 40;

// Follows the chain of links from e.dir and e.base one link at a time, relative ones counting
// from the directory of their own link, to the first name that is not a link, or that is a
// link of the proc file system. kTaken when a name changed meanwhile.
Outcome Follow(End& e)
{
    char link[PATH_MAX];
    char linkDir[PATH_MAX];
    for (;; ++e.hops) {
        if (::fstatat(e.dir, e.base, &e.st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT)
                return Outcome::kFailed;
            e.st.st_mode = 0;
            return Outcome::kDone;
        }
        if (!S_ISLNK(e.st.st_mode) || InProc(e.dir))
            return Outcome::kDone;
        if (e.hops == kMaxLinks) {
            errno = ELOOP;
            return Outcome::kFailed;
        }
        if (!MayFollow(e.dir, e.st))
            return Outcome::kFailed;
        ssize_t n = ::readlinkat(e.dir, e.base, link, sizeof link - 1);
        if (n < 0)
            return errno == EINVAL || errno == ENOENT ? Outcome::kTaken : Outcome::kFailed;
        link[n] = '\0';
        const char* next = nullptr;
        if (!Split(link, linkDir, next))
            return Outcome::kFailed;
        e.at.Reset(::openat(e.dir, linkDir, O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!e.at.ok())
            return Outcome::kFailed;
        std::strcpy(e.name, next);
        e.dir = e.at.get();
        e.base = e.name;
    }
}

Outcome WriteAt(int dir, const char* base, const std::uint8_t* data, std::uint32_t count)
{
    // A symbolic link is not followed here but below, one link at a time.
    Fd target(::openat(dir, base, O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW));
    End e{dir, base};
    if (!target.ok()) {
        if (errno == ENOENT) {
            // Mostly a new name, given without looking at it first. A name that is there all
            // the same (a symbolic link to nothing, another writer's file) is looked at then:
            // it may lead elsewhere, where the write may succeed; a failure at a name that is
            // not a link stands.
            Outcome o = Replace(dir, base, nullptr, data, count, false);
            if (o == Outcome::kFailed) {
                int err = errno;
                struct stat st {};
                if (::fstatat(dir, base, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(st.st_mode)) {
                    errno = err;
                    return o;
                }
            }
            if (o == Outcome::kDone)
                return o;
        } else if (errno != ELOOP) {
            return Outcome::kFailed;
        }
        if (Outcome o = Follow(e); o != Outcome::kDone)
            return o;
        if (e.hops == 0 && e.st.st_mode != 0 && !S_ISLNK(e.st.st_mode))
            return Outcome::kTaken;  // no link after all: another writer's new file
        // Nothing at the end: a new file there, complete before its name appears.
        if (e.st.st_mode == 0)
            return Replace(e.dir, e.base, nullptr, data, count);
        // A link of the proc file system is opened as the system resolves it.
        target.Reset(::openat(e.dir, e.base, O_WRONLY | O_NOCTTY | O_CLOEXEC | (S_ISLNK(e.st.st_mode) ? 0 : O_NOFOLLOW)));
        if (!target.ok())
            return errno == ENOENT || errno == ELOOP ? Outcome::kTaken : Outcome::kFailed;
    }
    Old old{target.get(), {}};
    if (::fstat(target.get(), &old.st) != 0 || IsStdout(target.get(), old.st))
        return Outcome::kFailed;
    bool regular = S_ISREG(old.st.st_mode);
    if (regular && Replaceable(dir, base, old.st)) {
        Outcome o = Replace(dir, base, &old, data, count);
        if (o != Outcome::kRefused)
            return o;
    }
    return WriteThrough(target, regular ? &old.st : nullptr, data, count) ? Outcome::kDone : Outcome::kFailed;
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

bool WriteTo(int fd, const std::uint8_t* data, std::uint32_t count)
{
    return WriteAll(fd, data, count);
}

bool SameFile(int fd, const char* name)
{
    struct stat a {}, b {};
    return ::fstat(fd, &a) == 0 && ::stat(name, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool SameFile(const char* a, const char* b)
{
    struct stat sa {}, sb {};
    return ::stat(a, &sa) == 0 && ::stat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool OutputIsInput(int out, const char* in)
{
    struct stat o {}, i {};
    bool read = std::strcmp(in, "-") == 0 ? ::fstat(0, &i) == 0 : ::stat(in, &i) == 0;
    return ::fstat(out, &o) == 0 && S_ISREG(o.st_mode) && read && o.st_dev == i.st_dev && o.st_ino == i.st_ino;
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
    // A new file whose name another writer takes first replaces that writer's file on the
    // next attempt: the last one wins.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (Outcome o = WriteAt(dir.get(), base, data, count); o != Outcome::kTaken)
            return o == Outcome::kDone;
    }
    return false;
}

}  // namespace FileIO

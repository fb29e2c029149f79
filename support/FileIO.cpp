#include "FileIO.hpp"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace FileIO {

namespace {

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

std::string DirName(const std::string& path)
{
    auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Follows a chain of symbolic links to the name that will really be written; a dangling
// link yields its (absent) target. False on a loop or an unreadable link.
bool ResolveLinks(std::string& path)
{
    for (int depth = 0; depth < 40; ++depth) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return true;
        std::string target(static_cast<std::size_t>(st.st_size) + 1, '\0');
        ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
        if (n < 0 || static_cast<std::size_t>(n) >= target.size())
            return false;
        target.resize(static_cast<std::size_t>(n));
        path = target.front() == '/' ? target : DirName(path) + "/" + target;
    }
    return false;
}

mode_t NewFileMode()
{
    mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// Writes a temporary file beside path and renames it over path once complete.
bool ReplaceFile(const std::string& path, mode_t mode, const std::uint8_t* data, std::uint32_t count)
{
    auto slash = path.rfind('/');
    auto cut = slash == std::string::npos ? 0 : slash + 1;
    std::string tmp = path.substr(0, cut) + "." + path.substr(cut) + ".tmpXXXXXX";
    int fd = ::mkstemp(tmp.data());
    if (fd < 0)
        return false;
    bool ok = ::fchmod(fd, mode) == 0 && WriteAll(fd, data, count);
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(tmp.c_str(), path.c_str()) == 0;
    if (!ok)
        ::unlink(tmp.c_str());
    return ok;
}

bool WriteDirect(const std::string& path, const std::uint8_t* data, std::uint32_t count)
{
    int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = WriteAll(fd, data, count);
    return ::close(fd) == 0 && ok;
}

}  // namespace

bool ReadFile(const char* name, std::uint8_t* data, std::uint32_t size, std::uint32_t& got)
{
    int fd = ::open(name, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    std::uint32_t n = 0;
    bool ok = true;
    while (n < size) {  // pipes and terminals deliver less than asked for
        ssize_t r = ::read(fd, data + n, size - n);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            ok = false;
        if (r <= 0)
            break;
        n += static_cast<std::uint32_t>(r);
    }
    ::close(fd);
    if (ok)
        got = n;
    return ok;
}

bool WriteFile(const char* name, const std::uint8_t* data, std::uint32_t count)
{
    std::string path(name);
    if (path.empty() || !ResolveLinks(path))
        return false;
    // A file-size limit must fail the write, not kill the process and leave a temporary file.
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    bool ok;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0)
        ok = S_ISREG(st.st_mode) ? ReplaceFile(path, st.st_mode & 07777, data, count)
                                 : WriteDirect(path, data, count);
    else
        ok = errno == ENOENT && ReplaceFile(path, NewFileMode(), data, count);
    std::signal(SIGXFSZ, previous);
    return ok;
}

}  // namespace FileIO


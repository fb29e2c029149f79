#include "Harness.hpp"

#include <gtest/gtest.h>

#include "Console.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace test {

namespace fs = std::filesystem;

TempDir::TempDir()
{
    std::string tmpl = (fs::temp_directory_path() / "yavu-test-XXXXXX").string();
    // mkdtemp replaces the X's inside tmpl, so the path is stored only after the call.
    if (!::mkdtemp(tmpl.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
}

TempDir::~TempDir()
{
    std::error_code ec;
    // A test may have taken its own rights to the directory away; without them the removal would
    // fail. The error code keeps the destructor from throwing.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
}

std::vector<std::string> TempDir::List() const
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(path_))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

namespace {

std::string Slurp(int fd)
{
    std::string s;
    char chunk[4096];
    ssize_t n;
    while ((n = ::read(fd, chunk, sizeof chunk)) > 0)
        s.append(chunk, static_cast<std::size_t>(n));
    return s;
}

// Reads both descriptors to their ends, in the order the data comes.
void SlurpBoth(int outFd, int errFd, std::string& out, std::string& err)
{
    pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
    std::string* into[2] = {&out, &err};
    for (int open = 2; open > 0;) {
        if (::poll(fds, 2, -1) < 0)
            continue;
        for (int k = 0; k < 2; ++k) {
            if (fds[k].fd < 0 || fds[k].revents == 0)
                continue;
            char chunk[4096];
            ssize_t n = ::read(fds[k].fd, chunk, sizeof chunk);
            if (n > 0) {
                into[k]->append(chunk, static_cast<std::size_t>(n));
            } else {
                fds[k].fd = -1;
                --open;
            }
        }
    }
}

// A pseudo-terminal as a pair like a pipe's: [0] the master, read, [1] the terminal, which
// writes each byte as it is.
void Terminal(int ends[2])
{
    ends[0] = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    char name[128];
    if (ends[0] < 0 || ::grantpt(ends[0]) != 0 || ::unlockpt(ends[0]) != 0 || ::ptsname_r(ends[0], name, sizeof name) != 0)
        throw std::runtime_error("no pseudo-terminal");
    ends[1] = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios t{};
    if (ends[1] < 0 || ::tcgetattr(ends[1], &t) != 0)
        throw std::runtime_error("no pseudo-terminal");
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    ::tcsetattr(ends[1], TCSANOW, &t);
}

}  // namespace

Outcome RunProgram(const std::vector<std::string>& argv, const std::string& cwd, const RunOptions& options)
{
    int outFd = -1, errFd = -1, outPipe[2] = {-1, -1}, errPipe[2] = {-1, -1};
    const bool pipes = options.pipes || options.ttyOut || options.ttyErr;  // a terminal is read as a pipe is
    if (pipes) {
        for (auto [ends, tty] : {std::pair{outPipe, options.ttyOut}, std::pair{errPipe, options.ttyErr}}) {
            if (tty)
                Terminal(ends);
            else if (::pipe2(ends, O_CLOEXEC) != 0)
                throw std::runtime_error("pipe failed");
        }
    } else {
        char outTmpl[] = "/tmp/yavu-out-XXXXXX";
        char errTmpl[] = "/tmp/yavu-err-XXXXXX";
        outFd = ::mkstemp(outTmpl);
        errFd = ::mkstemp(errTmpl);
        ::unlink(outTmpl);
        ::unlink(errTmpl);
    }
    int nobody[2] = {-1, -1};  // a pipe whose reading end is gone before the program starts
    if (options.closedStdout) {
        if (::pipe2(nobody, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe failed");
        ::close(nobody[0]);
    }
    pid_t pid = ::fork();
    if (pid == 0) {
        int inFd = ::open(options.stdinFile.c_str(), O_RDONLY);
        ::dup2(inFd, 0);
        int toOut = pipes ? outPipe[1] : outFd;
        if (!options.stdoutFile.empty())
            toOut = ::open(options.stdoutFile.c_str(), O_WRONLY);
        else if (options.closedStdout)
            toOut = nobody[1];
        ::dup2(toOut, 1);
        ::dup2(pipes ? errPipe[1] : errFd, 2);
        for (const std::string& e : options.env)
            e.find('=') == std::string::npos ? ::unsetenv(e.c_str()) : ::putenv(const_cast<char*>(e.c_str()));
        ::signal(SIGPIPE, SIG_DFL);
        if (::chdir(cwd.c_str()) != 0)
            ::_exit(126);
        if (options.fd5 >= 0)
            ::dup2(options.fd5, 5);
        if (options.asNobody && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(125);
        for (auto [resource, value] : {std::pair{RLIMIT_FSIZE, options.fileSize}, std::pair{RLIMIT_AS, options.addressSpace}}) {
            if (value >= 0) {
                rlimit rl{static_cast<rlim_t>(value), static_cast<rlim_t>(value)};
                ::setrlimit(resource, &rl);
            }
        }
        ::signal(SIGXFSZ, options.ignoreXfsz ? SIG_IGN : SIG_DFL);
        std::vector<char*> args;
        for (const auto& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    Outcome o;
    if (options.closedStdout)
        ::close(nobody[1]);
    if (pipes) {
        ::close(outPipe[1]);
        ::close(errPipe[1]);
        SlurpBoth(outPipe[0], errPipe[0], o.out, o.err);
        outFd = outPipe[0];
        errFd = errPipe[0];
    }
    int st = 0;
    ::waitpid(pid, &st, 0);
    if (WIFEXITED(st))
        o.status = WEXITSTATUS(st);
    else if (WIFSIGNALED(st))
        o.signal = WTERMSIG(st);
    if (!pipes) {
        ::lseek(outFd, 0, SEEK_SET);
        ::lseek(errFd, 0, SEEK_SET);
        o.out = Slurp(outFd);
        o.err = Slurp(errFd);
    }
    ::close(outFd);
    ::close(errFd);
    return o;
}

int ProbeAddressSpace(const std::function<Outcome(long)>& run, const std::string& message)
{
    bool started = false;
    int stopped = 0;
    // From 512 KiB to 256 MiB in steps of 128 KiB; the shift by 10 turns KiB into bytes, so the
    // first limit is 524288.
    for (long kib = 512; kib <= 256 * 1024; kib += 128) {
        Outcome r = run(kib << 10);
        // 127 is what RunProgram's child exits with when execv fails. Such ends are excused only
        // until the first run that starts.
        if (!started && (r.signal != 0 || r.status == 127))
            continue;  // the system could not even map the program
        started = true;
        EXPECT_EQ(r.signal, 0) << kib << " KiB";
        if (r.status == 0 || r.signal != 0)
            return stopped;
        EXPECT_EQ(r.status, 1) << kib << " KiB";
        EXPECT_EQ(r.out, message + "\n") << kib << " KiB";
        ++stopped;
    }
    ADD_FAILURE() << "no run succeeded";
    return stopped;
}

std::string CaptureStdout(const std::function<void()>& fn)
{
    // Text buffered earlier must leave through the real descriptor 1, or it would end up in the
    // capture.
    std::fflush(stdout);
    char tmpl[] = "/tmp/yavu-cap-XXXXXX";
    int fd = ::mkstemp(tmpl);
    ::unlink(tmpl);
    int saved = ::dup(1);
    ::dup2(fd, 1);
    fn();
    // Flushed before descriptor 1 is restored, so that pending Console output lands in the file.
    Console::Flush();
    ::dup2(saved, 1);
    ::close(saved);
    ::lseek(fd, 0, SEEK_SET);
    std::string s = Slurp(fd);
    ::close(fd);
    return s;
}

std::string ReachableCopy(const TempDir& place, const std::string& bin)
{
    std::string copy = place / std::filesystem::path(bin).filename().string();
    WriteAll(copy, ReadAll(bin));
    if (::chmod(place.path().c_str(), 0755) != 0 || ::chmod(copy.c_str(), 0755) != 0)
        throw std::runtime_error("cannot make " + copy + " reachable");
    return copy;
}

Bytes ReadAll(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

void WriteAll(const std::string& path, const Bytes& data)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

bool Exists(const std::string& path)
{
    return ::access(path.c_str(), F_OK) == 0;
}

namespace {

yavu::Translator& TheTranslator()
{
    static yavu::Translator t;
    return t;
}

}  // namespace

yavu::Module LastFound()
{
    return TheTranslator().Found();
}

Translation Translate(const Bytes& object)
{
    yavu::Result r = TheTranslator().Translate(object);
    Translation t;
    t.error = r.error;
    t.file.assign(r.file.begin(), r.file.end());
    return t;
}

std::uint64_t LeAt(const Bytes& b, std::size_t at, int width)
{
    std::uint64_t v = 0;
    // From the highest byte down: bytes 34 12 in hex with width 2 give 0x12, then 0x1234.
    for (int k = width - 1; k >= 0; --k)
        v = v << 8 | b.at(at + static_cast<std::size_t>(k));
    return v;
}

void PutLe(Bytes& b, std::size_t at, int width, std::uint64_t v)
{
    for (int k = 0; k < width; ++k)
        b.at(at + static_cast<std::size_t>(k)) = static_cast<std::uint8_t>(v >> (8 * k));
}

}  // namespace test

void yavu::PrintTo(Error e, std::ostream* os)
{
    *os << (e == Error::kNone ? "no error" : Message(e));
}

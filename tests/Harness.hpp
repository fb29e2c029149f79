// Helpers shared by the tests: temporary directories, running a program of the tool chain,
// capturing standard output, translating bytes in-process.
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "ImageFormat.hpp"
#include "Instr.hpp"
#include "ObjectFormat.hpp"
#include "Translate.hpp"

namespace test {

namespace le = yavu::le;
namespace zeq = yavu::zeq;
namespace instr = yavu::instr;
namespace format = yavu::format;

using Bytes = std::vector<std::uint8_t>;

// A fresh directory, removed with everything in it at the end of the scope.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }
    std::vector<std::string> List() const;  // names in the directory, sorted

private:
    std::string path_;
};

struct Outcome {
    int status = -1;       // exit status, -1 when the process was killed by a signal
    int signal = 0;
    std::string out, err;  // standard output and standard error
};

struct RunOptions {
    long fileSize = -1;       // RLIMIT_FSIZE in bytes; -1 leaves it
    long addressSpace = -1;   // RLIMIT_AS in bytes; -1 leaves it
    bool ignoreXfsz = false;  // start with SIGXFSZ ignored
    bool asNobody = false;    // run as user and group 65534, with no other groups
    int fd5 = -1;             // a descriptor the program gets as its descriptor 5
    std::string stdinFile = "/dev/null";
    std::string stdoutFile;   // standard output goes there (such as /dev/full) instead of to out
    bool pipes = false;       // out and err arrive through pipes, which no file-size limit stops
    bool closedStdout = false;  // standard output is a pipe that nobody reads
    // Standard output, standard error, each a pseudo-terminal of its own, which passes the
    // bytes unchanged (no CR before LF); out and err get what reaches them.
    bool ttyOut = false, ttyErr = false;
    std::vector<std::string> env;  // in the program's environment: "NAME=VALUE" set, "NAME" removed
};

// A copy of the program bin in place, which the ordinary user of asNobody can run wherever
// the build tree lies (a clone under a home of mode 700 is out of its reach); place is made
// reachable too. Returns the copy's path.
std::string ReachableCopy(const TempDir& place, const std::string& bin);

// Runs argv[0] with the arguments in directory cwd, with SIGPIPE at its default whatever the
// caller has.
Outcome RunProgram(const std::vector<std::string>& argv, const std::string& cwd = ".", const RunOptions& options = {});

// Runs run(limit) for address-space limits from too small to start in upwards, until a run
// succeeds. Once the program starts, every run must stop with status 1 and the message, or
// succeed, and never die by a signal. Returns how many runs stopped with the message.
int ProbeAddressSpace(const std::function<Outcome(long)>& run, const std::string& message);

// Standard output written by fn, through file descriptor 1.
std::string CaptureStdout(const std::function<void()>& fn);

Bytes ReadAll(const std::string& path);  // empty when absent
void WriteAll(const std::string& path, const Bytes& data);
bool Exists(const std::string& path);

// In-process translation, through one Translator that every call reuses.
struct Translation {
    yavu::Error error = yavu::Error::kNone;
    Bytes file;  // the image file, on success
};
Translation Translate(const Bytes& object);
yavu::Module LastFound();  // what the last Translate call found

template <typename T>
std::vector<T> Vec(std::span<const T> s)
{
    return {s.begin(), s.end()};
}

std::uint64_t LeAt(const Bytes& b, std::size_t at, int width);
void PutLe(Bytes& b, std::size_t at, int width, std::uint64_t v);  // throws past b's end

}  // namespace test

namespace yavu {
void PrintTo(Error e, std::ostream* os);  // failures name the message, not a number
}

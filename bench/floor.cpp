// The least a program can do to turn one file into another the way hoister does, with the
// same C library and linking: one 64 KiB read of the input, the output written under a
// temporary name and renamed over its name, one line on standard output. bench/compare.py
// times hoister against it.
//
//     floor IN OUT [COUNT]    writes the first COUNT bytes of the buffer (default: those read)
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace {

unsigned char buf[65536];
char temp[4096];

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return 1;
    int in = ::open(argv[1], O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return 1;
    ssize_t got = ::read(in, buf, sizeof buf);
    ::close(in);
    if (got < 0)
        return 1;
    std::size_t count = argc > 3 ? std::strtoul(argv[3], nullptr, 10) : static_cast<std::size_t>(got);
    std::size_t n = std::strlen(argv[2]);
    if (count > sizeof buf || n + 5 > sizeof temp)
        return 1;
    std::memcpy(temp, argv[2], n);
    std::memcpy(temp + n, ".tmp", 5);
    int out = ::open(temp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (out < 0)
        return 1;
    bool ok = ::write(out, buf, count) == static_cast<ssize_t>(count);
    ok = ::close(out) == 0 && ok;
    if (!ok || std::rename(temp, argv[2]) != 0) {
        ::unlink(temp);
        return 1;
    }
    static const char kLine[] = "floor: ok\n";
    return ::write(1, kLine, sizeof kLine - 1) == sizeof kLine - 1 ? 0 : 1;
}

/*
 * Formats numbers, bytes and names at the end of a growing buffer and sends that buffer to a file
 * descriptor. The number writers count their digits first, take room once and fill it from the
 * right. Pad and RightAlign change text not yet sent, so the size() they measure from must be
 * taken after the last Flush. The first failed write is remembered and stops later sending.
 */
#include "Out.hpp"

#include <cerrno>
#include <unistd.h>

#include "Console.hpp"

namespace yavu::dump {

namespace {

constexpr char kDigits[] = "0123456789abcdef";

// Of internal linkage, so that the escaping's instance stays inside the library.
struct Put {
    Out& out;
    void operator()(const char* chars, std::size_t n) const { out << std::string_view(chars, n); }
};

}  // namespace

void Out::Name(std::string_view name)
{
    Console::EachEscaped(name, Put{*this});
}

void Out::Dec(std::uint64_t v)
{
    std::size_t k = 1;
    for (std::uint64_t t = v; t >= 10; t /= 10)
        ++k;
    char* p = Room(k);
    n_ += k;
    do {
        p[--k] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
}

void Out::Signed(std::int64_t v)
{
    if (v < 0) {
        *this << '-';
        // Negated as unsigned, because the lowest int64_t has no positive counterpart; it comes
        // out as 9223372036854775808.
        Dec(0 - static_cast<std::uint64_t>(v));
    } else {
        Dec(static_cast<std::uint64_t>(v));
    }
}

void Out::Hex(std::uint64_t v, unsigned digits)
{
    std::size_t k = 1;
    for (std::uint64_t t = v >> 4; t != 0; t >>= 4)
        ++k;
    if (k < digits)
        k = digits;
    char* p = Room(2 + k);
    p[0] = '0';
    p[1] = 'x';
    n_ += 2 + k;
    for (p += 2; k > 0; v >>= 4)
        p[--k] = kDigits[v & 15];
}

void Out::HexRight(std::uint64_t v, std::size_t width)
{
    std::size_t k = 1;
    for (std::uint64_t t = v >> 4; t != 0; t >>= 4)
        ++k;
    // For 0x1f in width 8, k is 2 and 4 blanks go in front; a number wider than width is not cut.
    std::size_t blanks = width > k + 2 ? width - k - 2 : 0;
    char* p = Room(blanks + 2 + k);
    n_ += blanks + 2 + k;
    std::memset(p, ' ', blanks);
    p += blanks;
    p[0] = '0';
    p[1] = 'x';
    for (p += 2; k > 0; v >>= 4)
        p[--k] = kDigits[v & 15];
}

void Out::HexBytes(const std::uint8_t* p, std::size_t n)
{
    if (n == 0)
        return;
    char* o = Room(3 * n);
    for (std::size_t i = 0; i < n; ++i) {
        o[3 * i] = kDigits[p[i] >> 4];
        o[3 * i + 1] = kDigits[p[i] & 15];
        o[3 * i + 2] = ' ';
    }
    // The blank after the last byte is stored but not counted, so the next piece overwrites it.
    n_ += 3 * n - 1;
}

void Out::Pad(std::size_t from, std::size_t width)
{
    std::size_t have = n_ - from;
    if (have < width) {
        std::memset(Room(width - have), ' ', width - have);
        n_ += width - have;
    }
}

void Out::RightAlign(std::size_t from, std::size_t width)
{
    std::size_t have = n_ - from;
    if (have < width) {
        std::size_t k = width - have;
        char* p = Room(k);
        // Room may have moved the buffer, so the text's start is found from p; old and new places
        // can overlap, hence memmove.
        std::memmove(p - have + k, p - have, have);
        std::memset(p - have, ' ', k);
        n_ += k;
    }
}

void Out::Flush()
{
    // Without a descriptor the buffer is the result and must stay.
    if (fd_ < 0)
        return;
    Send(buf_.data(), n_);
    n_ = 0;
}

void Out::Write(std::string_view s)
{
    if (fd_ < 0) {
        *this << s;
        return;
    }
    Flush();
    Send(s.data(), s.size());
}

void Out::Send(const char* p, std::size_t left)
{
    while (left > 0 && ok_) {
        ssize_t n = ::write(fd_, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok_ = false;
            error_ = n < 0 ? errno : EIO;
            break;
        }
        // A write may take only part of the block; the rest goes out in the next round.
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

}  // namespace yavu::dump

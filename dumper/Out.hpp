// Text output that grows in one buffer and, when it writes to a file descriptor, goes out
// in large blocks: the listings of big images are millions of lines, so each piece is
// stored with one bounds check and no call.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace yavu::dump {

class Out {
public:
    Out() = default;                   // collects everything in text()
    explicit Out(int fd) : fd_(fd) {}  // writes to fd in blocks
    ~Out() { Flush(); }
    Out(const Out&) = delete;
    Out& operator=(const Out&) = delete;

    Out& operator<<(std::string_view s)
    {
        char* p = Room(s.size());
        std::memcpy(p, s.data(), s.size());
        n_ += s.size();
        return *this;
    }
    Out& operator<<(char c)
    {
        *Room(1) = c;
        ++n_;
        return *this;
    }
    // A file name, its control bytes escaped as every report line of the tool chain shows them.
    void Name(std::string_view name);
    void Dec(std::uint64_t v);
    void Signed(std::int64_t v);
    void Hex(std::uint64_t v, unsigned digits = 1);        // 0x and at least digits digits
    void HexRight(std::uint64_t v, std::size_t width);     // 0x and the digits, right-aligned in width
    void HexBytes(const std::uint8_t* p, std::size_t n);   // "d4 fa": two digits each, blank between
    void Pad(std::size_t from, std::size_t width);         // blanks until width bytes follow from
    void RightAlign(std::size_t from, std::size_t width);  // blanks in front of what follows from
    std::size_t size() const { return n_; }
    void Clear() { n_ = 0; }  // drops what has not been written
    void Reserve(std::size_t n)
    {
        if (buf_.size() < n)
            buf_.resize(n);
    }

    // Space for up to k bytes written in place, then Commit with the end of what was
    // written: for a line assembled without a call per piece.
    char* Begin(std::size_t k) { return Room(k); }
    void Commit(const char* end) { n_ = static_cast<std::size_t>(end - buf_.data()); }

    // Ends an item: a file descriptor gets the buffer once it is large.
    void Item()
    {
        if (fd_ >= 0 && n_ >= kBlock)
            Flush();
    }
    void Flush();
    // Flushes, then writes s as it stands, a text made whole elsewhere: no copy of it here.
    void Write(std::string_view s);
    bool ok() const { return ok_; }  // every write reached the descriptor
    int error() const { return error_; }  // errno of the write that failed
    std::string_view text() const { return {buf_.data(), n_}; }

private:
    static constexpr std::size_t kBlock = 1 << 18;

    void Send(const char* p, std::size_t n);  // to fd_, while every write so far reached it

    // Space for k more bytes at the end.
    char* Room(std::size_t k)
    {
        if (buf_.size() - n_ < k) [[unlikely]]
            buf_.resize(2 * (n_ + k) + 64);
        return buf_.data() + n_;
    }

    std::string buf_;  // n_ bytes of it are the text
    std::size_t n_ = 0;
    int fd_ = -1;
    bool ok_ = true;
    int error_ = 0;
};

}  // namespace yavu::dump

// The translation of an object file (.ZEB, 16-bit code) into a module image file (.ZEQ,
// 64-bit code), for programs that link it: hoister itself, zeqdump, a VM that loads object
// files directly, a build tool. A Translator owns its working state, allocated once when it
// is made (std::bad_alloc when that fails); every call reuses it and allocates nothing,
// and no call sees another's data.
//
// What a call returns borrows from the Translator: the spans of a Result, of Input() and of
// Found() point into its working state and stay valid until the next call on it or its
// destruction; a move hands the working state, and so what it lent, to the new object. A
// temporary Translator hands out nothing (those calls do not compile).
//
// Threads: Translators share nothing, neither with each other nor through any static or
// global state, so one Translator in each thread translates at once with no lock. One
// Translator serves one thread at a time: Translate, TranslateInput and writing into
// Input() change its working state, and from several threads need the caller's lock. While
// none of those runs on it, Found() and reading what its calls returned only read it, from
// any number of threads. Translate reads the object (it copies it in first) and nothing
// else of the caller's, so threads may translate the same bytes at once. Message and Name
// may be called from any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "Version.hpp"

#if __cplusplus >= 202002L  // else Version.hpp stops with its one line
#pragma GCC visibility push(default)

namespace yavu {

// Why an object file is refused. hoister tests in the order of the values up to kTooLarge;
// each value is kept for good, and a new reason is added at the end with the next value.
enum class Error : std::uint8_t {
    kNone = 0,
    kTooShort = 1,
    kSizeMismatch = 2,
    kTooManyDeps = 3,
    kDepsRange = 4,
    kDescRange = 5,
    kTooManyVars = 6,
    kVarsRange = 7,
    kProcsRange = 8,
    kTooManyProcs = 9,
    kGet16Range = 10,  // reserved, never returned: every word intake reads lies inside the input
    kTooLarge = 11,
};

// The line hoister stops with, such as "hoister: input too short"; "" for kNone. The texts
// are static.
[[nodiscard]] const char* Message(Error e) noexcept;

// A stable name for scripts and programs, such as "too-short"; "none" for kNone.
[[nodiscard]] const char* Name(Error e) noexcept;

// The values intake reads from the object file and the image layout that follows from them.
struct Layout {
    std::uint32_t ms, cs, ndeps;              // the header words
    std::uint32_t deps16, desc;               // code offsets of the dependency table and descriptor
    std::uint32_t procs16, flags8, vcnt;      // descriptor fields
    std::uint32_t k0, codeEnd;                // procedures, and the code offset where code ends
    std::uint32_t codeOff, procTabImg, imgLen;  // image offsets of code and table, image length
};

// What intake found in the object file and where the image placed it. A span that intake
// did not reach before a test failed is empty, and so is every value it did not reach.
struct Module : Layout {
    std::span<const std::uint32_t> varSizes;          // as the descriptor holds them
    std::span<const std::uint32_t> procedures;        // each procedure's entry code offset, in table order
    std::span<const std::uint32_t> entries;           // the sorted run boundaries, codeEnd last
    std::span<const std::uint8_t> dependencies;       // the dependency table, as the object file holds it
};

struct [[nodiscard]] Result {
    Error error = Error::kNone;
    std::uint32_t at = 0;  // object-file offset of the field whose test failed; 0 when none is named
    std::span<const std::uint8_t> file;  // the image file; empty after a failure

    explicit operator bool() const noexcept { return error == Error::kNone; }
    // True when intake accepted the object file: an object file too large to translate is
    // still an object file.
    [[nodiscard]] bool accepted() const noexcept { return error == Error::kNone || error == Error::kTooLarge; }
    [[nodiscard]] const char* message() const noexcept { return Message(error); }
    [[nodiscard]] const char* name() const noexcept { return Name(error); }
};

// Why intake refused an object file, in words: every field its failing test reads, with its
// value, the rule they break and what would pass. field is the one most likely wrong, which
// the bytes decide where two could explain the refusal (a descriptor that ends where cs
// says, a blob whose length matches the file); "" when the test reads no field. hoister's own
// line stays Message(error); this is for the tools that show where and why.
struct Refusal {
    std::string_view field;  // a name of the object-file header's or descriptor's rows, or "entry"
    std::uint32_t at = 0;    // the object-file offset of that field; 0 with no field
    std::string text;        // such as "cs 0x0 ends the blob before the descriptor at ms 0x53 ends (...)"
};

// The refusal of object, the file whose translation returned r, with what the translator
// found (its Found() after that call); r.error must not be kNone.
[[nodiscard]] Refusal Explain(const Result& r, const Module& found, std::span<const std::uint8_t> object);

// Movable, not copyable: a moved-from Translator may only be destroyed or assigned to.
class Translator {
public:
    Translator();
    ~Translator();
    Translator(const Translator&) = delete;
    Translator& operator=(const Translator&) = delete;
    Translator(Translator&&) noexcept = default;
    Translator& operator=(Translator&&) noexcept = default;

    // Translates the first 65536 bytes of object (a longer file is read only that far).
    [[nodiscard]] Result Translate(std::span<const std::uint8_t> object) & noexcept;
    Result Translate(std::span<const std::uint8_t> object) && = delete;

    // The input buffer, for a caller that reads the object file straight into it, and the
    // translation of its first got bytes (at most the buffer's size).
    [[nodiscard]] std::span<std::uint8_t> Input() & noexcept;
    std::span<std::uint8_t> Input() && = delete;
    [[nodiscard]] Result TranslateInput(std::uint32_t got) & noexcept;
    Result TranslateInput(std::uint32_t got) && = delete;

    // What the last call found, also when it failed after intake.
    [[nodiscard]] Module Found() const& noexcept;
    Module Found() const&& = delete;

private:
    struct Work;
    struct Free {
        void operator()(Work* w) const noexcept;
    };
    std::unique_ptr<Work, Free> w_;
};

}  // namespace yavu

#pragma GCC visibility pop
#endif

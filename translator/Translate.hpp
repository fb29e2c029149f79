// The translation of an object file (.ZEB, 16-bit code) into a module image file (.ZEQ,
// 64-bit code), for programs that link it: hoister itself, zeqdump, a VM that loads object
// files directly, a build tool. A Translator owns its working state, allocated once when it
// is made (std::bad_alloc when that fails); every call reuses it and allocates nothing,
// and no call sees another's data.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

namespace yavu {

// Why an object file is refused, in the order the tests run.
enum class Error : std::uint8_t {
    kNone,
    kTooShort,
    kSizeMismatch,
    kTooManyDeps,
    kDepsRange,
    kDescRange,
    kTooManyVars,
    kVarsRange,
    kProcsRange,
    kTooManyProcs,
    kGet16Range,  // never returned: every word intake reads lies inside the loaded blob
    kTooLarge,
};

// The line hoister stops with, such as "hoister: input too short"; "" for kNone.
const char* Message(Error e);

// A stable name for scripts and programs, such as "too-short"; "none" for kNone.
const char* Name(Error e);

// The values intake reads from the object file and the image layout that follows from them.
struct Layout {
    std::uint32_t ms, cs, ndeps;              // the header words
    std::uint32_t deps16, desc;               // code offsets of the dependency table and descriptor
    std::uint32_t procs16, flags8, vcnt;      // descriptor fields
    std::uint32_t k0, codeEnd;                // procedures, and the code offset where code ends
    std::uint32_t codeOff, procTabImg, imgLen;  // image offsets of code and table, image length
};

// What intake found in the object file and where the image placed it. The spans point into
// the Translator and stay valid until its next call; a span that intake did not reach
// before a test failed is empty, and so is every value it did not reach.
struct Module : Layout {
    std::span<const std::uint32_t> varSizes;          // as the descriptor holds them
    std::span<const std::uint32_t> procedures;        // each procedure's entry code offset, in table order
    std::span<const std::uint32_t> entries;           // the sorted run boundaries, codeEnd last
    std::span<const std::uint8_t> dependencies;       // the dependency table, as the object file holds it
};

struct Result {
    Error error = Error::kNone;
    std::uint32_t at = 0;  // object-file offset of the field whose test failed; 0 when none is named
    std::span<const std::uint8_t> file;  // the image file; empty after a failure; valid until the next call

    explicit operator bool() const { return error == Error::kNone; }
    // True when intake accepted the object file: an object file too large to translate is
    // still an object file.
    bool accepted() const { return error == Error::kNone || error == Error::kTooLarge; }
    const char* message() const { return Message(error); }
    const char* name() const { return Name(error); }
};

class Translator {
public:
    Translator();
    ~Translator();
    Translator(const Translator&) = delete;
    Translator& operator=(const Translator&) = delete;

    // Translates the first 65536 bytes of object (a longer file is read only that far).
    Result Translate(std::span<const std::uint8_t> object);

    // The input buffer, for a caller that reads the object file straight into it, and the
    // translation of its first got bytes (at most the buffer's size).
    std::span<std::uint8_t> Input();
    Result TranslateInput(std::uint32_t got);

    // What the last call found, also when it failed after intake.
    Module Found() const;

private:
    struct Work;
    struct Free {
        void operator()(Work* w) const;
    };
    std::unique_ptr<Work, Free> w_;
};

}  // namespace yavu

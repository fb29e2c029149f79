// The translation of an object file (.ZEB, 16-bit code) into a module image file (.ZEQ,
// 64-bit code), for programs that link it: hoister itself, zeqdump, a VM that loads object
// files directly, a build tool. A Translator owns its working state, allocated once when it
// is made (std::bad_alloc when that fails); every call reuses it and allocates nothing,
// and no call sees another's data.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "ObjectFormat.hpp"

namespace Hoister {
struct State;
}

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
    kGet16Range,
    kTooLarge,
};

// The line hoister stops with, such as "hoister: input too short"; "" for kNone.
const char* Message(Error e);

// What intake found in the object file and where the image placed it; the fields after a
// failing test keep no meaning.
struct Module {
    std::uint32_t ms, cs, ndeps;              // the header words
    std::uint32_t deps16, desc;               // code offsets of the dependency table and descriptor
    std::uint32_t procs16, flags8, vcnt;      // descriptor fields
    std::uint32_t varSizes[Zeb::kMaxVars];
    std::uint32_t k0, codeEnd;                // procedures, and the code offset where code ends
    std::uint32_t procAddrs[Zeb::kMaxProcs + 1];   // each procedure's entry code offset
    std::uint32_t ents[Zeb::kMaxProcs + 2], nEnt;  // the sorted run boundaries
    std::uint32_t codeOff, procTabImg, imgLen;     // image offsets of code and table, image length
};

// The object-file offset of the field whose test failed with e, as far as what intake found
// before it names one; 0 for kNone and for the errors that name no single field.
std::uint32_t FailedField(Error e, const Module& m);

struct Result {
    Error error = Error::kNone;
    std::span<const std::uint8_t> file;  // the image file; valid until the next call

    explicit operator bool() const { return error == Error::kNone; }
    const char* message() const { return Message(error); }
};

class Translator {
public:
    Translator();
    ~Translator();
    Translator(const Translator&) = delete;
    Translator& operator=(const Translator&) = delete;

    // Translates the first 65536 bytes of object (a longer file is read only that far).
    Result Translate(std::span<const std::uint8_t> object);

    // The input buffer, for a caller that loads the object file straight into it; then
    // Translate(got) translates its first got bytes.
    std::span<std::uint8_t> Input();
    Result Translate(std::uint32_t got);

    // What the last call found, also when it failed after intake.
    const Module& Found() const;

private:
    struct Free {
        void operator()(Hoister::State* s) const;
    };
    std::unique_ptr<Hoister::State, Free> s_;
};

}  // namespace yavu

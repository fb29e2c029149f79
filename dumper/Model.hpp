// zeqdump's description of one file: what it holds, decoded into typed values, and what is
// wrong with it. The text and JSON views are both made from a Model; neither reads the
// other's output.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ImageFormat.hpp"
#include "Instr.hpp"
#include "ObjectFormat.hpp"
#include "Spaces.hpp"

namespace yavu::dump {

enum class Severity : std::uint8_t { kError, kWarning };

// Every finding zeqdump reports: its stable code and its severity. The manual lists the
// same codes.
#define ZEQDUMP_FINDINGS(F)                                   \
    F(kImageShort, "image-too-short", kError)                 \
    F(kImageLong, "image-too-long", kWarning)                 \
    F(kHeaderNotZero, "header-not-zero", kWarning)            \
    F(kChecksum, "checksum-mismatch", kError)                 \
    F(kTooManyVars, "too-many-vars", kError)                  \
    F(kTooManyDeps, "too-many-deps", kError)                  \
    F(kTablePastEnd, "table-past-end", kError)                \
    F(kVarsPastEnd, "vars-past-end", kError)                  \
    F(kDepsTooLong, "deps-too-long", kError)                  \
    F(kTableOverlap, "table-overlap", kError)                 \
    F(kDepsOverlap, "deps-overlap", kError)                   \
    F(kTableRemainder, "table-remainder", kError)             \
    F(kVcntLayout, "vcnt-layout", kError)                     \
    F(kEntryOutside, "entry-outside-code", kError)            \
    F(kTableTail, "table-tail", kError)                       \
    F(kEntryZero, "entry-zero", kWarning)                     \
    F(kCodeUnclaimed, "code-unclaimed", kWarning)             \
    F(kCodeUnnamed, "code-unnamed", kError)                   \
    F(kGeneratorUnnamed, "generator-code-unnamed", kWarning)  \
    F(kLostStep, "lost-step", kWarning)                       \
    F(kCut, "instruction-cut", kWarning)                      \
    F(kTargetNoStart, "target-no-instruction", kWarning)      \
    F(kRejected, "rejected", kError)                          \
    F(kObjectTooLarge, "output-too-large", kError)            \
    F(kPastInput, "past-input", kWarning)                     \
    F(kAfterDeps, "after-dependencies", kWarning)             \
    F(kProcOutside, "procedure-outside-code", kWarning)

#define ZEQDUMP_FINDING_ID(id, code, severity) id,
enum class Code : std::uint8_t { ZEQDUMP_FINDINGS(ZEQDUMP_FINDING_ID) };
#undef ZEQDUMP_FINDING_ID

struct CodeInfo {
    Code code;
    std::string_view name;
    Severity severity;
};

std::span<const CodeInfo> Codes();
const CodeInfo& Info(Code c);

// Where an offset counts from: the file, the image or the object file's blob.
using format::Space;

struct Finding {
    Code code;
    Space space;
    std::int64_t offset;
    std::string text;
};

enum class Kind : std::uint8_t { kImage, kObject, kUnknown };

// One listing line. at and len are in the space of the code (image or code offsets).
enum class Note : std::uint8_t {
    kNone,
    kPadding,  // a zero that may be padding in front of the procedure table
    kLost,     // no instruction decodes here; the row holds the rest of its block
    kCut,      // an instruction cut at its block's end; full holds its length
    kPastInput,  // a jump table whose default lies past the input space
};

// Sixteen bytes, since a 1 MiB image has a million of them; the values only some rows
// have are kept in Model::aux.
struct Row {
    std::uint32_t at = 0;
    std::uint32_t len = 0;  // bytes shown
    std::uint32_t aux = 0;  // index in Model::aux of its values, then its targets
    std::uint8_t op = 0;
    instr::Form form = instr::Form::kPlain;
    Note note = Note::kNone;
};

// A procedure of an image or a run of an object file: rows [row, next block's row).
struct Block {
    std::uint64_t from = 0, to = 0;
    std::uint32_t row = 0;
    bool otherForms = false;  // read in the forms its image's layout does not name
};

struct Var {
    std::uint64_t at, size;
};

struct Entry {
    std::uint64_t at;
    std::int64_t value;
    std::int64_t target;  // an image's wraps as 64-bit offsets do; read it unsigned
};

// What bounds an image's procedure table, which holds no count.
enum class Bound : std::uint8_t { kDeps, kImageEnd, kCode };

struct Model {
    std::string_view name;
    std::span<const std::uint8_t> bytes;  // the file, as the caller holds it
    Kind kind = Kind::kUnknown;
    bool fileOffsets = false;
    bool listed = false;  // rows and targets were kept

    // A module image.
    bool hasHeader = false;  // the module header lies inside the file
    bool headerZero = false;
    std::array<std::uint64_t, std::size(zeq::kModuleHeader)> header{};  // by kModuleHeader's rows
    std::uint32_t computed = 0;                                          // the byte sum
    bool placed = false;  // the layout fields agree, so the parts are listed
    bool generatorForms = false;
    Bound bound = Bound::kDeps;
    std::uint32_t boundEntry = 0;  // for kCode: the entry that names that code

    // An object file.
    bool hasObjectHeader = false;
    std::array<std::uint64_t, std::size(zeb::kHeader)> objectHeader{};
    std::uint64_t descAt = 0;
    std::array<std::uint64_t, std::size(zeb::kDescriptor)> descriptor{};
    std::uint64_t codeEnd = 0;
    std::vector<std::uint32_t> entryList;

    // Both.
    std::vector<Var> vars;
    std::uint64_t tableAt = 0;
    std::vector<Entry> entries;
    std::vector<std::uint64_t> deps;  // where each dependency entry starts
    bool hasCode = false;
    std::uint64_t codeFrom = 0, codeTo = 0;
    std::vector<Block> blocks;
    std::vector<Row> rows;
    // Row by row: a cut row's whole length; an immediate or a displacement; a jump table's
    // low bound and its high bound less the low; then the row's targets (code offsets
    // signed, image offsets as the 64-bit arithmetic wraps them).
    std::vector<std::uint64_t> aux;

    std::vector<Finding> findings;
    int errors = 0, warnings = 0;

    // Position off of space s as the views show it.
    std::int64_t Pos(Space s, std::int64_t off) const;
    Space Shown(Space s) const { return fileOffsets ? Space::kFile : s; }
    Space CodeSpace() const { return kind == Kind::kImage ? Space::kImage : Space::kCode; }
    // The file offset where space s counts from.
    static std::uint64_t Base(Space s) { return format::Start(s); }
    std::uint64_t CodeBase() const { return Base(CodeSpace()); }
    static std::uint32_t Values(const Row& r)
    {
        if (r.note == Note::kCut)
            return 1;
        if (r.note == Note::kLost || r.note == Note::kPadding)
            return 0;
        switch (r.form) {
        case instr::Form::kImmU16:
        case instr::Form::kImmS32:
        case instr::Form::kJumpLast:
        case instr::Form::kJumpNext:
        case instr::Form::kShortJump:
            return 1;
        case instr::Form::kTable:
            return 2;
        default:
            return 0;
        }
    }
    std::uint64_t Value(const Row& r, std::uint32_t k = 0) const { return aux[r.aux + k]; }
    std::uint32_t Targets(std::size_t row) const
    {
        std::size_t end = row + 1 < rows.size() ? rows[row + 1].aux : aux.size();
        return static_cast<std::uint32_t>(end - rows[row].aux - Values(rows[row]));
    }
    std::uint64_t Target(const Row& r, std::uint32_t k) const { return aux[r.aux + Values(r) + k]; }
};

struct Options {
    bool fileOffsets = false;  // offsets counted from the start of the file
    bool listing = true;       // keep the rows; findings are made either way
};

// Describes the file's bytes: a module image when they start with the magic, else an object
// file, or neither. Reads nothing outside bytes; the Model refers to bytes and name.
Model Describe(std::string_view name, std::span<const std::uint8_t> bytes, const Options& options);

}  // namespace yavu::dump

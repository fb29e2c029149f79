// yavu::inspect: the description of an object file (.ZEB) or a module image (.ZEQ), its
// headers, tables and code decoded into typed values, and the findings that say what is
// wrong with it; zeqdump's views are all made from one. A VM that validates an image before
// it loads it, or a build tool that checks what it made, calls Inspector::Check.
//
// Ownership: a Model refers to the file's bytes and its name as the caller holds them
// (bytes, name) and is valid only while they are; everything else in it, and every Report,
// is its own. Finding::field names a row of the format tables, which live for the whole
// program. An Inspector owns its working state; one serves one call at a time, and
// several serve several threads at once, each its own. No call sees another's data.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Version.hpp"

#if __cplusplus >= 202002L  // else Version.hpp stops with its one line
#include "Translate.hpp"
#include "detail/ImageFormat.hpp"
#include "detail/Instr.hpp"
#include "detail/ObjectFormat.hpp"
#include "detail/Spaces.hpp"

#pragma GCC visibility push(default)

namespace yavu::inspect {

enum class Severity : std::uint8_t { kError, kWarning };

// Every finding: its stable value (kept when codes are added; never reused), its stable
// name and its severity. zeqdump(1) lists the same codes.
#define YAVU_INSPECT_FINDINGS(F) \
    F(kImageShort, 1, "image-too-short", kError) \
    F(kImageLong, 2, "image-too-long", kWarning) \
    F(kHeaderNotZero, 3, "header-not-zero", kWarning) \
    F(kChecksum, 4, "checksum-mismatch", kError) \
    F(kTooManyVars, 5, "too-many-vars", kError) \
    F(kTooManyDeps, 6, "too-many-deps", kError) \
    F(kTablePastEnd, 7, "table-past-end", kError) \
    F(kVarsPastEnd, 8, "vars-past-end", kError) \
    F(kDepsTooLong, 9, "deps-too-long", kError) \
    F(kTableOverlap, 10, "table-overlap", kError) \
    F(kDepsOverlap, 11, "deps-overlap", kError) \
    F(kTableRemainder, 12, "table-remainder", kError) \
    F(kVcntLayout, 13, "vcnt-layout", kError) \
    F(kEntryOutside, 14, "entry-outside-code", kError) \
    F(kTableTail, 15, "table-tail", kError) \
    F(kEntryZero, 16, "entry-zero", kWarning) \
    F(kCodeUnclaimed, 17, "code-unclaimed", kWarning) \
    F(kCodeUnnamed, 18, "code-unnamed", kError) \
    F(kGeneratorUnnamed, 19, "generator-code-unnamed", kWarning) \
    F(kLostStep, 20, "lost-step", kWarning) \
    F(kCut, 21, "instruction-cut", kWarning) \
    F(kTargetNoStart, 22, "target-no-instruction", kWarning) \
    F(kRejected, 23, "rejected", kError) \
    F(kObjectTooLarge, 24, "output-too-large", kError) \
    F(kPastInput, 25, "past-input", kWarning) \
    F(kAfterDeps, 26, "after-dependencies", kWarning) \
    F(kProcOutside, 27, "procedure-outside-code", kWarning)

#define YAVU_INSPECT_FINDING_ID(id, value, name, severity) id = value,
enum class Code : std::uint16_t { YAVU_INSPECT_FINDINGS(YAVU_INSPECT_FINDING_ID) };
#undef YAVU_INSPECT_FINDING_ID

struct CodeInfo {
    Code code;
    std::string_view name;
    Severity severity;
};

#define YAVU_INSPECT_FINDING_ROW(id, value, name, severity) {Code::id, name, Severity::severity},
// Every code's row, in the order of the values.
inline constexpr CodeInfo kCodeRows[] = {YAVU_INSPECT_FINDINGS(YAVU_INSPECT_FINDING_ROW)};
#undef YAVU_INSPECT_FINDING_ROW
#undef YAVU_INSPECT_FINDINGS

// Every code in the order of its values, and the row of one.
std::span<const CodeInfo> Codes();
const CodeInfo& Info(Code c);

// Where an offset counts from: the file, the image or the object file's blob.
using format::Space;

// What is wrong, and where: the offset in its space, and the name of the field that is
// wrong ("" when the finding is about bytes rather than a field), such as "procTabImg".
struct Finding {
    Code code;
    Space space;
    std::int64_t offset;  // code offsets of an object file may lie below its blob
    std::string_view field;
    std::string text;  // one line, its offsets shown as the model shows them

    Severity severity() const { return Info(code).severity; }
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

// An operand of a listed instruction, read through its row of the instruction set.
struct Operand {
    instr::Role role;           // instr::RoleName names it
    std::uint64_t value;        // as the row reads it; a signed one read as std::int64_t
    bool isSigned;              // signed, or counting backward (its value is then negative)
    std::uint32_t width;        // bytes; a variable row's bytes up to the instruction's end
    std::uint64_t at;           // its first byte's file offset
    std::uint32_t cell;         // which cell, for a jump table's cells
    bool reaches;               // a displacement: target is the offset it names
    std::uint64_t target;       // in the code's space; an image's wraps, an object file's may be negative
};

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
    // The same, as it is written: image offsets read unsigned, as the 64-bit arithmetic
    // that makes them wraps them; a code offset below the blob with a minus sign.
    struct Written {
        bool minus;
        std::uint64_t magnitude;
    };
    Written Show(Space s, std::int64_t off) const
    {
        std::int64_t v = Pos(s, off);
        if (s == Space::kImage || v >= 0)
            return {false, static_cast<std::uint64_t>(v)};
        return {true, 0 - static_cast<std::uint64_t>(v)};
    }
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
        if (r.form == instr::Form::kTable)
            return 2;  // its low bound and its span
        instr::Role lead = instr::Lead(r.form);
        return lead == instr::Role::kImmediate || lead == instr::Role::kDisplacement ? 1 : 0;
    }
    std::uint64_t Value(const Row& r, std::uint32_t k = 0) const { return aux[r.aux + k]; }
    std::uint32_t Targets(std::size_t row) const
    {
        std::size_t end = row + 1 < rows.size() ? rows[row + 1].aux : aux.size();
        return static_cast<std::uint32_t>(end - rows[row].aux - Values(rows[row]));
    }
    std::uint64_t Target(const Row& r, std::uint32_t k) const { return aux[r.aux + Values(r) + k]; }

    // Row i's operands in the order they lie, each cell of a jump table one, through f;
    // none for a row that holds no whole instruction, nor for the image's added zero or
    // operand bytes an opcode does not have.
    template <typename F>
    void EachOperand(std::size_t i, F&& f) const
    {
        const Row& r = rows[i];
        if (r.note != Note::kNone && r.note != Note::kPastInput)
            return;
        for (const instr::Operand& o : OperandRows(r)) {
            if (o.role == instr::Role::kZero || (o.width == 0 && r.len <= o.at))
                continue;
            const std::uint32_t n = o.role == instr::Role::kCell ? Targets(i) - 1 : 1;
            for (std::uint32_t j = 0; j < n; ++j)
                f(Read(r, o, j));
        }
    }
    std::span<const instr::Operand> OperandRows(const Row& r) const;
    Operand Read(const Row& r, const instr::Operand& o, std::uint32_t cell) const;
};

struct Options {
    bool fileOffsets = false;  // offsets counted from the start of the file
    bool listing = true;       // keep the rows; findings are made either way
};

// The findings alone, as Inspector::Check gives them, and two verdicts on them. The loose
// one, the conversion to bool, is true without an error: the file can be read and listed,
// as a tool that reports what it finds wants. The strict one, clean(), is true without any
// finding: a VM's gate, since most warnings (a jump into an instruction, a procedure that
// starts inside one, an instruction cut at its procedure's end) mean the VM would
// misbehave on the image; zeqdump(1) says which.
struct Report {
    std::vector<Finding> findings;
    int errors = 0, warnings = 0;

    explicit operator bool() const { return errors == 0; }
    bool clean() const { return errors == 0 && warnings == 0; }
};

class Inspector {
public:
    Inspector() = default;  // allocates the translator's working state (std::bad_alloc)
    Inspector(const Inspector&) = delete;
    Inspector& operator=(const Inspector&) = delete;

    // Describes the file's bytes: a module image when they start with the magic, else an
    // object file, or neither. Reads nothing outside bytes; the Model refers to bytes and
    // name, which must outlive it.
    [[nodiscard]] Model Describe(std::string_view name, std::span<const std::uint8_t> bytes, const Options& options = {});
    // The findings of the same description, without its listing.
    [[nodiscard]] Report Check(std::span<const std::uint8_t> bytes);

    // Bytes that end with the call would leave the Model pointing at freed memory.
    Model Describe(std::string_view, std::vector<std::uint8_t>&&, const Options& = {}) = delete;

private:
    Translator translator_;  // an object file is described from its translation
};

}  // namespace yavu::inspect

#pragma GCC visibility pop
#endif

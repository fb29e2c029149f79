// The assembler's stages and what they hand each other: the parser turns the text's lines
// into a list of statements with their values, the layout gives each statement its file
// offset and each label its value, the encoder writes the bytes and judges every value.
// Each stage reports what it finds wrong with the line and column it came from.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "Fields.hpp"
#include "Instr.hpp"
#include "Lex.hpp"
#include "Mode.hpp"
#include "Text.hpp"

// Checked in the sanitizer, fuzz and debug builds; in a release build a bound that the
// arena's sizing guarantees costs nothing.
#if defined(YAVU_CHECKS)
#define TEXT_ASSERT(cond) ((cond) ? void(0) : __builtin_trap())
#else
#define TEXT_ASSERT(cond) void(0)
#endif

namespace yavu::text {

inline constexpr std::uint32_t kMaxLabels = 65536;
// The statements a text may hold, labels among them, so that the memory a text takes is
// bounded whatever its length.
inline constexpr std::uint32_t kMaxStmts = 4 * kMaxLabels;
// A label's statement when it lies past what is kept: it is never placed.
inline constexpr std::uint32_t kNoStmt = UINT32_MAX;
// The longest text read: a statement keeps where its line starts in 32 bits.
inline constexpr std::uint64_t kMaxText = UINT32_MAX;

// A list in room the Arena gave it for one text, as much as the text can fill: it never
// grows, so what it holds never moves and nothing is copied.
template <typename T>
class Row {
public:
    std::size_t size() const { return n_; }
    bool empty() const { return n_ == 0; }
    T& operator[](std::size_t i) { return at_[i]; }
    const T& operator[](std::size_t i) const { return at_[i]; }
    T& back() { return at_[n_ - 1]; }
    T* data() { return at_; }
    const T* data() const { return at_; }
    void Truncate(std::size_t n) { n_ = std::min(n_, n); }

    T& push_back(const T& v)
    {
        TEXT_ASSERT(n_ < room_);
        return at_[n_++] = v;
    }
    // Room for k more at the end, to be written in place.
    T* Grow(std::size_t k)
    {
        TEXT_ASSERT(k <= room_ - n_);
        n_ += k;
        return at_ + n_ - k;
    }

    T* begin() { return at_; }
    T* end() { return at_ + n_; }
    const T* begin() const { return at_; }
    const T* end() const { return at_ + n_; }

private:
    friend class Arena;
    T* at_ = nullptr;
    std::size_t n_ = 0, room_ = 0;
};

// One allocation that holds everything a text's parse keeps, sized from the text before it
// is read and carved into rows; it is kept for the next text, and replaced only by a text
// that needs more. Its pages are touched only as the rows fill, and are never freed one
// by one.
class Arena {
public:
    // Starts carving anew from the first byte, for a text that needs need bytes.
    void Start(std::size_t need)
    {
        if (need > room_) {
            block_.reset();  // the old block goes before the new one is taken
            block_.reset(new std::byte[need]);
            room_ = need;
        }
        used_ = 0;
    }
    // Gives row the room for n elements, empty.
    template <typename T>
    void Carve(Row<T>& row, std::size_t n)
    {
        static_assert(std::is_trivially_copyable_v<T> && alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);
        row.at_ = reinterpret_cast<T*>(block_.get() + used_);
        row.n_ = 0;
        row.room_ = n;
        used_ += Bytes<T>(n);
        TEXT_ASSERT(used_ <= room_);
    }
    // The bytes that n elements of T take, the next row's alignment kept.
    template <typename T>
    static constexpr std::size_t Bytes(std::size_t n)
    {
        return (n * sizeof(T) + kAlign - 1) / kAlign * kAlign;
    }

private:
    static constexpr std::size_t kAlign = 64;
    std::unique_ptr<std::byte[]> block_;
    std::size_t room_ = 0, used_ = 0;
};

// 32 bytes: a text may define a label every few lines.
struct Label {
    std::uint32_t at, len;  // its name in the text
    std::uint32_t line, col;
    std::uint32_t stmt;     // the first statement after it, so it lies where that one begins; or kNoStmt
    bool known;             // the layout up to it is known
    std::int64_t value;     // from the layout

    bool operator==(const Label&) const = default;
};
static_assert(sizeof(Label) == 32);

enum class Val : std::uint8_t { kNumber, kLabel, kString, kAuto };

// A value as the text wrote it.
struct Value {
    Val kind = Val::kNumber;
    bool neg = false, hex = false;  // a number's sign and base
    std::uint32_t col = 0, len = 0; // its characters in its statement's line
    std::uint32_t from = 0, n = 0;  // a string's bytes in the pool
    std::uint32_t label = 0;        // a label's index, once resolved
    std::uint64_t bits = 0;         // a number's bits

    bool operator==(const Value&) const = default;
};

enum class St : std::uint8_t {
    kBytes,       // .byte
    kWords,       // .u16, .u32, .u64
    kOrg,
    kAlign,
    kDescriptor,
    kField,       // a header or descriptor field
    kVar,
    kDep,
    kProc,
    kInsn,
};

// 44 bytes: a text's statements are most of what its assembly keeps.
struct Stmt {
    St kind = St::kBytes;
    std::uint8_t op = 0;
    instr::Form form = instr::Form::kPlain;
    Base base = Base::kFile;
    std::uint8_t width = 0;    // .u16/.u32/.u64: each value's bytes
    std::uint8_t fieldAt = 0;  // a field's place among those of the structure at base
    bool failed : 1 = false;  // its line has an error: not encoded
    bool sized : 1 = true;    // its size is known all the same
    bool known : 1 = true;    // the layout before it is known (set by the layout)
    bool cut : 1 = false;     // its values were too many to keep: laid out, never encoded
    std::uint32_t line = 0, col = 0;
    std::uint32_t v0 = 0, nv = 0;    // its values
    std::uint32_t index = 0;         // var and dep: which one
    std::uint32_t at = 0, size = 0;  // file offset and length, from the layout
    std::uint32_t lineAt = 0;        // where its line starts in the text
    // A byte list's bytes, a .u16/.u32/.u64 list's values, a jump table's cells, an escape's
    // sub-code: what decides its length, kept when its values are not. Each value or byte
    // takes a character of the text or more, so the count is less than 4 GiB.
    std::uint32_t bytes = 0;

    bool operator==(const Stmt&) const = default;
};
static_assert(sizeof(Stmt) == 44);

// Everything one run works in; kept from run to run. Its rows live in one arena sized from
// the text (Reset), so that the memory a text takes grows with what it holds, and is bounded
// by what a file can hold, not by the text's length: the parser keeps values only while
// they would fit a file (a text with more has an error among them), at most kMaxStmts
// statements, kMaxLabels labels and kMaxTextErrors errors.
struct Program {
    std::string_view text;
    const Mode* mode = nullptr;
    std::uint32_t first = 0;  // line of the first statement
    Arena arena;
    Row<Stmt> stmts;
    Row<Value> vals;
    Row<std::uint8_t> pool;     // strings' bytes
    Row<std::uint64_t> erred;   // a bit per line: set when it has its error
    std::uint64_t nErrors = 0;  // errors found, listed or not
    Row<Label> labelRow;
    Label* labels = nullptr;         // labelRow's, indexed by a label's number
    Row<std::uint32_t> slotRow;
    std::uint32_t* slots = nullptr;  // label index + 1; 0 where free
    std::uint32_t mask = 0;          // slots' count - 1, a power of two less one
    std::uint32_t nLabels = 0;
    std::uint32_t vars = 0, deps = 0;  // var and dep statements
    std::int64_t desc = -1;          // file offset of the descriptor, from the layout
    std::uint32_t depsAt = 0;        // file offset of the first dep statement; 0 for none
    std::uint32_t end = 0;           // file length, from the layout
    std::vector<Located>* errors = nullptr;

    // Reports message at column col (from 0) of line, unless the line has its error. Only
    // the errors of the first kMaxTextErrors + 1 lines are kept, as a heap whose top is the last.
    void Err(std::uint32_t line, std::uint32_t col, std::string message)
    {
        std::size_t word = line / 64;
        std::uint64_t bit = std::uint64_t{1} << (line % 64);
        TEXT_ASSERT(word < erred.size());
        if (erred[word] & bit)
            return;
        erred[word] |= bit;
        ++nErrors;
        if (errors->size() > kMaxTextErrors) {
            if (line > errors->front().line)
                return;
            std::pop_heap(errors->begin(), errors->end(), Earlier);
            errors->pop_back();
        }
        errors->push_back({line, col + 1, std::move(message)});
        std::push_heap(errors->begin(), errors->end(), Earlier);
    }

    void Err(Stmt& s, std::uint32_t col, std::string message)
    {
        s.failed = true;
        Err(s.line, col, std::move(message));
    }

    // Forgets the errors found so far.
    void ClearErrors()
    {
        errors->clear();
        std::fill(erred.begin(), erred.end(), 0);
        nErrors = 0;
    }

    // The errors in text order; past kMaxTextErrors, the last one says how many more there are.
    void SortErrors()
    {
        std::sort_heap(errors->begin(), errors->end(), Earlier);
        if (errors->size() > kMaxTextErrors)
            errors->back().message = "too many errors: " + std::to_string(nErrors - kMaxTextErrors) + " more from here on are not listed";
    }

    // Forgets the last text and makes room for what text can hold, in the room the last
    // took when it is enough; errors receive the next text's.
    void Reset(std::vector<Located>& into, std::string_view next);

    const Label* Find(std::string_view name) const;
    std::string_view Name(const Label& l) const { return text.substr(l.at, l.len); }
    std::uint32_t Index(const Label* l) const { return static_cast<std::uint32_t>(l - labels); }

    // The directive or name that begins statement s, and value v's characters in it.
    std::string_view Name(const Stmt& s) const;
    std::string_view Chars(const Stmt& s, const Value& v) const { return text.substr(std::size_t{s.lineAt} + v.col, v.len); }

    // The field a kField statement writes.
    const format::Field& FieldOf(const Stmt& s) const;

    // The bytes statement s takes in the file once it has its place (an .org's or .align's
    // padding aside).
    std::uint64_t Length(const Stmt& s) const;

private:
    // In text order, ties broken by column and message, so that no library orders them its own way.
    static bool Earlier(const Located& a, const Located& b)
    {
        return std::tie(a.line, a.column, a.message) < std::tie(b.line, b.column, b.message);
    }
};

// The most cells a jump table has in each format.
constexpr std::uint64_t MostCells(TextKind k)
{
    return k == TextKind::kImage ? instr::Tab64::kMaxCells : instr::Tab16::kMaxCells;
}

// Builds the statement list of p.text; false when the text's first statement is wrong, and
// nothing else was looked at.
bool Parse(Program& p);

std::uint32_t Hash(std::string_view name);

}  // namespace yavu::text

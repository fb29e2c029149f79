// The assembler's stages and what they hand each other: the parser turns the text's lines
// into a list of statements with their values, the layout gives each statement its file
// offset and each label its value, the encoder writes the bytes and judges every value.
// Each stage reports what it finds wrong with the line and column it came from.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Fields.hpp"
#include "Instr.hpp"
#include "Lex.hpp"
#include "Mode.hpp"
#include "Text.hpp"

namespace yavu::text {

inline constexpr std::uint32_t kMaxLabels = 65536;
inline constexpr std::uint32_t kSlots = 2 * kMaxLabels;  // a power of two, at most half full

struct Label {
    std::string_view name;
    std::uint32_t line, col;
    std::uint32_t stmt;     // the statement that defines it
    std::uint32_t slot;     // where the hash table holds it
    std::int64_t value;     // from the layout
    bool known;             // the layout up to it is known

    bool operator==(const Label&) const = default;
};

enum class Val : std::uint8_t { kNumber, kLabel, kString, kAuto };

// A value as the text wrote it.
struct Value {
    Val kind = Val::kNumber;
    bool neg = false, hex = false;  // a number's sign and base
    std::uint64_t bits = 0;         // a number's bits
    std::uint32_t col = 0;
    std::string_view text;          // its characters: a number as written, a label's name
    std::uint32_t from = 0, n = 0;  // a string's bytes in the pool
    std::uint32_t label = 0;        // a label's index, once resolved

    bool operator==(const Value&) const = default;
};

enum class St : std::uint8_t {
    kLabel,       // a label definition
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

struct Stmt {
    St kind = St::kBytes;
    bool failed = false;  // its line has an error: not encoded
    bool sized = true;    // its size is known all the same
    bool known = true;    // the layout before it is known (set by the layout)
    std::uint8_t op = 0;
    instr::Form form = instr::Form::kPlain;
    std::uint32_t width = 0;  // .u16/.u32/.u64: each value's bytes
    const format::Field* field = nullptr;
    Base base = Base::kFile;
    std::uint32_t line = 0, col = 0;
    std::uint32_t v0 = 0, nv = 0;    // its values
    std::uint32_t label = 0;         // kLabel: the label it defines
    std::uint64_t bytes = 0;         // a byte list's bytes; a jump table's cells
    std::uint32_t index = 0;         // var and dep: which one
    std::uint32_t at = 0, size = 0;  // file offset and length, from the layout
    std::string_view name;           // the directive or field as written

    bool operator==(const Stmt&) const = default;
};

// Everything one run works in; kept from run to run, so that a text no larger than an
// earlier one allocates nothing here.
struct Program {
    std::string_view text;
    const Mode* mode = nullptr;
    std::uint32_t first = 0;  // line of the first statement
    std::vector<Stmt> stmts;
    std::vector<Value> vals;
    std::vector<std::uint8_t> pool;  // strings' bytes
    std::vector<Token> toks;         // the line being parsed
    std::vector<std::uint8_t> erred; // per line: 1 when it has its error
    Label labels[kMaxLabels];
    std::uint32_t slots[kSlots];     // label index + 1; 0 where free
    std::uint32_t nLabels = 0;       // of the last text; their slots are freed for the next
    std::uint32_t vars = 0, deps = 0;  // var and dep statements
    std::int64_t desc = -1;          // file offset of the descriptor, from the layout
    std::uint32_t depsAt = 0;        // file offset of the first dep statement; 0 for none
    std::uint32_t end = 0;           // file length, from the layout
    std::vector<Located>* errors = nullptr;

    // Reports message at column col (from 0) of line, unless the line has its error.
    void Err(std::uint32_t line, std::uint32_t col, std::string message)
    {
        if (line < erred.size() && erred[line])
            return;
        if (line >= erred.size())
            erred.resize(line + 1, 0);
        erred[line] = 1;
        errors->push_back({line, col + 1, std::move(message)});
    }

    void Err(Stmt& s, std::uint32_t col, std::string message)
    {
        s.failed = true;
        Err(s.line, col, std::move(message));
    }

    // Forgets the last text, keeping the room it took; errors receive the next text's.
    void Reset(std::vector<Located>& into)
    {
        for (std::uint32_t j = 0; j < nLabels; ++j)
            slots[labels[j].slot] = 0;
        nLabels = 0;
        stmts.clear();
        vals.clear();
        pool.clear();
        erred.clear();
        mode = nullptr;
        first = 0;
        vars = deps = 0;
        desc = -1;
        depsAt = 0;
        end = 0;
        errors = &into;
    }

    const Label* Find(std::string_view name) const;
    std::uint32_t Index(const Label* l) const { return static_cast<std::uint32_t>(l - labels); }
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

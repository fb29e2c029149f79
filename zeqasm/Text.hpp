// The text form of both file formats: Assemble turns a text into the bytes of an object
// file (.ZEB) or a module image file (.ZEQ), Disassemble writes any such file, valid or
// damaged, as a text that assembles back to the same bytes. zeqasm(1) gives the grammar.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ImageFormat.hpp"
#include "ObjectFormat.hpp"

namespace yavu {

enum class TextKind : std::uint8_t { kNone, kObject, kImage };

// A problem in the text: its line and column (both from 1) and what is wrong there.
struct Located {
    std::uint32_t line = 0, column = 0;
    std::string message;
};

struct Assembly {
    TextKind kind = TextKind::kNone;  // what the text's first statement chose
    std::vector<std::uint8_t> bytes;  // the file, when there are no errors
    std::vector<Located> errors;      // one per problem, in text order
    std::vector<Located> warnings;    // what hoister or the VM would refuse in the file

    explicit operator bool() const { return errors.empty(); }
};

namespace text {
struct State;
}

// An Assembler owns its working state (label table, statement list and output buffer),
// allocated when it is made (std::bad_alloc when that fails) and grown only by a text of
// more statements than any before; Assemble otherwise allocates only in its result.
class Assembler {
public:
    Assembler();
    ~Assembler();
    Assembler(const Assembler&) = delete;
    Assembler& operator=(const Assembler&) = delete;

    Assembly Assemble(std::string_view text);

private:
    struct Free {
        void operator()(text::State* s) const;
    };
    std::unique_ptr<text::State, Free> s_;
};

// Assembles through one Assembler per thread.
Assembly Assemble(std::string_view text);

// The largest file either format allows, and so the largest that has a text form: an
// image file, or the bytes of an object file that are read.
inline constexpr std::uint32_t kMaxTextFile = std::max(zeq::kMaxFile, zeb::kMaxInput);

// The text form of file; nothing when it is larger than kMaxTextFile. A module image when
// the file starts with the magic, else an object file.
std::optional<std::string> Disassemble(std::span<const std::uint8_t> file);

}  // namespace yavu

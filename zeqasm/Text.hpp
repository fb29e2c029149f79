// The text form of both file formats: Assemble turns a text into the bytes of an object
// file (.ZEB) or a module image file (.ZEQ), Disassemble writes any such file, valid or
// damaged, as a text that assembles back to the same bytes. zeqasm(1) gives the grammar.
//
// Every result owns what it holds and borrows nothing from the object that made it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Translate.hpp"
#include "Version.hpp"

#if __cplusplus >= 202002L  // else Version.hpp stops with its one line
#pragma GCC visibility push(default)

namespace yavu {

// Each value is kept for good; a new kind is added at the end with the next value.
enum class TextKind : std::uint8_t { kNone = 0, kObject = 1, kImage = 2 };

// A problem in the text: its line and column (both from 1) and what is wrong there.
struct Located {
    std::uint32_t line = 0, column = 0;
    std::string message;
};

struct [[nodiscard]] Assembly {
    TextKind kind = TextKind::kNone;  // what the text's first statement chose
    std::vector<std::uint8_t> bytes;  // the file, when there are no errors
    std::vector<Located> errors;      // one per problem, in text order; see kMaxTextErrors.
                                      // A text longer than 4 GiB has one, at its start.
    std::vector<Located> warnings;    // what hoister or the VM would refuse in the file

    explicit operator bool() const noexcept { return errors.empty(); }
};

namespace text {
struct State;
}

// An Assembler owns its working state (label table, statement list), one block sized from
// each text's length, lines and colons before it is read (std::bad_alloc when that fails),
// kept for the next text and replaced only by a text that needs a larger one; Assemble
// otherwise allocates only in its result, where the file is written in place.
// Movable, not copyable: a moved-from Assembler may only be destroyed or assigned to. One
// thread at a time.
class Assembler {
public:
    Assembler();
    ~Assembler();
    Assembler(const Assembler&) = delete;
    Assembler& operator=(const Assembler&) = delete;
    Assembler(Assembler&&) noexcept = default;
    Assembler& operator=(Assembler&&) noexcept = default;

    [[nodiscard]] Assembly Assemble(std::string_view text);

private:
    struct Free {
        void operator()(text::State* s) const noexcept;
    };
    std::unique_ptr<text::State, Free> s_;
};

// The largest file either format allows, and so the largest that has a text form: an
// image file, or the bytes of an object file that are read. The text form's library checks
// it against the formats' own limits.
inline constexpr std::uint32_t kMaxTextFile = 65536;

// The most errors an Assembly lists, those of the first lines that have one; past them it
// lists one more, at the next such line, that says how many were left out.
inline constexpr std::uint32_t kMaxTextErrors = 1000;

// The kind of file a name's extension names: .ZEB or .ZEQ, in either case.
[[nodiscard]] TextKind NamedKind(std::string_view name) noexcept;

// A Disassembler owns the Translator (about 400 KB) that finds an object file's tables.
// Movable, not copyable; one thread at a time.
class Disassembler {
public:
    // The text form of file; nothing when it is larger than kMaxTextFile. named, the kind
    // the file's name says (NamedKind), decides whether it is written as a module image or
    // an object file, so that the text goes back under the same name; without one, a file
    // that starts with the magic is a module image and any other an object file.
    [[nodiscard]] std::optional<std::string> Disassemble(std::span<const std::uint8_t> file,
                                                         TextKind named = TextKind::kNone);

private:
    Translator translator_;
};

// Conveniences for a caller that keeps no working object: each keeps one Assembler or
// Disassembler per calling thread, made at its first call and freed when the thread ends.
[[nodiscard]] Assembly Assemble(std::string_view text);
[[nodiscard]] std::optional<std::string> Disassemble(std::span<const std::uint8_t> file,
                                                     TextKind named = TextKind::kNone);

}  // namespace yavu

#pragma GCC visibility pop
#endif

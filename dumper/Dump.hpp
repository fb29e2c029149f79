// yavu::dump: zeqdump's views of an object file (.ZEB) or a module image (.ZEQ), for
// programs that show files as zeqdump does: the listing (headers and tables, the code with
// or without jump arrows, the findings), the JSON document of zeqdump --json (its schema is
// installed as share/yavu/zeqdump.schema.json), the control flow as a Graphviz graph, the
// findings one a line, and the text form that zeqasm assembles. Each is byte for byte what
// zeqdump writes with the same options.
//
// Ownership: every view is a std::string of its own. A call borrows its Model (which borrows
// the file's bytes and name, see Inspect.hpp), or the bytes and name of an Input, only while
// it runs, and keeps nothing of them.
//
// Threads: the functions over a Model keep no state; any number of threads call them at
// once, on the same Model too. A Dumper owns its working state (an Inspector and a
// Disassembler); one serves one thread at a time, and several serve several threads.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "Inspect.hpp"
#include "Text.hpp"
#include "Version.hpp"

#if __cplusplus >= 202002L  // else Version.hpp stops with its one line
#pragma GCC visibility push(default)

namespace yavu::dump {

// The JSON documents' own version ("format"): it changes when a key changes meaning or type.
inline constexpr int kJsonFormat = 2;

// What the listing shows: zeqdump shows all but the arrows and the colour; --headers is
// {.code = false}, --code {.headers = false}, --visualize-jumps {.jumps = true}.
struct View {
    bool headers = true;
    bool code = true;
    bool jumps = false;  // arrows for the jumps beside the listing
    bool colour = false; // headings bold, severities coloured; removing the colour leaves the plain text
};

// ---- from a Model (Inspector::Describe) ----

// "== name", the headers and tables and/or the code listing, then the findings.
[[nodiscard]] std::string Listing(const inspect::Model& m, const View& view = {});
// One JSON document on one line; its offsets count as the Model's do (Options::fileOffsets).
[[nodiscard]] std::string Json(const inspect::Model& m);
// The control flow as one Graphviz graph.
[[nodiscard]] std::string Dot(const inspect::Model& m);
// One line per finding, each led by the file's name and ending with the finding's code.
[[nodiscard]] std::string Findings(const inspect::Model& m, bool colour = false);
// The text form of the Model's file, written as the kind its name's extension names
// (NamedKind); nothing when the file is larger than kMaxTextFile. Keeps one Disassembler
// per calling thread.
[[nodiscard]] std::optional<std::string> Asm(const inspect::Model& m);

// The words the JSON document uses for a finding's severity and for the space of an offset
// as the Model shows it ("error", "warning"; "image", "code", "file"). Static texts.
[[nodiscard]] std::string_view SeverityName(inspect::Severity s) noexcept;
[[nodiscard]] std::string_view SpaceName(const inspect::Model& m, inspect::Space s) noexcept;

// ---- from bytes ----

// A file as zeqdump reads it: its name (shown in the views; its extension chooses the text
// form's kind) and its bytes, both borrowed for one call.
struct Input {
    std::string_view name;
    std::span<const std::uint8_t> bytes;
    bool fileOffsets = false;  // offsets counted from the start of the file (--file-offsets)
};

class Dumper {
public:
    Dumper() = default;  // allocates the Inspector's and Disassembler's translators (std::bad_alloc)
    Dumper(const Dumper&) = delete;
    Dumper& operator=(const Dumper&) = delete;

    [[nodiscard]] std::string Listing(const Input& in, const View& view = {});
    [[nodiscard]] std::string Json(const Input& in);
    [[nodiscard]] std::string Dot(const Input& in);
    [[nodiscard]] std::string Findings(const Input& in, bool colour = false);
    [[nodiscard]] std::optional<std::string> Asm(const Input& in);

private:
    inspect::Inspector inspector_;
    Disassembler disassembler_;
};

}  // namespace yavu::dump

#pragma GCC visibility pop
#endif

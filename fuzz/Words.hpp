// The words of the text form's grammar, for the text mutator and the text targets'
// dictionary: the first statements, the field names and the instruction forms' names come
// from the tables the assembler reads, so a new field or form is fuzzed as soon as it exists.
#pragma once

#include <string_view>

#include "Instr.hpp"
#include "Mode.hpp"

namespace yavu::fuzz {

// The directives and statements the assembler names in its own code, with the punctuation
// and escapes that the tokens are made of.
inline constexpr std::string_view kOwnWords[] = {
    ".byte", ".u16", ".u32", ".u64", ".org", ".align", ".descriptor", "var", "dep", "proc", "auto",
    ":", ",", ";", "\"", "\\x", "\\0", "\\n", "0x", "-0x",
};

// Calls f with each word once per place it comes from; a word may come twice.
template <typename F>
void ForEachWord(F f)
{
    for (const text::Mode* m : {&text::kObjectMode, &text::kImageMode}) {
        f(m->directive);
        for (const text::Struct& st : m->structs)
            for (const format::Field& field : st.fields)
                f(field.name);
    }
    for (int g = 0; g <= static_cast<int>(instr::Form::kShortJump); ++g)
        if (std::string_view name = instr::FormName(static_cast<instr::Form>(g)); !name.empty())
            f(name);
    for (std::string_view w : kOwnWords)
        f(w);
}

}  // namespace yavu::fuzz

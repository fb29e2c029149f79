// Structure-aware mutation of the text form for libFuzzer: whole statements (lines) are
// deleted, duplicated, swapped and crossed between texts, numbers are moved to the edges of
// the fields they go to, and words are replaced by the grammar's words or the text's own
// labels, so that most mutants still parse and reach the layout and the encoding. One in
// four mutations is libFuzzer's own, on bytes, so that new tokens still appear.
#pragma once

#include <cstddef>
#include <cstdint>

namespace yavu::fuzz {

// Mutates the text data[0, size) in place into at most maxSize bytes; returns its new size.
std::size_t MutateText(std::uint8_t* data, std::size_t size, std::size_t maxSize, unsigned seed);

// Writes to out (at most maxOut bytes) a text made of lines of a and lines of b; returns
// its size.
std::size_t CrossTexts(const std::uint8_t* a, std::size_t na, const std::uint8_t* b, std::size_t nb, std::uint8_t* out,
                       std::size_t maxOut, unsigned seed);

}  // namespace yavu::fuzz

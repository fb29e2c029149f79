// libFuzzer's mutation hooks for the targets that read texts: linking the text mutator
// (an object library) into a target gives it these.
#include "TextMutator.hpp"

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size, std::size_t maxSize, unsigned seed)
{
    return yavu::fuzz::MutateText(data, size, maxSize, seed);
}

extern "C" std::size_t LLVMFuzzerCustomCrossOver(const std::uint8_t* a, std::size_t na, const std::uint8_t* b, std::size_t nb,
                                                 std::uint8_t* out, std::size_t maxOut, unsigned seed)
{
    return yavu::fuzz::CrossTexts(a, na, b, nb, out, maxOut, seed);
}

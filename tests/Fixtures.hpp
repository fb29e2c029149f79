// Small object files for the translator's tests.
#pragma once

#include "Harness.hpp"
#include "Zeb.hpp"

namespace test {

// One procedure at code offset 0 of the given code; no variables, no dependencies.
inline Zeb::Module OneProc(std::vector<std::uint8_t> code = {212, 250, 80})
{
    Zeb::Module m;
    m.code = std::move(code);
    m.procs = {0};
    m.name = "t";
    return m;
}

// Header word at object-file offset at (2: ms, 4: cs, 6: ndeps).
inline void SetHeader(Bytes& f, std::uint32_t at, std::uint32_t v)
{
    PutLe(f, at, 2, v);
}

inline std::uint32_t Header(const Bytes& f, std::uint32_t at)
{
    return static_cast<std::uint32_t>(LeAt(f, at, 2));
}

// The image bytes of a translated file, image offset x at index x.
inline Bytes Image(const Bytes& file)
{
    return Bytes(file.begin() + 64, file.end());
}

inline std::int64_t ProcEntry(const Bytes& file, std::uint32_t j)
{
    std::uint64_t pt = LeAt(file, 64 + 0x128, 8);
    return static_cast<std::int64_t>(LeAt(file, 64 + pt + 8 * j, 8));
}

// Image offset that procedure j's entry names.
inline std::uint64_t ProcTarget(const Bytes& file, std::uint32_t j)
{
    std::uint64_t pt = LeAt(file, 64 + 0x128, 8);
    return pt + 8 * j + static_cast<std::uint64_t>(ProcEntry(file, j));
}

}  // namespace test

// The inputs the benchmarks share.
#pragma once

#include <cstdint>
#include <vector>

#include "ImageFormat.hpp"
#include "Instr.hpp"
#include "Translate.hpp"
#include "Zeb.hpp"

namespace yavu::bench {

using Bytes = std::vector<std::uint8_t>;

// The object file whose translation fills the largest image file exactly: immediates and
// backward jumps, one-byte instructions for the rest.
inline Bytes LargestObject()
{
    const std::uint32_t room = zeq::kMaxImage - zeq::CodeStart(0) - zeq::kEntry.width;
    const std::uint32_t group = 2 * instr::kWideLen + 1;
    Zeb::Code c;
    for (std::uint32_t n = 0; n < room / group; ++n) {
        std::uint32_t at = c.Here();
        c.Imm16(static_cast<std::uint16_t>(n));
        c.Jump(instr::kJump, at);
        c.Op(80);
    }
    for (std::uint32_t n = 0; n < room % group; ++n)
        c.Op(80);
    Zeb::Module m;
    m.code = c.bytes;
    m.procs = {0};
    m.name = "largest";
    return m.Build();
}

inline Bytes Largest()
{
    Translator t;
    Result r = t.Translate(LargestObject());
    return {r.file.begin(), r.file.end()};
}

}  // namespace yavu::bench

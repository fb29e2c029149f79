// The object file (.ZEB) layout: three header words, the blob (code, procedure table,
// descriptor and variable sizes), then the dependency table. Offsets inside the blob are
// code offsets, counted from the blob's first byte.
#pragma once

#include <cstdint>

namespace Zeb {

inline constexpr std::uint32_t kMaxInput = 65536;  // bytes of an object file that are read

// Header words, at object-file offsets.
inline constexpr std::uint32_t kMs = 2;     // code offset of the descriptor
inline constexpr std::uint32_t kCs = 4;     // length of the blob
inline constexpr std::uint32_t kNdeps = 6;  // number of dependency entries
inline constexpr std::uint32_t kBlob = 16;  // object-file offset of code offset 0

// Object-file offset of code offset p.
constexpr std::uint32_t File(std::uint32_t p)
{
    return p + kBlob;
}

// Descriptor fields, counted from the descriptor.
inline constexpr std::uint32_t kName = 0x42;       // 8 bytes, the module name
inline constexpr std::uint32_t kNameLen = 8;
inline constexpr std::uint32_t kDescWord = 0x4A;   // 16-bit
inline constexpr std::uint32_t kProcs16 = 0x4E;    // code offset of procedure-table entry 0
inline constexpr std::uint32_t kFlags = 0x50;
inline constexpr std::uint32_t kVcnt = 0x51;
inline constexpr std::uint32_t kVarSizes = 0x54;   // 16 bits per variable; the descriptor's length
inline constexpr std::uint32_t kVarSize = 2;

// The procedure table runs downward from procs16 in 16-bit words; entry j's word at
// procs16 - 2j counts from its own second byte, and the first word that is not negative
// ends the table.
inline constexpr std::uint32_t kEntry = 2;
inline constexpr std::uint32_t kEntryFrom = 1;

// The dependency table follows the blob; the image keeps the first kDepKept bytes of each
// entry.
inline constexpr std::uint32_t kDep = 12;
inline constexpr std::uint32_t kDepKept = 8;

inline constexpr std::uint32_t kMaxProcs = 255;
inline constexpr std::uint32_t kMaxVars = 32;
inline constexpr std::uint32_t kMaxDeps = 32;

}  // namespace Zeb

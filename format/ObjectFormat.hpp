// The object file (.ZEB) layout: a 16-byte header, the blob (code, procedure table,
// descriptor and variable sizes), then the dependency table. Offsets inside the blob are
// code offsets, counted from the blob's first byte.
// Internal: installed as yavu/detail/ for yavu/Inspect.hpp; may change between minor versions.
#pragma once

#include <cstdint>

#include "Fields.hpp"

namespace yavu::zeb {

inline constexpr std::uint32_t kMaxInput = 65536;  // bytes of an object file that are read

// The header, at object-file offsets: only ms, cs and ndeps are read.
#define YAVU_ZEB_HEADER(F)                               \
    F(kIgnored0, "ignored0", 0, 2, kReserved)            \
    F(kMs, "ms", 2, 2, kNumber)    /* the descriptor */  \
    F(kCs, "cs", 4, 2, kNumber)    /* the blob's length */ \
    F(kNdeps, "ndeps", 6, 2, kNumber)                    \
    F(kIgnored8, "ignored8", 8, 8, kReserved)
YAVU_ZEB_HEADER(YAVU_FIELD_CONST)
inline constexpr format::Field kHeader[] = {YAVU_ZEB_HEADER(YAVU_FIELD_ROW)};
inline constexpr std::uint32_t kBlob = kIgnored8.end();  // object-file offset of code offset 0

// Object-file offset of code offset p.
constexpr std::uint32_t File(std::uint32_t p)
{
    return p + kBlob;
}

// The descriptor, counted from its first byte; the variable sizes follow it.
#define YAVU_ZEB_DESCRIPTOR(F)                             \
    F(kUnread00, "unread00", 0x00, 66, kReserved)          \
    F(kName, "moduleName", 0x42, 8, kText)                 \
    F(kDescWord, "descWord", 0x4A, 2, kNumber)             \
    F(kUnread4C, "unread4C", 0x4C, 2, kReserved)           \
    F(kProcs16, "procs16", 0x4E, 2, kNumber)  /* entry 0 */ \
    F(kFlags, "flags8", 0x50, 1, kNumber)                  \
    F(kVcnt, "vcnt", 0x51, 1, kNumber)                     \
    F(kUnread52, "unread52", 0x52, 2, kReserved)
YAVU_ZEB_DESCRIPTOR(YAVU_FIELD_CONST)
inline constexpr format::Field kDescriptor[] = {YAVU_ZEB_DESCRIPTOR(YAVU_FIELD_ROW)};
inline constexpr std::uint32_t kVarSizes = kUnread52.end();  // the descriptor's length
inline constexpr format::Field kVarSize{"size", 0, 2, format::Kind::kNumber};

// The code offset of variable size j of the descriptor at desc; for j = vcnt, where the
// descriptor ends. In the width of the arguments, as the offsets are computed where it is used.
template <class D, class J>
constexpr auto VarSizeAt(D desc, J j)
{
    return desc + kVarSizes + kVarSize.width * j;
}

// The procedure table runs downward from procs16 in 16-bit words; entry j's word at
// procs16 - 2j counts from its own second byte, and the first word that is not negative
// ends the table.
inline constexpr format::Field kEntry{"entry", 0, 2, format::Kind::kNumber};
inline constexpr std::uint32_t kEntryFrom = 1;

// The code offset of entry j of the table at procs16; HasEntry says whether it lies at code
// offset 0 or above.
constexpr std::uint32_t EntryAt(std::uint32_t procs16, std::uint32_t j)
{
    return procs16 - kEntry.width * j;
}

constexpr bool HasEntry(std::uint32_t procs16, std::uint32_t j)
{
    return kEntry.width * j <= procs16;
}

// The code offset where the procedure of the entry word at code offset e with value v
// starts; below code offset 0 for some words, which name no code.
constexpr std::int64_t EntryTarget(std::uint32_t e, std::int64_t v)
{
    return std::int64_t{e} + kEntryFrom + v;
}

// True when an entry word can hold v: a negative value, since the first word that is not
// negative ends the table.
constexpr bool EntryFits(std::int64_t v)
{
    return v < 0 && v >= -(std::int64_t{1} << (8 * kEntry.width - 1));
}

// A dependency entry: the image keeps its first bytes.
#define YAVU_ZEB_DEPENDENCY(F)            \
    F(kDepKept, "kept", 0, 8, kText)      \
    F(kDepDropped, "dropped", 8, 4, kReserved)
YAVU_ZEB_DEPENDENCY(YAVU_FIELD_CONST)
inline constexpr format::Field kDependency[] = {YAVU_ZEB_DEPENDENCY(YAVU_FIELD_ROW)};
inline constexpr std::uint32_t kDep = kDepDropped.end();

// The dependency table follows the blob of cs bytes; this is the object-file offset after
// it.
constexpr std::uint32_t DepsEnd(std::uint32_t cs, std::uint32_t ndeps)
{
    return File(cs) + kDep * ndeps;
}

inline constexpr std::uint32_t kMaxProcs = 255;
inline constexpr std::uint32_t kMaxVars = 32;
inline constexpr std::uint32_t kMaxDeps = 32;

static_assert(format::Tiles(kHeader) && format::Tiles(kDescriptor) && format::Tiles(kDependency));

}  // namespace yavu::zeb

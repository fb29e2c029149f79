// A fixed structure of either file format as a table of named fields. Every reader and
// writer takes a field's offset and width from its row, so a field is read with the width
// it has, and a new field is one new row.
// Internal: installed as yavu/detail/ for yavu/Inspect.hpp; may change between minor versions.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "Bytes.hpp"

namespace yavu::format {

enum class Kind : std::uint8_t {
    kNumber,    // an unsigned little-endian number of 1, 2, 4 or 8 bytes
    kText,      // characters up to the first NUL, or the whole field
    kReserved,  // never read; written as zero
};

struct Field {
    std::string_view name;
    std::uint32_t offset;  // from the start of the structure
    std::uint32_t width;   // in bytes
    Kind kind;

    constexpr std::uint32_t end() const { return offset + width; }
};

// True for a byte that a text shows as its own character: printable ASCII, the blank
// included.
constexpr bool Printable(std::uint8_t c)
{
    return c >= 0x20 && c < 0x7f;
}

// The number field f of the structure at base.
inline std::uint64_t Get(const std::uint8_t* base, const Field& f)
{
    const std::uint8_t* at = base + f.offset;
    switch (f.width) {
    case 1: return at[0];
    case 2: return le::Get16(at);
    case 4: return le::Get32(at);
    default: return le::Get64(at);
    }
}

inline void Put(std::uint8_t* base, const Field& f, std::uint64_t v)
{
    std::uint8_t* at = base + f.offset;
    switch (f.width) {
    case 1: at[0] = static_cast<std::uint8_t>(v); break;
    case 2: le::Put16(at, static_cast<std::uint32_t>(v)); break;
    case 4: le::Put32(at, static_cast<std::uint32_t>(v)); break;
    default: le::Put64(at, v); break;
    }
}

// True when the rows follow each other without gap or overlap from offset 0, and every
// number has a width a load can take.
constexpr bool Tiles(std::span<const Field> rows)
{
    std::uint32_t at = 0;
    for (const Field& f : rows) {
        if (f.offset != at || f.width == 0)
            return false;
        if (f.kind == Kind::kNumber && f.width != 1 && f.width != 2 && f.width != 4 && f.width != 8)
            return false;
        at = f.end();
    }
    return true;
}

}  // namespace yavu::format

// Expand one row of a field list (an X-macro of rows id, name, offset, width, kind) into a
// named constant, and into an element of the list's table.
#define YAVU_FIELD_CONST(id, name, offset, width, kind) \
    inline constexpr ::yavu::format::Field id{name, offset, width, ::yavu::format::Kind::kind};
#define YAVU_FIELD_ROW(id, name, offset, width, kind) id,

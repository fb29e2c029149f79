// What the text form knows of each format: the structures whose fields it names, where the
// offsets it writes count from, and the entries of the tables it builds.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "ImageFormat.hpp"
#include "ObjectFormat.hpp"
#include "Spaces.hpp"
#include "Text.hpp"

namespace yavu::text {

// Where a structure lies: at the file's start, the image's, or the descriptor's.
enum class Base : std::uint8_t { kFile, kImage, kDesc };

struct Struct {
    std::span<const format::Field> fields;
    Base base;
};

inline constexpr Struct kImageStructs[] = {{zeq::kFileHeaderFields, Base::kFile}, {zeq::kModuleHeader, Base::kImage}};
inline constexpr Struct kObjectStructs[] = {{zeb::kHeader, Base::kFile}, {zeb::kDescriptor, Base::kDesc}};

// One format as the text writes it.
struct Mode {
    TextKind kind;
    std::string_view directive;        // the text's first statement
    std::uint32_t space;               // file offset of offset 0: labels and .org count from it
    std::span<const Struct> structs;
    std::uint32_t headerEnd;           // file offset where the fixed header ends
    Base varBase;                      // the variable sizes follow the module header or the descriptor
    std::uint32_t varAt;
    format::Field varSize;
    std::uint32_t dep;                 // a dependency entry's bytes
    format::Field entry;               // a procedure-table entry
    std::uint32_t entryFrom;           // where it counts from
    // The fields that auto fills: the byte sum, and the counts of var and dep statements.
    std::string_view sum, varCount, depCount;
};

inline constexpr Mode kImageMode = {TextKind::kImage, ".zeq", format::Start(format::Space::kImage), kImageStructs, zeq::kFileHeader + zeq::kVarSizes,
                                    Base::kImage, zeq::kVarSizes, zeq::kVarSize, zeq::kDep.width, zeq::kEntry, zeq::kEntryFrom,
                                    zeq::kChecksum.name, zeq::kVcnt.name, zeq::kNdeps.name};
inline constexpr Mode kObjectMode = {TextKind::kObject, ".zeb", format::Start(format::Space::kCode), kObjectStructs, zeb::kBlob,
                                     Base::kDesc, zeb::kVarSizes, zeb::kVarSize, zeb::kDep, zeb::kEntry, zeb::kEntryFrom,
                                     "", zeb::kVcnt.name, zeb::kNdeps.name};

}  // namespace yavu::text

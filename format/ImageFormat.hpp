// The module image (.ZEQ) layout shared by every program that writes or reads one:
// a 64-byte file header, then the image. Offsets below are image offsets (file offset - 64)
// unless their name says otherwise.
// Internal: installed as yavu/detail/ for yavu/Inspect.hpp; may change between minor versions.
#pragma once

#include <algorithm>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#elif defined(__wasm_simd128__)
#include <wasm_simd128.h>
#endif

#include "Fields.hpp"

namespace yavu::zeq {

// The file header, at file offsets.
#define YAVU_ZEQ_FILE_HEADER(F)             \
    F(kMagicField, "magic", 0, 4, kText)    \
    F(kFileZero, "zero04", 4, 60, kReserved)
YAVU_ZEQ_FILE_HEADER(YAVU_FIELD_CONST)
inline constexpr format::Field kFileHeaderFields[] = {YAVU_ZEQ_FILE_HEADER(YAVU_FIELD_ROW)};
inline constexpr std::uint32_t kFileHeader = kFileZero.end();  // file bytes in front of the image
inline constexpr char kMagic[4] = {'Y', 'A', 'V', 'U'};
inline constexpr std::uint32_t kMaxFile = 65536;  // largest module image file
inline constexpr std::uint32_t kMaxImage = kMaxFile - kFileHeader;

// The module header.
#define YAVU_ZEQ_MODULE_HEADER(F)                                    \
    F(kZero000, "zero000", 0x000, 264, kReserved)                    \
    F(kModuleName, "moduleName", 0x108, 8, kText)                    \
    F(kZero110, "zero110", 0x110, 8, kReserved)                      \
    F(kDescWord, "descWord", 0x118, 8, kNumber)                      \
    F(kChecksum, "checksum", 0x120, 4, kNumber) /* the byte sum */   \
    F(kFlags, "flags8", 0x124, 1, kNumber)                           \
    F(kVcnt, "vcnt", 0x125, 1, kNumber)                              \
    F(kNdeps, "ndeps", 0x126, 1, kNumber)                            \
    F(kZero127, "zero127", 0x127, 1, kReserved)                      \
    F(kProcTab, "procTabImg", 0x128, 8, kNumber) /* the procedure table */
YAVU_ZEQ_MODULE_HEADER(YAVU_FIELD_CONST)
inline constexpr format::Field kModuleHeader[] = {YAVU_ZEQ_MODULE_HEADER(YAVU_FIELD_ROW)};

// The variable sizes follow the module header, 64 bits each; the code area never starts
// lower than kMinCode.
inline constexpr std::uint32_t kVarSizes = kProcTab.end();
inline constexpr format::Field kVarSize{"size", 0, 8, format::Kind::kNumber};

// The image offset of variable size j; for j = vcnt, where the table ends. In the width of
// j, as the offsets are computed where it is used.
template <class J>
constexpr auto VarSizeAt(J j)
{
    return kVarSizes + kVarSize.width * j;
}
inline constexpr std::uint32_t kMinCode = 0x138;

// Procedure-table entries are 64-bit, each counting from its own first byte; dependency
// entries are 8 bytes and end the image.
inline constexpr format::Field kEntry{"entry", 0, 8, format::Kind::kNumber};
inline constexpr std::uint32_t kEntryFrom = 0;
inline constexpr format::Field kDep{"dependency", 0, 8, format::Kind::kText};

// Where entry j of the procedure table at image offset pt lies.
constexpr std::uint64_t EntryAt(std::uint64_t pt, std::uint64_t j)
{
    return pt + std::uint64_t{kEntry.width} * j;
}

// The image offset that the entry at image offset t with value v names; offsets wrap as the
// VM's 64-bit arithmetic does.
constexpr std::uint64_t EntryTarget(std::uint64_t t, std::uint64_t v)
{
    return t + kEntryFrom + v;
}

// The value of the entry at image offset t that names image offset target.
constexpr std::uint64_t EntryValue(std::uint64_t t, std::uint64_t target)
{
    return target - (t + kEntryFrom);
}

// No translated instruction may end beyond this image offset.
inline constexpr std::uint32_t kLayoutLimit = 65535;

// The most variable sizes and dependencies an image holds.
inline constexpr std::uint32_t kMaxVars = 32;
inline constexpr std::uint32_t kMaxDeps = 32;

static_assert(format::Tiles(kFileHeaderFields) && format::Tiles(kModuleHeader));

// The procedure table and the code area start at multiples of this.
inline constexpr std::uint32_t kAlign = 8;

constexpr std::uint32_t Align8(std::uint32_t c)
{
    return c % kAlign == 0 ? c : c + kAlign - c % kAlign;
}

// Image offset where the code area starts for a module with vcnt variable sizes.
constexpr std::uint32_t CodeStart(std::uint32_t vcnt)
{
    std::uint32_t c = Align8(VarSizeAt(vcnt));
    return c < kMinCode ? kMinCode : c;
}

// The sum of the n bytes at b, modulo 2^32, sixteen at a time in portable code: each step
// adds its bytes into 16-bit lanes of two words, which 64 steps cannot overflow, and the
// lanes are folded after them.
inline std::uint32_t ByteSumWords(const std::uint8_t* b, std::uint32_t n)
{
    constexpr std::uint64_t kBytes = 0x00FF00FF00FF00FF, kHalves = 0x0000FFFF0000FFFF;
    constexpr std::uint32_t kStep = 16, kBlock = 64 * kStep;  // 64 steps * 4 bytes * 255 < 65536
    std::uint32_t sum = 0, i = 0;
    while (n - i >= kStep) {
        std::uint32_t stop = i + std::min((n - i) / kStep * kStep, kBlock);
        std::uint64_t even = 0, odd = 0;
        for (; i < stop; i += kStep) {
            std::uint64_t v = le::Get64(b + i), w = le::Get64(b + i + 8);
            even += (v & kBytes) + (w & kBytes);
            odd += (v >> 8 & kBytes) + (w >> 8 & kBytes);
        }
        std::uint64_t lanes = even + odd;
        lanes = (lanes & kHalves) + (lanes >> 16 & kHalves);
        sum += static_cast<std::uint32_t>(lanes) + static_cast<std::uint32_t>(lanes >> 32);
    }
    for (; i < n; ++i)
        sum += b[i];
    return sum;
}

#if defined(__SSE2__)
// The same sum with psadbw, which adds eight bytes into a 64-bit lane in one instruction.
// Four sums in flight, 64 bytes a step, so that the loads rather than the additions set the
// pace.
inline std::uint32_t ByteSumSse2(const std::uint8_t* b, std::uint32_t n)
{
    const __m128i zero = _mm_setzero_si128();
    auto sad = [b, zero](std::uint32_t i) {
        return _mm_sad_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i)), zero);
    };
    __m128i s0 = zero, s1 = zero, s2 = zero, s3 = zero;
    std::uint32_t i = 0;
    for (const std::uint32_t end = n / 64 * 64; i < end; i += 64) {
        s0 = _mm_add_epi64(s0, sad(i));
        s1 = _mm_add_epi64(s1, sad(i + 16));
        s2 = _mm_add_epi64(s2, sad(i + 32));
        s3 = _mm_add_epi64(s3, sad(i + 48));
    }
    for (const std::uint32_t end = n / 16 * 16; i < end; i += 16)
        s0 = _mm_add_epi64(s0, sad(i));
    s0 = _mm_add_epi64(_mm_add_epi64(s0, s1), _mm_add_epi64(s2, s3));
    s0 = _mm_add_epi64(s0, _mm_unpackhi_epi64(s0, s0));
    auto sum = static_cast<std::uint32_t>(_mm_cvtsi128_si32(s0));
    for (; i < n; ++i)
        sum += b[i];
    return sum;
}
#elif defined(__wasm_simd128__)
// The same sum in WebAssembly's vectors, in a fifth of the portable words' time there: each
// step adds pairs of bytes into 16-bit lanes, which 128 steps cannot overflow, and the lanes
// are folded into 32-bit ones after them.
inline std::uint32_t ByteSumSimd128(const std::uint8_t* b, std::uint32_t n)
{
    constexpr std::uint32_t kStep = 16, kBlock = 128 * kStep;
    static_assert(kBlock / kStep * 2 * 255 <= 0xFFFF);
    v128_t total = wasm_i32x4_splat(0);
    std::uint32_t i = 0;
    while (n - i >= kStep) {
        std::uint32_t stop = i + std::min((n - i) / kStep * kStep, kBlock);
        v128_t lanes = wasm_i16x8_splat(0);
        for (; i < stop; i += kStep)
            lanes = wasm_i16x8_add(lanes, wasm_u16x8_extadd_pairwise_u8x16(wasm_v128_load(b + i)));
        total = wasm_i32x4_add(total, wasm_u32x4_extadd_pairwise_u16x8(lanes));
    }
    std::uint32_t sum = 0;
    for (std::uint32_t lane : {wasm_u32x4_extract_lane(total, 0), wasm_u32x4_extract_lane(total, 1),
                               wasm_u32x4_extract_lane(total, 2), wasm_u32x4_extract_lane(total, 3)})
        sum += lane;
    for (; i < n; ++i)
        sum += b[i];
    return sum;
}
#endif

// The sum of the n bytes at b, modulo 2^32: psadbw where the processor has it, which every
// x86-64 one does, WebAssembly's vectors where the module was built for them, else the
// portable words.
inline std::uint32_t ByteSum(const std::uint8_t* b, std::uint32_t n)
{
#if defined(__SSE2__)
    return ByteSumSse2(b, n);
#elif defined(__wasm_simd128__)
    return ByteSumSimd128(b, n);
#else
    return ByteSumWords(b, n);
#endif
}

// The generators place the procedure table in front of the code, or right behind it
// unaligned, and jump with one-operand instructions of their own; the translator aligns the
// table behind the code.
constexpr bool GeneratorLayout(std::uint64_t procTabImg, std::uint32_t codeStart)
{
    return procTabImg < codeStart || Align8(static_cast<std::uint32_t>(procTabImg)) != procTabImg;
}

// Why the layout fields of a module header place no image: the first field, in this order,
// whose test fails.
enum class Misplaced : std::uint8_t {
    kNone,
    kTooManyVars,   // vcnt above kMaxVars
    kTooManyDeps,   // ndeps above kMaxDeps
    kTablePastEnd,  // procTabImg past the image's end
    kVarsPastEnd,   // the variable sizes run past it
    kDepsTooLong,   // the dependency table does not fit behind the variable sizes
    kTableOverlap,  // procTabImg lies in the module header or the variable sizes
    kDepsOverlap,   // the dependency table reaches back into the code or the procedure table
};

// Where the parts of an image lie (image offsets), as far as the tests found them.
struct Parts {
    std::uint64_t varsEnd = 0;             // the variable sizes run from kVarSizes up to here
    std::uint64_t codeLo = 0, codeHi = 0;  // the code area
    std::uint64_t depsAt = 0;              // the dependency table, up to the image's end
    bool front = false;                    // the procedure table stands in front of the code
};

// The parts of an image of imgLen bytes whose module header holds vcnt, ndeps and
// procTabImg pt. The variable sizes follow the module header; the procedure table follows
// them, in front of the code (as the generators place it) or behind it; the dependency
// table ends the image, behind the procedure table or, when that stands in front, behind
// the code. The table may not start inside the variable sizes: the parts never overlap.
constexpr Misplaced Place(std::uint64_t imgLen, std::uint64_t vcnt, std::uint64_t ndeps, std::uint64_t pt, Parts& p)
{
    if (vcnt > kMaxVars)
        return Misplaced::kTooManyVars;
    if (ndeps > kMaxDeps)
        return Misplaced::kTooManyDeps;
    if (pt > imgLen)
        return Misplaced::kTablePastEnd;
    p.varsEnd = VarSizeAt(vcnt);
    p.codeLo = CodeStart(static_cast<std::uint32_t>(vcnt));
    if (p.varsEnd > imgLen)
        return Misplaced::kVarsPastEnd;
    if (kDep.width * ndeps > imgLen - p.varsEnd)
        return Misplaced::kDepsTooLong;
    p.depsAt = imgLen - kDep.width * ndeps;
    if (pt < p.varsEnd)
        return Misplaced::kTableOverlap;
    p.front = pt < p.codeLo;
    if (p.depsAt < (p.front ? p.codeLo : pt))
        return Misplaced::kDepsOverlap;
    p.codeHi = p.front ? p.depsAt : pt;
    return Misplaced::kNone;
}

// The number of entries of the procedure table at image offset pt of img, which no field
// stores: the table runs in whole entries up to limit, where what follows it starts; one in
// front of the code (front) ends where the lowest code that its entries name begins.
// boundBy is then the entry that names it, else the number of entries.
inline std::uint64_t TableEntries(const std::uint8_t* img, std::uint64_t pt, std::uint64_t limit, bool front,
                                  std::uint64_t& boundBy)
{
    std::uint64_t n = 0;
    boundBy = 0;
    bool bound = false;
    for (std::uint64_t t = pt; t + kEntry.width <= limit; t = EntryAt(t, 1), ++n) {
        std::uint64_t target = EntryTarget(t, format::Get(img + t, kEntry));
        if (front && target > pt && target < limit) {
            limit = target;
            boundBy = n;
            bound = true;
        }
    }
    if (!bound)
        boundBy = n;
    return n;
}

// The byte sum, modulo 2^32, of image offsets 0 to imgLen - 1 without the checksum field
// itself; file is the whole file, header included (the header is not summed).
inline std::uint32_t Checksum(const std::uint8_t* file, std::uint32_t imgLen)
{
    const std::uint8_t* img = file + kFileHeader;
    std::uint32_t sum = ByteSum(img, std::min(imgLen, kChecksum.offset));
    if (imgLen > kChecksum.end())
        sum += ByteSum(img + kChecksum.end(), imgLen - kChecksum.end());
    return sum;
}

// Stamps the magic into the file header and the checksum into the module header.
inline void Seal(std::uint8_t* file, std::uint32_t imgLen)
{
    for (std::uint32_t k = 0; k < kMagicField.width; ++k)
        file[kMagicField.offset + k] = static_cast<std::uint8_t>(kMagic[k]);
    format::Put(file + kFileHeader, kChecksum, Checksum(file, imgLen));
}

}  // namespace yavu::zeq

#include "Hoister.hpp"

#include <cstring>

#include "Instr.hpp"

namespace Hoister {

namespace {

namespace format = yavu::format;
namespace instr = yavu::instr;
using yavu::Error;
using instr::Form;

// Header words of the object file.
std::uint32_t H16(const State& s, const format::Field& f)
{
    return static_cast<std::uint32_t>(format::Get(s.src, f));
}

// Every caller reads inside the blob or the dependency table, both inside the loaded bytes.
std::uint32_t B(const State& s, std::uint32_t p)
{
    HOISTER_ASSERT(zeb::File(p) < s.got);
    return s.src[zeb::File(p)];
}

// A 16-bit word at code offset p. Intake has placed every word it reads inside the loaded
// blob, which ends at most 65520 bytes in, so the word never reaches past the input buffer.
std::uint32_t Get16(const State& s, std::uint32_t p)
{
    HOISTER_ASSERT(zeb::File(p) + 1 < s.got);
    return yavu::le::Get16(s.src + zeb::File(p));
}

std::int64_t Sig16(const State& s, std::uint32_t p)
{
    return static_cast<std::int16_t>(Get16(s, p));
}

void WB(State& s, std::uint32_t off, std::uint32_t v)
{
    s.dst[zeq::kFileHeader + off] = static_cast<std::uint8_t>(v);
}

void Put64(State& s, std::uint32_t off, std::uint64_t v)
{
    yavu::le::Put64(s.dst + zeq::kFileHeader + off, v);
}

// Image offset laid out for code offset x in this translation; 0 for every offset that starts no
// laid-out instruction and ends no run, those outside the input space included.
std::uint64_t MapAt(const State& s, std::int64_t x)
{
    return x >= s.ents[0] && x <= s.codeEnd ? s.map[static_cast<std::uint32_t>(x)] : 0;
}

// The lengths of the instruction at code offset p, by the decoder's own rule. Its fixed
// fields lie inside src: p lies below codeEnd, and the zeroed slack after the loaded bytes
// stands for what the decoder reads past them as 0.
void InstrInfo(const State& s, std::uint32_t p, std::uint32_t& sz16, std::uint32_t& out, std::uint32_t& op)
{
    static_assert(sizeof s.src - kBufSize >= instr::Tab16::kReach);
    HOISTER_ASSERT(zeb::File(p) < s.got);
    const std::uint8_t* at = s.src + zeb::File(p);
    instr::Lens n = instr::Lens16(at);
    op = at[0];
    sz16 = n.in;
    out = n.out;
}

// Inserts e into the sorted, duplicate-free entry list.
void AddEnt(State& s, std::uint32_t e)
{
    std::uint32_t i = 0;
    while (i < s.nEnt && s.ents[i] < e)
        ++i;
    if (i < s.nEnt && s.ents[i] == e)
        return;
    for (std::uint32_t k = s.nEnt; k > i; --k)
        s.ents[k] = s.ents[k - 1];
    s.ents[i] = e;
    ++s.nEnt;
}

// Records in map the image offset of every instruction start of the run and of its end,
// and in wide the code offset of every instruction whose image form differs.
Error Laying(State& s, std::uint32_t start, std::uint32_t stop, std::uint32_t& startImg)
{
    const std::uint8_t* code = s.src + zeb::kBlob;
    std::uint32_t p = start;
    std::uint32_t cur = startImg;
    std::uint32_t last = start, lastCur = cur;
    std::uint32_t nWide = s.nWide;  // a local, so the stores into map do not reload it
    std::uint32_t op = code[p];
    while (p < stop) {
        // The next opcode comes out of the word read here, so the loop waits on one table
        // lookup per instruction rather than on a lookup and a load.
        std::uint64_t word = yavu::le::Get64(code + p);
        std::uint32_t sz16 = instr::kOps[op].in;
        std::uint32_t out = instr::kOps[op].out;
        if (sz16 == 0) [[unlikely]]
            InstrInfo(s, p, sz16, out, op);
        s.map[p] = static_cast<std::uint16_t>(cur);  // a run that passes 65535 is refused below
        s.wide[nWide] = static_cast<std::uint16_t>(p);
        nWide += instr::kOps[op].wide;
        last = p;
        lastCur = cur;
        cur += out;
        p += sz16;
        if (sz16 < sizeof word)
            op = static_cast<std::uint8_t>(word >> (8 * sz16));
        else if (p < stop)  // a long instruction may end far past the input
            op = code[p];
    }
    if (p > stop) {  // the last instruction runs past the run's end: cut, copied as it is
        if (nWide > 0 && s.wide[nWide - 1] == last)
            --nWide;
        cur = lastCur + (stop - last);
    }
    s.nWide = nWide;
    // Image offsets only grow, so checking the end checks every instruction.
    if (cur > zeq::kLayoutLimit)
        return Error::kTooLarge;
    s.map[stop] = static_cast<std::uint16_t>(cur);
    startImg = cur;
    return Error::kNone;
}

// Writes the run in its image form where Laying placed it: the bytes between widened
// instructions are the same in both forms and are copied as they stand. next is the
// index in wide of the run's first widened instruction.
void Emitting(State& s, std::uint32_t start, std::uint32_t stop, std::uint32_t& curImg, std::uint32_t& next)
{
    std::uint8_t* img = s.dst + zeq::kFileHeader;
    const std::uint8_t* code = s.src + zeb::kBlob;
    auto map = [&s](std::int64_t x) { return MapAt(s, x); };
    std::uint32_t p = start;
    std::uint32_t cur = curImg;
    for (; next < s.nWide && s.wide[next] < stop; ++next) {
        std::uint32_t q = s.wide[next];
        std::uint32_t gap = q - p;
        // Short gaps are copied 16 bytes at a time: what lands past the gap is overwritten by
        // the instructions that follow, the padding and the tables, all written later.
        if (gap <= 16 && cur + 16 <= zeq::kMaxImage && zeb::File(p) + 16 <= kBufSize)
            std::memcpy(img + cur, code + p, 16);
        else
            std::memcpy(img + cur, code + p, gap);
        cur += gap;
        const instr::Op& o = instr::kOps[code[q]];
        std::uint32_t sz16 = o.in, out = o.out;
        if (sz16 == 0) {  // the jump table's lengths follow its high bound
            std::uint32_t op;
            InstrInfo(s, q, sz16, out, op);  // the layout has read the same word
            // The layout refused every table whose image form outgrows the image, long
            // before its cells could pass the input form's cap or the input buffer.
            HOISTER_ASSERT(out <= zeq::kMaxImage && q + sz16 <= stop);
        }
        HOISTER_ASSERT(cur + out <= zeq::kMaxImage);
        instr::Widen(code + q, q, img + cur, cur, s.codeEnd, map);
        cur += out;
        p = q + sz16;
    }
    std::memcpy(img + cur, code + p, stop - p);
    curImg = cur + (stop - p);
}

// Header, dependency table, descriptor, variable sizes and procedure table, tested in this
// order; fills the procedure entries, codeEnd and the entry list. at names the field whose
// test failed.
Error Intake(State& s, std::uint32_t& at)
{
    if (s.got <= zeb::kBlob)
        return Error::kTooShort;
    s.ms = H16(s, zeb::kMs);
    s.cs = H16(s, zeb::kCs);
    at = zeb::kCs.offset;
    if (s.got < s.cs + zeb::kBlob)
        return Error::kSizeMismatch;
    s.ndeps = H16(s, zeb::kNdeps);
    s.deps16 = s.cs;
    at = zeb::kNdeps.offset;
    if (s.ndeps > zeb::kMaxDeps)
        return Error::kTooManyDeps;
    if (s.got < zeb::DepsEnd(s.deps16, s.ndeps))
        return Error::kDepsRange;
    s.depBytes = zeb::kDep * s.ndeps;
    at = zeb::kMs.offset;
    if (s.cs < s.ms + zeb::kVarSizes)
        return Error::kDescRange;
    s.desc = s.ms;
    s.procs16 = Get16(s, s.desc + zeb::kProcs16.offset);
    s.flags8 = B(s, s.desc + zeb::kFlags.offset);
    s.vcnt = B(s, s.desc + zeb::kVcnt.offset);
    at = zeb::File(s.desc + zeb::kVcnt.offset);
    if (s.vcnt > zeb::kMaxVars)
        return Error::kTooManyVars;
    if (s.cs < s.desc + zeb::kVarSizes + zeb::kVarSize.width * s.vcnt)
        return Error::kVarsRange;
    at = zeb::File(s.desc + zeb::kProcs16.offset);
    if (s.cs < s.procs16 + zeb::kEntry.width)
        return Error::kProcsRange;

    // The table runs downward from procs16 and ends at its first non-negative word.
    constexpr std::uint32_t kWord = zeb::kEntry.width;
    s.k0 = 0;
    while (kWord * s.k0 <= s.procs16 && s.k0 <= zeb::kMaxProcs && Sig16(s, s.procs16 - kWord * s.k0) < 0)
        ++s.k0;
    if (s.k0 > zeb::kMaxProcs) {
        at = zeb::File(s.procs16 - kWord * zeb::kMaxProcs);
        return Error::kTooManyProcs;
    }
    if (kWord * s.k0 > s.procs16)  // every word down to offset 0 was an entry: no end word
        return Error::kProcsRange;
    at = 0;
    s.codeEnd = s.procs16 - kWord * s.k0;

    // An entry that reaches below code offset 0 wraps to a large value and starts no run.
    for (std::uint32_t j = 0; j < s.k0; ++j) {
        std::uint32_t e = s.procs16 - kWord * j;
        s.procAddrs[s.nProcs++] = static_cast<std::uint32_t>(zeb::EntryTarget(e, Sig16(s, e)));
    }
    s.nEnt = 0;
    for (std::uint32_t j = 0; j < s.k0; ++j)
        if (s.procAddrs[j] <= s.codeEnd)
            AddEnt(s, s.procAddrs[j]);
    AddEnt(s, s.codeEnd);

    for (std::uint32_t j = 0; j < s.vcnt; ++j)
        s.varSizes[s.nVars++] = Get16(s, s.desc + zeb::kVarSizes + zeb::kVarSize.width * j);
    return Error::kNone;
}

void WriteHeader(State& s)
{
    std::memset(s.dst, 0, zeq::kFileHeader + s.codeOff);
    std::uint8_t* hdr = s.dst + zeq::kFileHeader;
    static_assert(zeq::kModuleName.width == zeb::kName.width);
    for (std::uint32_t j = 0; j < zeq::kModuleName.width; ++j)
        WB(s, zeq::kModuleName.offset + j, B(s, s.desc + zeb::kName.offset + j));
    yavu::format::Put(hdr, zeq::kDescWord, Get16(s, s.desc + zeb::kDescWord.offset));
    yavu::format::Put(hdr, zeq::kFlags, s.flags8);
    yavu::format::Put(hdr, zeq::kVcnt, s.vcnt);
    yavu::format::Put(hdr, zeq::kNdeps, s.ndeps);
    for (std::uint32_t j = 0; j < s.vcnt; ++j)
        yavu::format::Put(hdr + zeq::kVarSizes + zeq::kVarSize.width * j, zeq::kVarSize, zeq::Align8(s.varSizes[j]));
}

}  // namespace

Error Translate(State& s, std::uint32_t& at)
{
    static_cast<Found&>(s) = Found{};
    // The layout reads whole words past the last loaded byte: they read as zero.
    std::memset(s.src + s.got, 0, sizeof s.src - kBufSize);
    at = 0;
    if (Error e = Intake(s, at); e != Error::kNone)
        return e;
    s.codeOff = zeq::CodeStart(s.vcnt);

    // map holds values of this call only for code offsets from the lowest entry to codeEnd;
    // MapAt reads every other offset as 0.
    std::memset(s.map + s.ents[0], 0, (s.codeEnd - s.ents[0] + 1) * sizeof s.map[0]);
    if (s.nEnt == 1)  // nothing to lay out: a procedure at codeEnd names the empty code area
        s.map[s.codeEnd] = static_cast<std::uint16_t>(s.codeOff);
    s.procTabImg = s.codeOff;
    s.nWide = 0;
    for (std::uint32_t j = 0; j + 1 < s.nEnt; ++j)
        if (Error e = Laying(s, s.ents[j], s.ents[j + 1], s.procTabImg); e != Error::kNone)
            return e;
    // Code that would reach past the output buffer is refused before any byte is emitted.
    if (s.procTabImg > zeq::kMaxImage)
        return Error::kTooLarge;

    WriteHeader(s);

    s.procTabImg = zeq::Align8(s.procTabImg);
    s.imgLen = s.codeOff;
    std::uint32_t next = 0;
    for (std::uint32_t j = 0; j + 1 < s.nEnt; ++j)
        Emitting(s, s.ents[j], s.ents[j + 1], s.imgLen, next);
    std::uint32_t end = s.imgLen;
    s.imgLen = zeq::Align8(s.imgLen);
    if (s.procTabImg < s.imgLen)
        s.procTabImg = s.imgLen;

    if (zeq::kFileHeader + s.procTabImg + zeq::kEntry.width * s.k0 + zeq::kDep.width * s.ndeps > zeq::kMaxFile)
        return Error::kTooLarge;
    std::memset(s.dst + zeq::kFileHeader + end, 0, s.procTabImg - end);
    yavu::format::Put(s.dst + zeq::kFileHeader, zeq::kProcTab, s.procTabImg);

    // Each procedure-table entry counts from its own first byte.
    for (std::uint32_t j = 0; j < s.k0; ++j) {
        std::uint32_t t = s.procTabImg + zeq::kEntry.width * j;
        Put64(s, t, MapAt(s, s.procAddrs[j]) - t);
    }
    s.imgLen = s.procTabImg + zeq::kEntry.width * s.k0;
    static_assert(zeq::kDep.width == zeb::kDepKept.width);
    for (std::uint32_t j = 0; j < s.ndeps; ++j) {
        for (std::uint32_t k = 0; k < zeq::kDep.width; ++k)
            WB(s, s.imgLen + k, B(s, s.deps16 + zeb::kDep * j + zeb::kDepKept.offset + k));
        s.imgLen += zeq::kDep.width;
    }
    zeq::Seal(s.dst, s.imgLen);
    return Error::kNone;
}

}  // namespace Hoister

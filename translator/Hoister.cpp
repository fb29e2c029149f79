#include "Hoister.hpp"

#include <cstring>

#include "Instr.hpp"

namespace Hoister {

namespace {

using yavu::Error;
using Instr::Form;

constexpr std::uint32_t kLayoutLimit = 65535;  // no instruction may end beyond this image offset

// Header words of the object file.
std::uint32_t H16(const State& s, std::uint32_t off)
{
    return Le::Get16(s.src + off);
}

// Callers only read inside the blob or the dependency table, both inside the loaded bytes.
std::uint32_t B(const State& s, std::uint32_t p)
{
    return s.src[Zeb::File(p)];
}

// A 16-bit word at code offset p; false when its second byte would lie past the input
// buffer. Bytes past the loaded ones read as 0. Every read of intake and of the layout's
// lengths goes through here; those of the emission lie inside what they established.
bool Get16(const State& s, std::uint32_t p, std::uint32_t& v)
{
    std::uint32_t i = Zeb::File(p);
    if (i + 1 >= kBufSize)
        return false;
    std::uint32_t lo = i < s.got ? s.src[i] : 0;
    std::uint32_t hi = i + 1 < s.got ? s.src[i + 1] : 0;
    v = lo | hi << 8;
    return true;
}

bool Sig16(const State& s, std::uint32_t p, std::int64_t& v)
{
    std::uint32_t w;
    if (!Get16(s, p, w))
        return false;
    v = static_cast<std::int16_t>(w);
    return true;
}

void WB(State& s, std::uint32_t off, std::uint32_t v)
{
    s.dst[Zeq::kFileHeader + off] = static_cast<std::uint8_t>(v);
}

void Put64(State& s, std::uint32_t off, std::uint64_t v)
{
    Le::Put64(s.dst + Zeq::kFileHeader + off, v);
}

// Image offset laid out for code offset x in this translation; 0 for every offset that starts no
// laid-out instruction and ends no run, those outside the input space included.
std::uint64_t MapAt(const State& s, std::int64_t x)
{
    return x >= s.ents[0] && x <= s.codeEnd ? s.map[static_cast<std::uint32_t>(x)] : 0;
}

Error InstrLen16(const State& s, std::uint32_t p, std::uint32_t& len)
{
    const Instr::Op& o = Instr::kOps[B(s, p)];
    len = o.in;
    if (len != 0)
        return Error::kNone;
    if (o.form != Form::kTable) {
        len = Instr::OperandLen(o.form, B(s, p + Instr::kOperand));
        return Error::kNone;
    }
    std::uint32_t high;
    if (!Get16(s, p + Instr::Tab16::kHigh, high))
        return Error::kGet16Range;
    len = Instr::JumpTabLen16(high);
    return Error::kNone;
}

Error InstrInfo(const State& s, std::uint32_t p, std::uint32_t& sz16, std::uint32_t& out, std::uint32_t& op)
{
    op = B(s, p);
    if (Error e = InstrLen16(s, p, sz16); e != Error::kNone)
        return e;
    out = Instr::kOps[op].out;
    if (Instr::kOps[op].form == Form::kTable) {
        std::uint32_t high = 0;
        Get16(s, p + Instr::Tab16::kHigh, high);  // InstrLen16 has just read the same word
        out = static_cast<std::uint32_t>(Instr::JumpTabLen64(std::uint64_t{high} + 1));
    } else if (out == 0) {
        out = sz16;
    }
    return Error::kNone;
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
    const std::uint8_t* code = s.src + Zeb::kBlob;
    std::uint32_t p = start;
    std::uint32_t cur = startImg;
    std::uint32_t last = start, lastCur = cur;
    std::uint32_t nWide = s.nWide;  // a local, so the stores into map do not reload it
    std::uint32_t op = code[p];
    while (p < stop) {
        // The next opcode comes out of the word read here, so the loop waits on one table
        // lookup per instruction rather than on a lookup and a load.
        std::uint64_t word = Le::Get64(code + p);
        std::uint32_t sz16 = Instr::kOps[op].in;
        std::uint32_t out = Instr::kOps[op].out;
        if (sz16 == 0) [[unlikely]] {
            if (Error e = InstrInfo(s, p, sz16, out, op); e != Error::kNone)
                return e;
        }
        s.map[p] = static_cast<std::uint16_t>(cur);  // a run that passes 65535 is refused below
        s.wide[nWide] = static_cast<std::uint16_t>(p);
        nWide += Instr::kOps[op].wide;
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
    if (cur > kLayoutLimit)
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
    std::uint8_t* img = s.dst + Zeq::kFileHeader;
    const std::uint8_t* code = s.src + Zeb::kBlob;
    auto map = [&s](std::int64_t x) { return MapAt(s, x); };
    std::uint32_t p = start;
    std::uint32_t cur = curImg;
    for (; next < s.nWide && s.wide[next] < stop; ++next) {
        std::uint32_t q = s.wide[next];
        std::uint32_t gap = q - p;
        // Short gaps are copied 16 bytes at a time: what lands past the gap is overwritten by
        // the instructions that follow, the padding and the tables, all written later.
        if (gap <= 16 && cur + 16 <= Zeq::kMaxImage && Zeb::File(p) + 16 <= kBufSize)
            std::memcpy(img + cur, code + p, 16);
        else
            std::memcpy(img + cur, code + p, gap);
        cur += gap;
        const Instr::Op& o = Instr::kOps[code[q]];
        std::uint32_t sz16 = o.in, out = o.out;
        if (sz16 == 0) {  // the jump table's lengths follow its high bound
            std::uint32_t op;
            InstrInfo(s, q, sz16, out, op);  // the layout has read the same word
            // The layout refused every table whose image form outgrows the image, long
            // before its cells could pass the input form's cap or the input buffer.
            YAVU_ASSERT(out <= Zeq::kMaxImage && q + sz16 <= stop);
        }
        YAVU_ASSERT(cur + out <= Zeq::kMaxImage);
        Instr::Widen(code + q, q, img + cur, cur, s.codeEnd, map);
        cur += out;
        p = q + sz16;
    }
    std::memcpy(img + cur, code + p, stop - p);
    curImg = cur + (stop - p);
}

// Header, dependency table, descriptor, variable sizes and procedure table, tested in this
// order; fills the procedure entries, codeEnd and the entry list.
Error Intake(State& s)
{
    if (s.got <= Zeb::kBlob)
        return Error::kTooShort;
    s.ms = H16(s, Zeb::kMs);
    s.cs = H16(s, Zeb::kCs);
    if (s.got < s.cs + Zeb::kBlob)
        return Error::kSizeMismatch;
    s.ndeps = H16(s, Zeb::kNdeps);
    s.deps16 = s.cs;
    if (s.ndeps > Zeb::kMaxDeps)
        return Error::kTooManyDeps;
    if (s.got < s.deps16 + Zeb::kBlob + Zeb::kDep * s.ndeps)
        return Error::kDepsRange;
    if (s.cs < s.ms + Zeb::kVarSizes)
        return Error::kDescRange;
    s.desc = s.ms;
    if (!Get16(s, s.desc + Zeb::kProcs16, s.procs16))
        return Error::kGet16Range;
    s.flags8 = B(s, s.desc + Zeb::kFlags);
    s.vcnt = B(s, s.desc + Zeb::kVcnt);
    if (s.vcnt > Zeb::kMaxVars)
        return Error::kTooManyVars;
    if (s.cs < s.desc + Zeb::kVarSizes + Zeb::kVarSize * s.vcnt)
        return Error::kVarsRange;
    if (s.cs < s.procs16 + Zeb::kEntry)
        return Error::kProcsRange;

    // The table runs downward from procs16 and ends at its first non-negative word.
    s.k0 = 0;
    while (Zeb::kEntry * s.k0 <= s.procs16 && s.k0 <= Zeb::kMaxProcs) {
        std::int64_t v;
        if (!Sig16(s, s.procs16 - Zeb::kEntry * s.k0, v))
            return Error::kGet16Range;
        if (v >= 0)
            break;
        ++s.k0;
    }
    if (s.k0 > Zeb::kMaxProcs)
        return Error::kTooManyProcs;
    if (Zeb::kEntry * s.k0 > s.procs16)  // every word down to offset 0 was an entry: no end word
        return Error::kProcsRange;
    s.codeEnd = s.procs16 - Zeb::kEntry * s.k0;

    // An entry's displacement counts from its own second byte; one that reaches below code
    // offset 0 wraps to a large value and starts no run.
    for (std::uint32_t j = 0; j < s.k0; ++j) {
        std::uint32_t e = s.procs16 - Zeb::kEntry * j;
        std::int64_t v;
        if (!Sig16(s, e, v))
            return Error::kGet16Range;
        s.procAddrs[j] = static_cast<std::uint32_t>(e + Zeb::kEntryFrom + v);
    }
    s.nEnt = 0;
    for (std::uint32_t j = 0; j < s.k0; ++j)
        if (s.procAddrs[j] <= s.codeEnd)
            AddEnt(s, s.procAddrs[j]);
    AddEnt(s, s.codeEnd);

    for (std::uint32_t j = 0; j < s.vcnt; ++j)
        if (!Get16(s, s.desc + Zeb::kVarSizes + Zeb::kVarSize * j, s.varSizes[j]))
            return Error::kGet16Range;
    return Error::kNone;
}

Error WriteHeader(State& s)
{
    std::memset(s.dst, 0, Zeq::kFileHeader + s.codeOff);
    for (std::uint32_t j = 0; j < Zeq::kNameLen; ++j)
        WB(s, Zeq::kModuleName + j, B(s, s.desc + Zeb::kName + j));
    std::uint32_t descWord;
    if (!Get16(s, s.desc + Zeb::kDescWord, descWord))
        return Error::kGet16Range;
    Put64(s, Zeq::kDescWord, descWord);
    WB(s, Zeq::kFlags, s.flags8);
    WB(s, Zeq::kVcnt, s.vcnt);
    WB(s, Zeq::kNdeps, s.ndeps);
    WB(s, Zeq::kNdeps + 1, 0);
    for (std::uint32_t j = 0; j < s.vcnt; ++j)
        Put64(s, Zeq::kVarSizes + Zeq::kVarSize * j, Zeq::Align8(s.varSizes[j]));
    return Error::kNone;
}

}  // namespace

Error Translate(State& s)
{
    if (Error e = Intake(s); e != Error::kNone)
        return e;
    s.codeOff = Zeq::CodeStart(s.vcnt);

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
    if (s.procTabImg > Zeq::kMaxImage)
        return Error::kTooLarge;

    if (Error e = WriteHeader(s); e != Error::kNone)
        return e;

    s.procTabImg = Zeq::Align8(s.procTabImg);
    s.imgLen = s.codeOff;
    std::uint32_t next = 0;
    for (std::uint32_t j = 0; j + 1 < s.nEnt; ++j)
        Emitting(s, s.ents[j], s.ents[j + 1], s.imgLen, next);
    std::uint32_t end = s.imgLen;
    s.imgLen = Zeq::Align8(s.imgLen);
    if (s.procTabImg < s.imgLen)
        s.procTabImg = s.imgLen;

    if (Zeq::kFileHeader + s.procTabImg + Zeq::kEntry * s.k0 + Zeq::kDep * s.ndeps > Zeq::kMaxFile)
        return Error::kTooLarge;
    std::memset(s.dst + Zeq::kFileHeader + end, 0, s.procTabImg - end);
    Put64(s, Zeq::kProcTab, s.procTabImg);

    // Each procedure-table entry counts from its own first byte.
    for (std::uint32_t j = 0; j < s.k0; ++j) {
        std::uint32_t t = s.procTabImg + Zeq::kEntry * j;
        Put64(s, t, MapAt(s, s.procAddrs[j]) - t);
    }
    s.imgLen = s.procTabImg + Zeq::kEntry * s.k0;
    for (std::uint32_t j = 0; j < s.ndeps; ++j) {
        for (std::uint32_t k = 0; k < Zeb::kDepKept; ++k)
            WB(s, s.imgLen + k, B(s, s.deps16 + Zeb::kDep * j + k));
        s.imgLen += Zeq::kDep;
    }
    Zeq::Seal(s.dst, s.imgLen);
    return Error::kNone;
}

}  // namespace Hoister

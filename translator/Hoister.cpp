#include "Hoister.hpp"

#include <cstring>

#include "ImageFormat.hpp"
#include "Instr.hpp"

namespace Hoister {

namespace {

using Fail = const char*;  // nullptr: no failure

constexpr std::uint32_t kBlob = 16;          // object-file offset of code offset 0
constexpr std::uint32_t kDescLen = 0x54;     // descriptor bytes in front of the variable sizes
constexpr std::uint32_t kDepLen16 = 12;      // object-file dependency entry
constexpr std::uint32_t kDepLen64 = 8;       // image dependency entry: its first 8 bytes
constexpr std::uint32_t kLayoutLimit = 65535;              // no instruction may end beyond it
constexpr std::uint32_t kMaxImage = Zeq::kMaxFile - Zeq::kFileHeader;

// Header words of the object file, at object-file offsets 2, 4 and 6.
std::uint32_t H16(const State& s, std::uint32_t off)
{
    return std::uint32_t{s.src[off]} | std::uint32_t{s.src[off + 1]} << 8;
}

// Callers only read inside the blob or the dependency table, both inside the loaded bytes.
std::uint32_t B(const State& s, std::uint32_t p)
{
    return s.src[p + kBlob];
}

// A 16-bit word at code offset p; false when its second byte would lie past the input
// buffer. Bytes past the loaded ones read as 0.
bool Get16(const State& s, std::uint32_t p, std::uint32_t& v)
{
    std::uint32_t i = p + kBlob;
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
    v = w > 32767 ? std::int64_t{w} - 65536 : std::int64_t{w};
    return true;
}

void WB(State& s, std::uint32_t off, std::uint32_t v)
{
    s.dst[off + Zeq::kFileHeader] = static_cast<std::uint8_t>(v);
}

void Put64(State& s, std::uint32_t off, std::uint64_t v)
{
    Zeq::Put64(s.dst + Zeq::kFileHeader + off, v);
}

// Image offset laid out for code offset x in this translation; 0 for every offset that starts no
// laid-out instruction and ends no run, those outside the input space included.
std::uint64_t MapAt(const State& s, std::int64_t x)
{
    return x >= s.ents[0] && x <= s.codeEnd ? s.map[static_cast<std::uint32_t>(x)] : 0;
}

Fail InstrLen16(const State& s, std::uint32_t p, std::uint32_t& len)
{
    std::uint32_t op = B(s, p);
    len = Instr::kLen[op].in;
    if (len != 0)
        return nullptr;
    if (op != Instr::kJumpTab) {
        len = Instr::OperandLen(op, B(s, p + 1));
        return nullptr;
    }
    std::uint32_t high;
    if (!Get16(s, p + 3, high))
        return Msg::kGet16Range;
    len = Instr::JumpTabLen16(high);
    return nullptr;
}

Fail InstrInfo(const State& s, std::uint32_t p, std::uint32_t& sz16, std::uint32_t& out, std::uint32_t& op)
{
    op = B(s, p);
    if (Fail f = InstrLen16(s, p, sz16))
        return f;
    out = Instr::kLen[op].out;
    if (op == Instr::kJumpTab) {
        std::uint32_t high = 0;
        Get16(s, p + 3, high);  // InstrLen16 has just read the same word
        out = Instr::JumpTabLen64(high);
    } else if (out == 0) {
        out = sz16;
    }
    return nullptr;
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
Fail Laying(State& s, std::uint32_t start, std::uint32_t stop, std::uint32_t& startImg)
{
    const std::uint8_t* code = s.src + kBlob;
    std::uint32_t p = start;
    std::uint32_t cur = startImg;
    std::uint32_t last = start;
    std::uint32_t nWide = s.nWide;  // a local, so the stores into map do not reload it
    std::uint32_t op = code[p];
    while (p < stop) {
        // The next opcode comes out of the word read here, so the loop waits on one table
        // lookup per instruction rather than on a lookup and a load.
        std::uint64_t word = Zeq::Get64(code + p);
        std::uint32_t sz16 = Instr::kLen[op].in;
        std::uint32_t out = Instr::kLen[op].out;
        if (sz16 == 0) [[unlikely]] {
            if (Fail f = InstrInfo(s, p, sz16, out, op))
                return f;
        }
        s.map[p] = cur;
        s.wide[nWide] = static_cast<std::uint16_t>(p);
        nWide += Instr::kLen[op].wide;
        last = p;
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
        cur = s.map[last] + (stop - last);
    }
    s.nWide = nWide;
    // Image offsets only grow, so checking the end checks every instruction.
    if (cur > kLayoutLimit)
        return Msg::kTooLarge;
    s.map[stop] = cur;
    startImg = cur;
    return nullptr;
}

// Writes a displacement instruction: its 16-bit displacement counts from the field's second
// byte, the 64-bit one from image offset cur + from.
Fail EmitJump(State& s, std::uint32_t p, std::uint32_t cur, std::uint32_t op, std::uint32_t from)
{
    std::int64_t d;
    if (!Sig16(s, p + 1, d))
        return Msg::kGet16Range;
    WB(s, cur, op);
    Put64(s, cur + 1, MapAt(s, p + 2 + d) - (cur + from));
    return nullptr;
}

Fail EmitJumpTab(State& s, std::uint32_t p, std::uint32_t cur)
{
    std::uint32_t low, high, ret;
    if (!Get16(s, p + 1, low) || !Get16(s, p + 3, high) || !Get16(s, p + 5, ret))
        return Msg::kGet16Range;
    std::uint64_t n = std::uint64_t{high} + 1;
    WB(s, cur, Instr::kJumpTab);
    Put64(s, cur + 1, low);
    Put64(s, cur + 9, std::uint64_t{low} + high);
    std::uint64_t first = cur + 25;
    std::uint64_t eot = first + 8 * n;
    // The default target counts from the end of the whole table; one beyond the input space
    // stands for the end of the code.
    std::uint64_t idx = p + 6 + ret;
    if (idx > 65535)
        idx = s.codeEnd;
    Put64(s, cur + 17, MapAt(s, static_cast<std::int64_t>(idx)) - eot);
    // Each cell counts from its own end.
    for (std::uint32_t j = 0; j < n; ++j) {
        std::uint32_t cellImg = cur + 25 + 8 * j;
        std::int64_t d;
        if (!Sig16(s, p + 7 + 2 * j, d))
            return Msg::kGet16Range;
        Put64(s, cellImg, MapAt(s, p + 8 + 2 * j + d) - (cellImg + 8));
    }
    return nullptr;
}

// Writes the 64-bit form of the widened instruction op at code offset p, image offset cur.
Fail EmitWidened(State& s, std::uint32_t p, std::uint32_t cur, std::uint32_t op)
{
    std::uint32_t w, msw;
    switch (op) {
    case Instr::kImm16:
        if (!Get16(s, p + 1, w))
            return Msg::kGet16Range;
        WB(s, cur, Instr::kImm16);
        Put64(s, cur + 1, w);
        return nullptr;
    case Instr::kImm32: {
        if (!Get16(s, p + 1, w) || !Get16(s, p + 3, msw))
            return Msg::kGet16Range;
        auto imm = static_cast<std::int32_t>(msw << 16 | w);  // signed 32-bit immediate
        WB(s, cur, Instr::kImm16);
        Put64(s, cur + 1, static_cast<std::uint64_t>(std::int64_t{imm}));
        return nullptr;
    }
    case Instr::kJump:
        return EmitJump(s, p, cur, op, 8);
    case Instr::kJumpA:
    case Instr::kJumpB:
        return EmitJump(s, p, cur, op, 9);
    case Instr::kPad:
        WB(s, cur, Instr::kPad);
        WB(s, cur + 1, 0);
        return nullptr;
    default:
        return EmitJumpTab(s, p, cur);
    }
}

// Writes the run in its image form where Laying placed it: the bytes between widened
// instructions are the same in both forms and are copied as they stand. next is the
// index in wide of the run's first widened instruction.
Fail Emitting(State& s, std::uint32_t start, std::uint32_t stop, std::uint32_t& curImg, std::uint32_t& next)
{
    std::uint8_t* img = s.dst + Zeq::kFileHeader;
    const std::uint8_t* code = s.src + kBlob;
    std::uint32_t p = start;
    std::uint32_t cur = curImg;
    for (; next < s.nWide && s.wide[next] < stop; ++next) {
        std::uint32_t q = s.wide[next];
        std::uint32_t gap = q - p;
        // Short gaps are copied 16 bytes at a time: what lands past the gap is overwritten by
        // the instructions that follow, the padding and the tables, all written later.
        if (gap <= 16 && cur + 16 <= kMaxImage && p + 16 + kBlob <= kBufSize)
            std::memcpy(img + cur, code + p, 16);
        else
            std::memcpy(img + cur, code + p, gap);
        cur += gap;
        std::uint32_t op = code[q];
        std::uint32_t sz16 = Instr::kLen[op].in;
        std::uint32_t out = Instr::kLen[op].out;
        if (sz16 == 0) {  // the jump table's lengths follow its high bound
            if (Fail f = InstrInfo(s, q, sz16, out, op))
                return f;
        }
        if (Fail f = EmitWidened(s, q, cur, op))
            return f;
        cur += out;
        p = q + sz16;
    }
    std::memcpy(img + cur, code + p, stop - p);
    curImg = cur + (stop - p);
    return nullptr;
}

// Header, dependency table, descriptor, variable sizes and procedure table, tested in this
// order; fills the procedure entries, codeEnd and the entry list.
Fail Intake(State& s)
{
    if (s.got <= 16)
        return Msg::kTooShort;
    s.ms = H16(s, 2);
    s.cs = H16(s, 4);
    if (s.got < s.cs + 16)
        return Msg::kSizeMismatch;
    s.ndeps = H16(s, 6);
    s.deps16 = s.cs;
    if (s.ndeps > kMaxDeps)
        return Msg::kTooManyDeps;
    if (s.got < s.deps16 + 16 + kDepLen16 * s.ndeps)
        return Msg::kDepsRange;
    if (s.cs < s.ms + kDescLen)
        return Msg::kDescRange;
    s.desc = s.ms;
    if (!Get16(s, s.desc + 0x4E, s.procs16))
        return Msg::kGet16Range;
    s.flags8 = B(s, s.desc + 0x50);
    s.vcnt = B(s, s.desc + 0x51);
    if (s.vcnt > kMaxVars)
        return Msg::kTooManyVars;
    if (s.cs < s.desc + kDescLen + 2 * s.vcnt)
        return Msg::kVarsRange;
    if (s.cs < s.procs16 + 2)
        return Msg::kProcsRange;

    // The table runs downward from procs16 and ends at its first non-negative word.
    s.k0 = 0;
    while (2 * s.k0 <= s.procs16 && s.k0 <= kMaxProcs) {
        std::int64_t v;
        if (!Sig16(s, s.procs16 - 2 * s.k0, v))
            return Msg::kGet16Range;
        if (v >= 0)
            break;
        ++s.k0;
    }
    if (s.k0 > kMaxProcs)
        return Msg::kTooManyProcs;
    if (2 * s.k0 > s.procs16)  // every word down to offset 0 was an entry: no end word
        return Msg::kProcsRange;
    s.codeEnd = s.procs16 - 2 * s.k0;

    // An entry's displacement counts from its own second byte; one that reaches below code
    // offset 0 wraps to a large value and starts no run.
    for (std::uint32_t j = 0; j < s.k0; ++j) {
        std::uint32_t e = s.procs16 - 2 * j;
        std::int64_t v;
        if (!Sig16(s, e, v))
            return Msg::kGet16Range;
        s.procAddrs[j] = static_cast<std::uint32_t>(e + 1 + v);
    }
    s.nEnt = 0;
    for (std::uint32_t j = 0; j < s.k0; ++j)
        if (s.procAddrs[j] <= s.codeEnd)
            AddEnt(s, s.procAddrs[j]);
    AddEnt(s, s.codeEnd);

    for (std::uint32_t j = 0; j < s.vcnt; ++j)
        if (!Get16(s, s.desc + kDescLen + 2 * j, s.varSizes[j]))
            return Msg::kGet16Range;
    return nullptr;
}

Fail WriteHeader(State& s)
{
    std::memset(s.dst, 0, Zeq::kFileHeader + s.codeOff);
    for (std::uint32_t j = 0; j < Zeq::kNameLen; ++j)
        WB(s, Zeq::kModuleName + j, B(s, s.desc + 0x42 + j));
    std::uint32_t descWord;
    if (!Get16(s, s.desc + 0x4A, descWord))
        return Msg::kGet16Range;
    Put64(s, Zeq::kDescWord, descWord);
    WB(s, Zeq::kFlags, s.flags8);
    WB(s, Zeq::kVcnt, s.vcnt);
    WB(s, Zeq::kNdeps, s.ndeps);
    WB(s, Zeq::kNdeps + 1, 0);
    for (std::uint32_t j = 0; j < s.vcnt; ++j)
        Put64(s, Zeq::kVarSizes + 8 * j, Zeq::Align8(s.varSizes[j]));
    return nullptr;
}

}  // namespace

const char* Translate(State& s)
{
    if (Fail f = Intake(s))
        return f;
    s.codeOff = Zeq::CodeStart(s.vcnt);

    // map holds values of this call only for code offsets from the lowest entry to codeEnd;
    // MapAt reads every other offset as 0.
    std::memset(s.map + s.ents[0], 0, (s.codeEnd - s.ents[0] + 1) * sizeof s.map[0]);
    if (s.nEnt == 1)  // nothing to lay out: a procedure at codeEnd names the empty code area
        s.map[s.codeEnd] = s.codeOff;
    s.procTabImg = s.codeOff;
    s.nWide = 0;
    for (std::uint32_t j = 0; j + 1 < s.nEnt; ++j)
        if (Fail f = Laying(s, s.ents[j], s.ents[j + 1], s.procTabImg))
            return f;
    // Code that would reach past the output buffer is refused before any byte is emitted.
    if (s.procTabImg > kMaxImage)
        return Msg::kTooLarge;

    if (Fail f = WriteHeader(s))
        return f;

    s.procTabImg = Zeq::Align8(s.procTabImg);
    s.imgLen = s.codeOff;
    std::uint32_t next = 0;
    for (std::uint32_t j = 0; j + 1 < s.nEnt; ++j)
        if (Fail f = Emitting(s, s.ents[j], s.ents[j + 1], s.imgLen, next))
            return f;
    std::uint32_t end = s.imgLen;
    s.imgLen = Zeq::Align8(s.imgLen);
    if (s.procTabImg < s.imgLen)
        s.procTabImg = s.imgLen;

    if (Zeq::kFileHeader + s.procTabImg + 8 * s.k0 + kDepLen64 * s.ndeps > Zeq::kMaxFile)
        return Msg::kTooLarge;
    std::memset(s.dst + Zeq::kFileHeader + end, 0, s.procTabImg - end);
    Put64(s, Zeq::kProcTab, s.procTabImg);

    // Each procedure-table entry counts from its own first byte.
    for (std::uint32_t j = 0; j < s.k0; ++j) {
        std::uint32_t t = s.procTabImg + 8 * j;
        Put64(s, t, MapAt(s, s.procAddrs[j]) - t);
    }
    s.imgLen = s.procTabImg + 8 * s.k0;
    for (std::uint32_t j = 0; j < s.ndeps; ++j) {
        for (std::uint32_t k = 0; k < kDepLen64; ++k)
            WB(s, s.imgLen + k, B(s, s.deps16 + kDepLen16 * j + k));
        s.imgLen += kDepLen64;
    }
    Zeq::Seal(s.dst, s.imgLen);
    return nullptr;
}

}  // namespace Hoister

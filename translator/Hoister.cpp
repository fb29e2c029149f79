#include "Hoister.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <span>
#include <utility>

#include "Instr.hpp"

namespace yavu::hoist {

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

// Image offset laid out for code offset x in this translation; 0 for every offset that starts
// no laid-out instruction and ends no run, those outside the input space included. map is 0
// outside this call's offsets (Translate clears what the last call wrote), so its own bound
// is the only one to test; an offset below 0 wraps to far past it.
std::uint64_t MapAt(const State& s, std::uint64_t x)
{
    return x < std::size(s.map) ? s.map[x] : 0;
}

// The lengths of the instruction at code offset p, by the decoder's own rule. Its fixed
// fields lie inside src: p lies below codeEnd, and the zeroed slack after the loaded bytes
// stands for what the decoder reads past them as 0. Returned by value, so that nothing of
// the walk's state has to live in memory for it.
instr::Lens LensAt(const State& s, std::uint32_t p)
{
    static_assert(sizeof s.src - kBufSize >= instr::Tab16::kReach);
    HOISTER_ASSERT(zeb::File(p) < s.got);
    return instr::Lens16(s.src + zeb::File(p));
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

// The layout walks the runs in two chains, each through consecutive runs of about half the
// code. The chains depend on each other only through the image offset where the second
// starts, so their steps interleave and the processor overlaps their serial decodes. A chain
// counts image offsets from its own start: the first from codeOff, the second from 1, so
// that 0 still marks the code offsets that start nothing until Join adds its base.
inline constexpr std::size_t kChains = 2;

// Offsets and the opcode are as wide as addresses, which spares the walk a zero extension
// before each use as an index. The image offset and the place in wide share one word, which
// one addition from kGrow moves on: a register less for each chain, without which a
// WebAssembly engine kept the chains' state in memory (the layout 18 % slower there).
struct Chain {
    std::size_t p, stop;     // the next instruction and the end of its run
    std::uint64_t at;        // its image offset as the chain counts it, times 2^32, plus
                             // where in wide the chain's next widened instruction goes
    std::size_t op;          // the next instruction's opcode
    std::size_t last;        // where the instruction stepped last started
    std::uint32_t run, end;  // the current run and one past the chain's last

    std::uint32_t Cur() const { return static_cast<std::uint32_t>(at >> 32); }
    std::uint32_t Wide() const { return static_cast<std::uint32_t>(at); }
};

constexpr std::uint64_t Grow(std::uint32_t out, std::uint32_t wide)
{
    return std::uint64_t{out} << 32 | wide;
}

// What each opcode adds to a chain's at: its image length and whether it is widened.
inline constexpr std::array<std::uint64_t, instr::kOpcodes> kGrow = [] {
    std::array<std::uint64_t, instr::kOpcodes> t{};
    for (unsigned op = 0; op < instr::kOpcodes; ++op)
        t[op] = Grow(instr::kOps[op].out, instr::kOps[op].wide);
    return t;
}();

bool Active(const Chain& c)
{
    return c.p < c.stop;
}

// The chains' fields stay in registers only when every procedure that changes them is
// inlined into the walk; the ones below are.
#define HOISTER_INLINE [[gnu::always_inline]] inline

// The code, addressed from the state itself rather than from a pointer of its own, which
// would take one more register.
HOISTER_INLINE const std::uint8_t* Code(const State& s)
{
    return s.src + zeb::kBlob;
}

// Records in map the image offset of the instruction at c.p and, when it is widened, its code
// offset in wide. The run's end is left to EndRun, so that the walk tests both chains' ends
// with one branch.
HOISTER_INLINE void Step(State& s, Chain& c)
{
    const std::uint8_t* code = Code(s);
    std::size_t p = c.p, op = c.op;
    // The next opcode comes out of the word read here, so the chain waits on one table
    // lookup per instruction rather than on a lookup and a load.
    std::uint64_t word = yavu::le::Get64(code + p);
    std::size_t sz16 = instr::kOps[op].in;
    std::uint64_t grow = kGrow[op];
    if (sz16 == 0) [[unlikely]] {
        instr::Lens n = LensAt(s, static_cast<std::uint32_t>(p));
        sz16 = n.in;
        grow = Grow(n.out, instr::kOps[op].wide);
    }
    s.map[p] = static_cast<std::uint16_t>(c.Cur());  // a layout that passes 65535 is refused by Join
    s.wide[c.Wide()] = static_cast<std::uint16_t>(p);
    c.at += grow;
    c.last = p;
    c.p = p + sz16;
    if (sz16 < sizeof word)
        c.op = static_cast<std::uint8_t>(word >> (8 * sz16));
    else if (c.p < c.stop)  // a long instruction may end far past the input
        c.op = Code(s)[c.p];
}

// Closes the run at c.stop, which the chain has reached, and moves the chain on to its next
// run; leaves it inactive when it has none left.
HOISTER_INLINE void EndRun(State& s, Chain& c)
{
    if (c.p > c.stop) {  // the last instruction runs past the run's end: cut, copied as it is
        std::uint32_t out = LensAt(s, static_cast<std::uint32_t>(c.last)).out;
        c.at -= Grow(out, instr::kOps[Code(s)[c.last]].wide);
        c.at += Grow(static_cast<std::uint32_t>(c.stop - c.last), 0);
    }
    s.map[c.stop] = static_cast<std::uint16_t>(c.Cur());
    s.wideEnd[c.run] = c.Wide();
    s.runEnd[c.run] = c.Cur();
    if (++c.run == c.end)
        return;
    s.wideFrom[c.run] = c.Wide();
    c.p = c.stop;
    c.stop = s.ents[c.run + 1];
    c.op = Code(s)[c.p];
}

HOISTER_INLINE void Finish(State& s, Chain& c)
{
    while (Active(c)) {
        Step(s, c);
        if (!Active(c))
            EndRun(s, c);
    }
}

#undef HOISTER_INLINE

// Chain k gets the runs from first[k] up to first[k + 1], the first of them starting at
// the run boundary nearest to k / kChains of the code; a chain may get none. The nearest,
// not the next one past the mark: a chain left alone walks at half the pace of two.
using Firsts = std::uint32_t[kChains + 1];

void Split(const State& s, Firsts& first)
{
    std::uint32_t runs = s.nEnt - 1;
    std::uint64_t bytes = s.codeEnd - s.ents[0];
    first[0] = 0;
    for (std::size_t k = 1; k < kChains; ++k) {
        std::uint64_t mark = bytes * k / kChains;
        std::uint32_t j = first[k - 1];
        while (j < runs && s.ents[j] - s.ents[0] < mark)
            ++j;
        if (j > first[k - 1] && mark - (s.ents[j - 1] - s.ents[0]) < s.ents[j] - s.ents[0] - mark)
            --j;
        first[k] = j;
    }
    first[kChains] = runs;
}

// Chain k at the start of its first run; never active when it has no run. The chain's
// widened instructions go to wide from its first code offset on: a chain holds fewer of them
// than bytes, so each chain has room of its own.
Chain Start(State& s, const Firsts& first, std::size_t k)
{
    std::uint32_t j = first[k];
    if (j == first[k + 1])
        return {0, 0, 0, 0, 0, j, j};
    std::uint32_t p = s.ents[j];
    s.wideFrom[j] = p;
    return {p, s.ents[j + 1], Grow(k == 0 ? s.codeOff : 1, p), s.src[zeb::File(p)], p, j, first[k + 1]};
}

// Steps every chain in turn while all have instructions left, then each to its end.
template <std::size_t... I>
void Walk(State& s, const Firsts& first, std::index_sequence<I...>)
{
    Chain ch[] = {Start(s, first, I)...};
    while ((Active(ch[I]) && ...)) {
        do
            (Step(s, ch[I]), ...);  // every chain steps, whatever the others do
        while ((Active(ch[I]) && ...));
        ((Active(ch[I]) ? void() : EndRun(s, ch[I])), ...);
    }
    (Finish(s, ch[I]), ...);
}

// Adds a to each of the n offsets at m that is not 0; a loop without branches, which the
// compiler turns into one over many offsets at once.
void Rebase(std::uint16_t* m, std::uint32_t n, std::uint16_t a)
{
    for (std::uint32_t i = 0; i < n; ++i)
        m[i] = static_cast<std::uint16_t>(m[i] + (m[i] != 0 ? a : 0));
}

// Turns the chains' image offsets into the image's; leaves in procTabImg the end of the
// code or, when the code passes the layout limit, the start of the first run that does.
Error Join(State& s, const Firsts& first)
{
    std::uint32_t base = s.codeOff;  // where the next chain's code starts
    std::uint32_t add[kChains] = {};
    for (std::size_t k = 0; k < kChains; ++k) {
        add[k] = k == 0 ? 0 : base - 1;
        for (std::uint32_t j = first[k]; j < first[k + 1]; ++j) {
            std::uint32_t end = s.runEnd[j] + add[k];
            if (end > zeq::kLayoutLimit)  // image offsets only grow: the end checks every instruction
                return Error::kTooLarge;
            s.procTabImg = base = end;
        }
    }
    for (std::size_t k = 1; k < kChains; ++k) {
        if (first[k] == first[k + 1])
            continue;
        std::uint32_t from = s.ents[first[k]], to = s.ents[first[k + 1]];
        s.map[from] = 1;  // the chain before ended here and wrote its own count
        Rebase(s.map + from, to - from + 1, static_cast<std::uint16_t>(add[k]));
    }
    return Error::kNone;
}

// Records in map the image offset of every instruction start and of every run's end, and in
// wide the code offset of every instruction whose image form differs.
Error Laying(State& s)
{
    if (s.nEnt < 2)
        return Error::kNone;
    Firsts first;
    Split(s, first);
    Walk(s, first, std::make_index_sequence<kChains>());
    return Join(s, first);
}

// How emission writes each widened instruction whose image form has a fixed length, made
// from its operand rows: the image opcode and one whole 64-bit store at the image operand.
// Two values come from the 8 input bytes b at the input operand: the operand,
// ((b & mask) ^ sign) - lift, zero- or sign-extended when lift is its sign (a form without
// input operand gets the image's zero byte); and the target of a displacement less the
// instruction's own offset, ((b & tmask) ^ tsign) - kTargetLift, which the one lift of every
// 16-bit displacement lets the emission take in one step, and which is 0 for the other
// forms. The image operand is then the value plus the target's image offset less the
// instruction's own: for a displacement, whose value is minus where the image's counts
// from, the displacement itself; for every other instruction, whose target is itself, the
// value as it stands. So nothing branches on the form.
// Kept as columns, each indexed by the opcode, so that every field is one load from one
// base, the opcode its index. The jump table is written apart.
struct Emit {
    std::uint64_t mask[instr::kOpcodes], sign[instr::kOpcodes], lift[instr::kOpcodes];
    std::uint64_t tmask[instr::kOpcodes], tsign[instr::kOpcodes];
    // The image opcode in the low byte, then the input and the image length; no input
    // length marks the jump table, alone among the widened forms.
    std::uint32_t shape[instr::kOpcodes];
};

constexpr std::uint32_t Shape(std::uint32_t op64, std::uint32_t in, std::uint32_t out)
{
    return op64 | in << 8 | out << 16;
}

// A 16-bit displacement sign-extended and counted from the instruction's opcode.
inline constexpr instr::Operand kDisp16 = instr::rows16::kDisp;
inline constexpr std::uint64_t kDispSign = std::uint64_t{1} << (8 * kDisp16.width - 1);
inline constexpr std::uint64_t kTargetLift = kDispSign - instr::Base(kDisp16, 0, 0);

inline constexpr Emit kEmit = [] {
    Emit e{};
    for (unsigned op = 0; op < instr::kOpcodes; ++op) {
        const instr::Op& o = instr::kOps[op];
        e.shape[op] = Shape(op, o.in, o.out);
        e.tsign[op] = kTargetLift;  // no displacement: the target is the instruction itself
        if (!o.wide || o.form == Form::kTable)
            continue;
        std::span<const instr::Operand> in = instr::Operands16(o.form), out = instr::Operands64(o.form);
        std::uint64_t mask = 0, sign = 0;
        if (!in.empty()) {
            std::uint32_t bits = 8 * in[0].width;
            mask = bits == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << bits) - 1;
            sign = in[0].sign == instr::Sign::kSigned ? std::uint64_t{1} << (bits - 1) : 0;
        }
        if (out[0].role == instr::Role::kImmediate)
            e.shape[op] = Shape(instr::kImm16, o.in, o.out);  // the image has one immediate, under 142
        if (out[0].role == instr::Role::kDisplacement) {
            e.tmask[op] = mask;
            e.tsign[op] = sign;
            e.lift[op] = instr::Base(out[0], 0, o.out);
        } else {
            e.mask[op] = mask;
            e.sign[op] = e.lift[op] = sign;
        }
    }
    return e;
}();

// Each fixed form has at most one operand in either form, right after the opcode, which
// one 8-byte load and one 8-byte store take whole; every input displacement is the one
// kTargetLift is made for.
static_assert([] {
    for (unsigned op = 0; op < instr::kOpcodes; ++op) {
        const instr::Op& o = instr::kOps[op];
        if (!o.wide || o.form == Form::kTable)
            continue;
        std::span<const instr::Operand> in = instr::Operands16(o.form), out = instr::Operands64(o.form);
        if (in.size() > 1 || out.size() != 1 || (!in.empty() && (in[0].at != instr::kOperand || in[0].width > 8)))
            return false;
        if (out[0].at != instr::kOperand || out[0].width > 8 || out[0].end() != o.out)
            return false;
        if ((out[0].role == instr::Role::kDisplacement) != (!in.empty() && in[0].role == instr::Role::kDisplacement))
            return false;
        if (out[0].role == instr::Role::kDisplacement && in[0] != kDisp16)
            return false;  // a displacement of another width or base would need a lift of its own
        if (o.in == 0)
            return false;  // no input length marks the jump table
    }
    return true;
}());

// The bytes between widened instructions are the same in both forms; emission copies them
// kCopy at a time right after each instruction it writes, and the rest of a longer gap
// apart. What lands past the gap is overwritten by the instructions that follow, the
// padding and the tables, all written later, or lies in dst's slack.
inline constexpr std::size_t kCopy = 16;

// Writes the jump table at code offset q to image offset cur; returns its lengths. Kept out
// of the emission loop, where its pointers would take registers from the common case.
[[gnu::noinline]] instr::Lens WidenTable(State& s, std::size_t at, std::size_t to)
{
    auto q = static_cast<std::uint32_t>(at), cur = static_cast<std::uint32_t>(to);
    auto [sz16, out] = LensAt(s, q);  // the table's lengths follow its high bound; the layout has read the same word
    // The layout refused every table whose image form outgrows the image, long before its
    // cells could pass the input form's cap or the input buffer.
    HOISTER_ASSERT(out <= zeq::kMaxImage && q + sz16 <= s.codeEnd && cur + out <= zeq::kMaxImage);
    auto target = [&s](std::int64_t x) { return MapAt(s, static_cast<std::uint64_t>(x)); };
    instr::Widen(s.src + zeb::kBlob + q, q, s.dst + zeq::kFileHeader + cur, cur, s.codeEnd, target);
    return {sz16, out};
}

// Writes the run in its image form where Laying placed it, each widened instruction at the
// image offset that map holds for it, through kEmit without a branch on its form.
void Emitting(State& s, std::uint32_t run, std::uint32_t& curImg)
{
    std::uint8_t* img = s.dst + zeq::kFileHeader;
    const std::uint8_t* code = s.src + zeb::kBlob;
    // The bytes after the last widened instruction are copied up to code offset copied; the
    // bytes of a gap end where the instruction after it starts, at the image offset in map.
    std::size_t p = s.ents[run], stop = s.ents[run + 1], copied = p + kCopy;
    HOISTER_ASSERT(s.map[p] == curImg);  // each run goes on where the one before ended
    std::memcpy(img + curImg, code + p, kCopy);
    for (const std::uint16_t *w = s.wide + s.wideFrom[run], *end = s.wide + s.wideEnd[run]; w != end; ++w) {
        std::size_t q = *w, cur = s.map[q];
        if (copied < q) [[unlikely]] {  // a longer gap, kCopy at a time as well
            std::uint8_t* to = img + cur - (q - copied);
            for (std::size_t n = 0; n < q - copied; n += kCopy)
                std::memcpy(to + n, code + copied + n, kCopy);
        }
        std::size_t op = code[q], c;
        std::uint32_t shape = kEmit.shape[op], in = shape >> 8 & 0xff, out = shape >> 16;
        if (in == 0) [[unlikely]] {
            instr::Lens n = WidenTable(s, q, cur);
            copied = q + n.in + kCopy;
            c = cur + n.out;
        } else {
            HOISTER_ASSERT(cur + out <= zeq::kMaxImage);
            std::uint64_t b = yavu::le::Get64(code + q + instr::kOperand);
            std::uint64_t v = ((b & kEmit.mask[op]) ^ kEmit.sign[op]) - kEmit.lift[op];
            std::uint64_t t = q + ((b & kEmit.tmask[op]) ^ kEmit.tsign[op]) - kTargetLift;
            img[cur] = static_cast<std::uint8_t>(shape);
            yavu::le::Put64(img + cur + instr::kOperand, v + (MapAt(s, t) - cur));
            copied = q + in + kCopy;
            c = cur + out;
        }
        std::memcpy(img + c, code + copied - kCopy, kCopy);
    }
    std::size_t last = s.map[stop];
    if (stop > copied)
        std::memcpy(img + last - (stop - copied), code + copied, stop - copied);
    curImg = static_cast<std::uint32_t>(last);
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
    if (s.cs < zeb::VarSizeAt(s.desc, s.vcnt))
        return Error::kVarsRange;
    at = zeb::File(s.desc + zeb::kProcs16.offset);
    if (s.cs < s.procs16 + zeb::kEntry.width)
        return Error::kProcsRange;

    // The table runs downward from procs16 and ends at its first non-negative word.
    s.k0 = 0;
    while (zeb::HasEntry(s.procs16, s.k0) && s.k0 <= zeb::kMaxProcs && Sig16(s, zeb::EntryAt(s.procs16, s.k0)) < 0)
        ++s.k0;
    if (s.k0 > zeb::kMaxProcs) {
        at = zeb::File(zeb::EntryAt(s.procs16, zeb::kMaxProcs));
        return Error::kTooManyProcs;
    }
    if (!zeb::HasEntry(s.procs16, s.k0))  // every word down to offset 0 was an entry: no end word
        return Error::kProcsRange;
    at = 0;
    s.codeEnd = zeb::EntryAt(s.procs16, s.k0);

    // An entry that reaches below code offset 0 wraps to a large value and starts no run.
    for (std::uint32_t j = 0; j < s.k0; ++j) {
        std::uint32_t e = zeb::EntryAt(s.procs16, j);
        s.procAddrs[s.nProcs++] = static_cast<std::uint32_t>(zeb::EntryTarget(e, Sig16(s, e)));
    }
    s.nEnt = 0;
    for (std::uint32_t j = 0; j < s.k0; ++j)
        if (s.procAddrs[j] <= s.codeEnd)
            AddEnt(s, s.procAddrs[j]);
    AddEnt(s, s.codeEnd);

    for (std::uint32_t j = 0; j < s.vcnt; ++j)
        s.varSizes[s.nVars++] = Get16(s, zeb::VarSizeAt(s.desc, j));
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
        yavu::format::Put(hdr + zeq::VarSizeAt(j), zeq::kVarSize, zeq::Align8(s.varSizes[j]));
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

    // map holds values of this call only for code offsets from the lowest entry to codeEnd,
    // and 0 at every other offset, so that emission looks a target up with no bound but the
    // map's own. The offsets that the last call wrote are cleared: the rest is still as the
    // system gave it, zero.
    if (s.mapLo < s.mapHi)
        std::memset(s.map + s.mapLo, 0, (s.mapHi - s.mapLo) * sizeof s.map[0]);
    s.mapLo = s.ents[0];
    s.mapHi = s.codeEnd + 1;
    if (s.nEnt == 1)  // nothing to lay out: a procedure at codeEnd names the empty code area
        s.map[s.codeEnd] = static_cast<std::uint16_t>(s.codeOff);
    s.procTabImg = s.codeOff;
    if (Error e = Laying(s); e != Error::kNone)
        return e;
    // Code that would reach past the output buffer is refused before any byte is emitted.
    if (s.procTabImg > zeq::kMaxImage)
        return Error::kTooLarge;

    WriteHeader(s);

    s.procTabImg = zeq::Align8(s.procTabImg);
    s.imgLen = s.codeOff;
    for (std::uint32_t j = 0; j + 1 < s.nEnt; ++j)
        Emitting(s, j, s.imgLen);
    std::uint32_t end = s.imgLen;
    s.imgLen = zeq::Align8(s.imgLen);
    if (s.procTabImg < s.imgLen)
        s.procTabImg = s.imgLen;

    if (zeq::kFileHeader + zeq::EntryAt(s.procTabImg, s.k0) + zeq::kDep.width * s.ndeps > zeq::kMaxFile)
        return Error::kTooLarge;
    std::memset(s.dst + zeq::kFileHeader + end, 0, s.procTabImg - end);
    yavu::format::Put(s.dst + zeq::kFileHeader, zeq::kProcTab, s.procTabImg);

    for (std::uint32_t j = 0; j < s.k0; ++j) {
        auto t = static_cast<std::uint32_t>(zeq::EntryAt(s.procTabImg, j));
        Put64(s, t, zeq::EntryValue(t, MapAt(s, s.procAddrs[j])));
    }
    s.imgLen = static_cast<std::uint32_t>(zeq::EntryAt(s.procTabImg, s.k0));
    static_assert(zeq::kDep.width == zeb::kDepKept.width);
    for (std::uint32_t j = 0; j < s.ndeps; ++j) {
        for (std::uint32_t k = 0; k < zeq::kDep.width; ++k)
            WB(s, s.imgLen + k, B(s, s.deps16 + zeb::kDep * j + zeb::kDepKept.offset + k));
        s.imgLen += zeq::kDep.width;
    }
    zeq::Seal(s.dst, s.imgLen);
    return Error::kNone;
}

}  // namespace yavu::hoist

/*
 * Builds module files in memory, the code first and the tables behind it. Code appends
 * instructions through the encoder in yavu::instr; Add, Jump and JumpTab return the new
 * instruction's offset, which SetJump, SetDefault and SetCell take later to aim a displacement
 * whose target was not known yet. Module::Build then lays the finished code into a zeroed file and
 * fills in the header, procedure entries, descriptor, variable sizes and dependencies. Its numeric
 * fields go through Set, which throws rather than write past the end.
 */
#include "Zeb.hpp"

#include <stdexcept>

#include "Instr.hpp"

namespace Zeb {

namespace instr = yavu::instr;

void Set(std::vector<std::uint8_t>& file, std::uint32_t base, const yavu::format::Field& f, std::uint64_t v)
{
    // Added in 64 bits, so that a base near the top of 32 bits cannot wrap round and pass the
    // check.
    if (std::uint64_t{base} + f.end() > file.size())
        throw std::out_of_range("field past the end of the file");
    yavu::format::Put(file.data() + base, f, v);
}

void Code::Word(std::uint32_t at, std::uint32_t v)
{
    Set(bytes, at, kEntry, v);  // any 16-bit word of the code
}

void Code::Op(std::uint8_t op, std::initializer_list<std::uint8_t> operands)
{
    bytes.push_back(op);
    bytes.insert(bytes.end(), operands);
}

// Appends the instruction op with the operands v. The typed operands of Imm16, Imm32 and
// JumpTab's low bound fit their fields; a displacement out of its field's reach keeps its
// low bits: test files jump across the code as they please.
std::uint32_t Code::Add(std::uint8_t op, const instr::Values& v)
{
    std::uint32_t at = Here();
    const instr::Op& o = instr::kOps[op];
    // An input length of 0 in the table marks the jump table, whose size depends on its cells. The
    // room is made first because the encoder writes in place; the vector is then set to the length
    // it reports.
    bytes.resize(at + (o.in != 0 ? o.in : instr::JumpTabLen16(static_cast<std::uint32_t>(v.cells.size()))));
    instr::Encoded e = instr::Encode16(std::span(bytes).subspan(at), at, op, v);
    if (e.fault == instr::Fault::kShape || e.fault == instr::Fault::kRoom)
        throw std::invalid_argument("operands that the instruction cannot hold");
    bytes.resize(at + e.len);
    return at;
}

void Code::Imm16(std::uint16_t v)
{
    Add(instr::kImm16, {.imm = v});
}

void Code::Imm32(std::int32_t v)
{
    // Widening through int64_t extends the sign: -1 becomes 64 one bits, not 0xffffffff.
    Add(instr::kImm32, {.imm = static_cast<std::uint64_t>(std::int64_t{v})});
}

std::uint32_t Code::Jump(std::uint8_t op, std::uint32_t target)
{
    return Add(op, {.target = target});
}

std::uint32_t Code::JumpTab(std::uint16_t low, std::uint32_t dflt, const std::vector<std::uint32_t>& cells)
{
    std::vector<std::uint64_t> to(cells.begin(), cells.end());
    return Add(instr::kJumpTab, {.low = low, .dflt = dflt, .cells = to});
}

// Re-aims the displacement of role r (its cell j) of the instruction at at.
void Code::Aim(std::uint32_t at, instr::Role r, std::uint64_t j, std::uint32_t target)
{
    instr::Insn x = instr::Decode16(bytes, at);
    instr::Operand o = instr::Find(instr::Operands16(x.form), r);
    // A width of 0 means that this form has no operand of the role. The index j matters for cells
    // alone, so it is checked only there.
    if (!x.whole || o.width == 0 || (r == instr::Role::kCell && j >= x.cells))
        throw std::invalid_argument("no such displacement");
    instr::Aim(bytes.data() + at, at, x.len, o, target, j);
}

void Code::SetJump(std::uint32_t at, std::uint32_t target)
{
    Aim(at, instr::Role::kDisplacement, 0, target);
}

void Code::SetDefault(std::uint32_t at, std::uint32_t target)
{
    Aim(at, instr::Role::kDefault, 0, target);
}

void Code::SetCell(std::uint32_t at, std::uint32_t j, std::uint32_t target)
{
    Aim(at, instr::Role::kCell, j, target);
}

std::vector<std::uint8_t> Module::Build() const
{
    std::uint32_t codeEnd = static_cast<std::uint32_t>(code.size());
    std::uint32_t procs16 = Procs16();
    std::uint32_t desc = Desc();
    std::uint32_t cs = VarSizeAt(desc, static_cast<std::uint32_t>(varSizes.size()));
    std::vector<std::uint8_t> f(DepsEnd(cs, static_cast<std::uint32_t>(deps.size())), 0);
    Set(f, 0, kMs, desc);
    Set(f, 0, kCs, cs);
    Set(f, 0, kNdeps, deps.size());
    std::copy(code.begin(), code.end(), f.begin() + kBlob);
    Set(f, File(codeEnd), kEntry, 0);
    for (std::uint32_t j = 0; j < procs.size(); ++j) {
        std::uint32_t e = EntryAt(procs16, j);
        // An entry is stored relative to its own place: if a word of 0 led to 100, a procedure at
        // 40 would need -60, stored as 0xffc4.
        std::int64_t v = std::int64_t{procs[j]} - EntryTarget(e, 0);
        if (!EntryFits(v))
            throw std::invalid_argument("procedure entry out of reach of its table word");
        Set(f, File(e), kEntry, static_cast<std::uint16_t>(v));
    }
    // A name longer than its field is cut, and a shorter one is padded by the zeros f was made
    // with.
    for (std::uint32_t k = 0; k < name.size() && k < kName.width; ++k)
        f[File(desc + kName.offset + k)] = static_cast<std::uint8_t>(name[k]);
    Set(f, File(desc), kDescWord, descWord);
    Set(f, File(desc), kProcs16, procs16);
    Set(f, File(desc), kFlags, flags);
    Set(f, File(desc), kVcnt, varSizes.size());
    for (std::uint32_t j = 0; j < varSizes.size(); ++j)
        Set(f, File(VarSizeAt(desc, j)), kVarSize, varSizes[j]);
    for (std::uint32_t j = 0; j < deps.size(); ++j)
        std::copy(deps[j].begin(), deps[j].end(), f.begin() + File(cs) + kDep * j);
    return f;
}

}  // namespace Zeb

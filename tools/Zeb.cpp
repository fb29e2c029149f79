#include "Zeb.hpp"

#include <stdexcept>

#include "Instr.hpp"

namespace Zeb {

namespace instr = yavu::instr;
namespace le = yavu::le;

void Put16(std::vector<std::uint8_t>& file, std::uint32_t at, std::uint32_t v)
{
    file.at(at) = static_cast<std::uint8_t>(v);
    file.at(at + 1) = static_cast<std::uint8_t>(v >> 8);
}

void Set(std::vector<std::uint8_t>& file, std::uint32_t base, const yavu::format::Field& f, std::uint64_t v)
{
    if (std::uint64_t{base} + f.end() > file.size())
        throw std::out_of_range("field past the end of the file");
    yavu::format::Put(file.data() + base, f, v);
}

void Code::Word(std::uint32_t at, std::uint32_t v)
{
    Put16(bytes, at, v);
}

void Code::Op(std::uint8_t op, std::initializer_list<std::uint8_t> operands)
{
    bytes.push_back(op);
    bytes.insert(bytes.end(), operands);
}

// Appends op and room for its operands, as long as its input form makes them.
std::uint32_t Code::Room(std::uint8_t op)
{
    std::uint32_t at = Here();
    bytes.resize(bytes.size() + instr::kOps[op].in, 0);
    bytes[at] = op;
    return at;
}

void Code::Imm16(std::uint16_t v)
{
    Word(Room(instr::kImm16) + instr::kOperand, v);
}

void Code::Imm32(std::int32_t v)
{
    std::uint32_t at = Room(instr::kImm32) + instr::kOperand;
    le::Put32(bytes.data() + at, static_cast<std::uint32_t>(v));
}

std::uint32_t Code::Jump(std::uint8_t op, std::uint32_t target)
{
    std::uint32_t at = Room(op);
    SetJump(at, target);
    return at;
}

void Code::SetJump(std::uint32_t at, std::uint32_t target)
{
    Word(at + instr::kOperand, static_cast<std::uint32_t>(target - instr::DispFrom16(at)));
}

std::uint32_t Code::JumpTab(std::uint16_t low, std::uint32_t dflt, const std::vector<std::uint32_t>& cells)
{
    namespace T = instr::Tab16;
    std::uint32_t at = Here();
    auto n = static_cast<std::uint32_t>(cells.size());
    bytes.resize(bytes.size() + T::kCells + T::kCell * n);
    bytes[at] = instr::kJumpTab;
    Word(at + T::kLow, low);
    Word(at + T::kHigh, n - 1);
    SetDefault(at, dflt);
    for (std::uint32_t j = 0; j < n; ++j)
        SetCell(at, j, cells[j]);
    return at;
}

void Code::SetDefault(std::uint32_t at, std::uint32_t target)
{
    Word(at + instr::Tab16::kRet, static_cast<std::uint32_t>(target - instr::DefaultFrom16(at)));
}

void Code::SetCell(std::uint32_t at, std::uint32_t j, std::uint32_t target)
{
    Word(at + instr::Tab16::kCells + instr::Tab16::kCell * j, static_cast<std::uint32_t>(target - instr::CellFrom16(at, j)));
}

std::vector<std::uint8_t> Module::Build() const
{
    std::uint32_t codeEnd = static_cast<std::uint32_t>(code.size());
    std::uint32_t procs16 = Procs16();
    std::uint32_t desc = Desc();
    std::uint32_t cs = desc + kVarSizes + kVarSize.width * static_cast<std::uint32_t>(varSizes.size());
    std::vector<std::uint8_t> f(DepsEnd(cs, static_cast<std::uint32_t>(deps.size())), 0);
    Set(f, 0, kMs, desc);
    Set(f, 0, kCs, cs);
    Set(f, 0, kNdeps, deps.size());
    std::copy(code.begin(), code.end(), f.begin() + kBlob);
    Set(f, File(codeEnd), kEntry, 0);
    for (std::uint32_t j = 0; j < procs.size(); ++j) {
        std::uint32_t e = procs16 - kEntry.width * j;
        std::int64_t v = std::int64_t{procs[j]} - EntryTarget(e, 0);
        if (v >= 0 || v < -32768)  // the scan would end the table here
            throw std::invalid_argument("procedure entry out of reach of its table word");
        Set(f, File(e), kEntry, static_cast<std::uint16_t>(v));
    }
    for (std::uint32_t k = 0; k < name.size() && k < kName.width; ++k)
        f[File(desc + kName.offset + k)] = static_cast<std::uint8_t>(name[k]);
    Set(f, File(desc), kDescWord, descWord);
    Set(f, File(desc), kProcs16, procs16);
    Set(f, File(desc), kFlags, flags);
    Set(f, File(desc), kVcnt, varSizes.size());
    for (std::uint32_t j = 0; j < varSizes.size(); ++j)
        Set(f, File(desc + kVarSizes + kVarSize.width * j), kVarSize, varSizes[j]);
    for (std::uint32_t j = 0; j < deps.size(); ++j)
        std::copy(deps[j].begin(), deps[j].end(), f.begin() + File(cs) + kDep * j);
    return f;
}

}  // namespace Zeb

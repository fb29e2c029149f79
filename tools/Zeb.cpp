#include "Zeb.hpp"

#include <stdexcept>

namespace Zeb {

void Put16(std::vector<std::uint8_t>& file, std::uint32_t at, std::uint32_t v)
{
    file.at(at) = static_cast<std::uint8_t>(v);
    file.at(at + 1) = static_cast<std::uint8_t>(v >> 8);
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

void Code::Imm16(std::uint16_t v)
{
    Op(142, {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)});
}

void Code::Imm32(std::int32_t v)
{
    auto u = static_cast<std::uint32_t>(v);
    Op(143, {static_cast<std::uint8_t>(u), static_cast<std::uint8_t>(u >> 8),
             static_cast<std::uint8_t>(u >> 16), static_cast<std::uint8_t>(u >> 24)});
}

std::uint32_t Code::Jump(std::uint8_t op, std::uint32_t target)
{
    std::uint32_t at = Here();
    Op(op, {0, 0});
    SetJump(at, target);
    return at;
}

void Code::SetJump(std::uint32_t at, std::uint32_t target)
{
    Word(at + 1, target - (at + 2));  // counts from the field's second byte
}

std::uint32_t Code::JumpTab(std::uint16_t low, std::uint32_t dflt, const std::vector<std::uint32_t>& cells)
{
    std::uint32_t at = Here();
    bytes.resize(bytes.size() + 7 + 2 * cells.size());
    bytes[at] = 205;
    Word(at + 1, low);
    Word(at + 3, static_cast<std::uint32_t>(cells.size() - 1));
    SetDefault(at, dflt);
    for (std::uint32_t j = 0; j < cells.size(); ++j)
        SetCell(at, j, cells[j]);
    return at;
}

void Code::SetDefault(std::uint32_t at, std::uint32_t target)
{
    Word(at + 5, target - (at + 6));
}

void Code::SetCell(std::uint32_t at, std::uint32_t j, std::uint32_t target)
{
    Word(at + 7 + 2 * j, target - (at + 8 + 2 * j));
}

std::vector<std::uint8_t> Module::Build() const
{
    std::uint32_t codeEnd = static_cast<std::uint32_t>(code.size());
    std::uint32_t procs16 = Procs16();
    std::uint32_t desc = Desc();
    std::uint32_t cs = desc + 0x54 + 2 * static_cast<std::uint32_t>(varSizes.size());
    std::vector<std::uint8_t> f(16 + cs + 12 * deps.size(), 0);
    Put16(f, 2, desc);
    Put16(f, 4, cs);
    Put16(f, 6, static_cast<std::uint32_t>(deps.size()));
    std::copy(code.begin(), code.end(), f.begin() + 16);
    Put16(f, File(codeEnd), 0);
    for (std::uint32_t j = 0; j < procs.size(); ++j) {
        std::uint32_t e = procs16 - 2 * j;
        std::int64_t v = std::int64_t{procs[j]} - (e + 1);
        if (v >= 0 || v < -32768)  // the scan would end the table here
            throw std::invalid_argument("procedure entry out of reach of its table word");
        Put16(f, File(e), static_cast<std::uint32_t>(v));
    }
    for (std::uint32_t k = 0; k < name.size() && k < 8; ++k)
        f[File(desc + 0x42 + k)] = static_cast<std::uint8_t>(name[k]);
    Put16(f, File(desc + 0x4A), descWord);
    Put16(f, File(desc + 0x4E), procs16);
    f[File(desc + 0x50)] = flags;
    f[File(desc + 0x51)] = static_cast<std::uint8_t>(varSizes.size());
    for (std::uint32_t j = 0; j < varSizes.size(); ++j)
        Put16(f, File(desc + 0x54 + 2 * j), varSizes[j]);
    for (std::uint32_t j = 0; j < deps.size(); ++j)
        std::copy(deps[j].begin(), deps[j].end(), f.begin() + 16 + cs + 12 * j);
    return f;
}

}  // namespace Zeb

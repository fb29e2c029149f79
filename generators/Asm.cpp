#include "Asm.hpp"

#include <bit>
#include <cstring>

#include "FileIO.hpp"
#include "ImageFormat.hpp"
#include "Instr.hpp"

using namespace yavu;

namespace {

constexpr std::uint32_t kImmB = 141;
constexpr std::uint32_t kCg = 45;
constexpr std::uint32_t kSg = 61;
constexpr std::uint32_t kService = 195;  // with 1 pushed before it: print a text
constexpr std::uint32_t kCall = 237;
constexpr std::uint32_t kPrinter = 1;    // procedure number of the number printer

}  // namespace

Asm::Asm(std::uint8_t* buf, std::uint32_t cap, std::string_view name) : buf_(buf), cap_(cap)
{
    std::memset(buf_, 0, cap_);
    for (std::uint32_t k = 0; k < name.size() && k < zeq::kModuleName.width; ++k)
        Byte(zeq::kFileHeader + zeq::kModuleName.offset + k, static_cast<unsigned char>(name[k]));
    Set(zeq::kFlags, 4);
    Set(zeq::kVcnt, 0);
    Set(zeq::kNdeps, 0);
    pc = zeq::kMinCode;
}

bool Asm::Fits(std::uint32_t at, std::uint32_t n)
{
    if (at <= cap_ && n <= cap_ - at)
        return true;
    overflow_ = true;
    return false;
}

void Asm::Byte(std::uint32_t at, std::uint32_t v)
{
    if (Fits(at, 1))
        buf_[at] = static_cast<std::uint8_t>(v);
}

void Asm::Append(std::uint32_t v)
{
    Byte(zeq::kFileHeader + pc, v);
    ++pc;
}

void Asm::Op(std::uint32_t opcode)
{
    Append(opcode);
}

void Asm::OpB(std::uint32_t opcode, std::uint32_t operand)
{
    Append(opcode);
    Append(operand);
}

void Asm::ImmB(std::uint32_t operand)
{
    OpB(kImmB, operand);
}

void Asm::ImmU64(std::uint64_t value)
{
    Append(instr::kImm16);
    Put64(zeq::kFileHeader + pc, value);
    pc += instr::kWideLen - instr::kOperand;
}

void Asm::RealBits(double x)
{
    ImmU64(std::bit_cast<std::uint64_t>(x));
}

void Asm::Cg(std::uint32_t slot)
{
    OpB(kCg, slot);
}

void Asm::Sg(std::uint32_t slot)
{
    OpB(kSg, slot);
}

void Asm::JBack(std::uint32_t opcode, std::uint32_t target)
{
    OpB(opcode, pc + 2 - target);
}

void Asm::EStr(std::string_view text, bool lineEnd)
{
    text = text.substr(0, text.find('\0'));
    auto len = static_cast<std::uint32_t>(text.size());
    Append(instr::kInline);
    Append(len + (lineEnd ? 3 : 1));  // the bytes after the count, the NUL included
    for (char c : text)
        Append(static_cast<unsigned char>(c));
    if (lineEnd) {
        Append(13);
        Append(10);
    }
    Append(0);
}

void Asm::PrintStr()
{
    ImmB(1);
    Op(kService);
}

void Asm::Label(std::string_view text)
{
    EStr(text, false);
    PrintStr();
}

void Asm::Nl()
{
    EStr("", true);
    PrintStr();
}

void Asm::CallPrint()
{
    OpB(kCall, kPrinter);
}

void Asm::Mark(std::uint32_t& lp) const
{
    lp = pc;
}

void Asm::Put32(std::uint32_t at, std::uint32_t value)
{
    if (Fits(at, sizeof value))
        le::Put32(buf_ + at, value);
}

void Asm::Set(const format::Field& f, std::uint64_t value)
{
    if (Fits(zeq::kFileHeader + f.offset, f.width))
        format::Put(buf_ + zeq::kFileHeader, f, value);
}

void Asm::Put64(std::uint32_t at, std::uint64_t value)
{
    if (Fits(at, sizeof value))
        le::Put64(buf_ + at, value);
}

bool Asm::Write(const char* name, std::uint32_t imgLen)
{
    if (overflow_ || zeq::kFileHeader + imgLen > cap_)
        return false;
    zeq::Seal(buf_, imgLen);
    return FileIO::WriteFile(name, buf_, zeq::kFileHeader + imgLen);
}

/*
 * Builds a module image in the caller's buffer, with the file header in front of it. Emit appends
 * each instruction at pc, and the opcode and text helpers all end there, while Set, Put32 and
 * Put64 store at fixed places and leave pc alone. Errors are not reported call by call: they set
 * overflow_, which nothing clears, and Write then refuses the file. Forward jumps take two steps,
 * JFwd and later Land, and Write comes last because it seals the finished bytes.
 */
#include "Asm.hpp"

#include <bit>
#include <cstring>
#include <string>

#include "FileIO.hpp"
#include "ImageFormat.hpp"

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
    // A longer name is cut at the field's width; a shorter one keeps the zeros of the memset
    // behind it.
    for (std::uint32_t k = 0; k < name.size() && k < zeq::kModuleName.width; ++k)
        Byte(zeq::kFileHeader + zeq::kModuleName.offset + k, static_cast<unsigned char>(name[k]));
    Set(zeq::kFlags, 4);
    Set(zeq::kVcnt, 0);
    Set(zeq::kNdeps, 0);
    pc = zeq::kMinCode;
}

bool Asm::Fits(std::uint32_t at, std::uint32_t n)
{
    // Testing at first keeps the subtraction from wrapping: with cap_ 512, at 510 and n 4, the
    // test 4 <= 2 fails.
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

std::span<std::uint8_t> Asm::Image() const
{
    return {buf_ + zeq::kFileHeader, cap_ > zeq::kFileHeader ? cap_ - zeq::kFileHeader : 0};
}

// Appends the instruction of the low 8 bits of opcode with the operands v at pc; one that
// outgrows the buffer or whose operands its fields cannot hold spoils the image. A forward jump is aimed later,
// by Land.
void Asm::Emit(std::uint32_t opcode, const instr::Values& v, bool aimed)
{
    std::span<std::uint8_t> img = Image();
    // After a failed Emit pc may stand past the image's end, where subspan must not be called, so
    // the encoder gets an empty span.
    std::span<std::uint8_t> room = pc <= img.size() ? img.subspan(pc) : std::span<std::uint8_t>();
    instr::Encoded e = instr::Encode64(room, pc, static_cast<std::uint8_t>(opcode), v, true);
    // An unaimed jump has no target yet, so a displacement out of range is expected here; its
    // length still moves pc on.
    bool later = !aimed && e.fault == instr::Fault::kRange && e.role == instr::Role::kDisplacement;
    if (!e && !later) {
        overflow_ = true;
        ++pc;  // the image is spoilt: pc only has to move on
        return;
    }
    pc += static_cast<std::uint32_t>(e.len);
}

void Asm::Op(std::uint32_t opcode)
{
    Emit(opcode, {});
}

void Asm::OpB(std::uint32_t opcode, std::uint32_t operand)
{
    const std::uint8_t b[1] = {static_cast<std::uint8_t>(operand)};  // its low 8 bits, as the opcode's
    Emit(opcode, {.bytes = b});
}

void Asm::ImmB(std::uint32_t operand)
{
    OpB(kImmB, operand);
}

void Asm::ImmU64(std::uint64_t value)
{
    Emit(instr::kImm16, {.imm = value});
}

void Asm::RealBits(double x)
{
    // The bit pattern is pushed, not a converted number: 3.5 becomes 0x400C000000000000.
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
    Emit(opcode, {.target = target});
}

std::uint32_t Asm::JFwd(std::uint32_t opcode)
{
    std::uint32_t at = pc;
    Emit(opcode, {}, false);
    return at;
}

void Asm::Land(std::uint32_t at)
{
    std::span<std::uint8_t> img = Image();
    // The last argument reads 226 and 229 as short jumps, the form in which JFwd's jump was
    // written.
    instr::Insn x = instr::Decode64(img, at, true);
    instr::Operand d = instr::Find(instr::Operands64(x.op, x.form), instr::Role::kDisplacement);
    if (!x.whole || d.width == 0 || !instr::Aim(img.data() + at, at, x.len, d, pc))
        overflow_ = true;
}

void Asm::EStr(std::string_view text, bool lineEnd)
{
    // Without a NUL, find gives npos and substr keeps the whole text.
    std::string data(text.substr(0, text.find('\0')));
    if (lineEnd)
        data += "\r\n";
    data += '\0';  // the count takes the NUL in
    Emit(instr::kInline, {.bytes = {reinterpret_cast<const std::uint8_t*>(data.data()), data.size()}});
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

void Asm::Set(const format::Field& f, std::uint64_t value)
{
    // Field offsets count from the image's start, so the file header is added here; callers of
    // Put32 and Put64 add it themselves.
    if (Fits(zeq::kFileHeader + f.offset, f.width))
        format::Put(buf_ + zeq::kFileHeader, f, value);
}

void Asm::Put32(std::uint32_t at, std::uint32_t value)
{
    if (Fits(at, sizeof value))
        le::Put32(buf_ + at, value);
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
    // The checksum covers the image's bytes, so a store after this would leave it stale.
    zeq::Seal(buf_, imgLen);
    return FileIO::WriteFile(name, buf_, zeq::kFileHeader + imgLen);
}

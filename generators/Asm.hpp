// The image assembler: builds one module image file in a caller's buffer by appending
// instructions at a position counter, each written by the image encoder, then seals and
// writes it.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "Fields.hpp"
#include "Instr.hpp"

class Asm {
public:
    // Clears buf and fills the module header of a module named name (at most 8 characters)
    // with flags 4, no variables and no dependencies; code starts at image offset 0x138.
    Asm(std::uint8_t* buf, std::uint32_t cap, std::string_view name);

    std::uint32_t pc = 0;  // image offset of the next appended byte

    void Op(std::uint32_t opcode);
    void OpB(std::uint32_t opcode, std::uint32_t operand);
    void ImmB(std::uint32_t operand);
    void ImmU64(std::uint64_t value);
    void RealBits(double x);
    void Cg(std::uint32_t slot);
    void Sg(std::uint32_t slot);
    // A short jump (226 forward, 229 back) to target.
    void JBack(std::uint32_t opcode, std::uint32_t target);
    // A forward short jump whose target is where pc stands when Land(its offset) is called.
    std::uint32_t JFwd(std::uint32_t opcode);
    void Land(std::uint32_t at);
    // Inline text up to its first NUL, with CR LF when lineEnd, and a terminating NUL.
    void EStr(std::string_view text, bool lineEnd);
    void PrintStr();
    void Label(std::string_view text);
    void Nl();
    void CallPrint();
    void Mark(std::uint32_t& lp) const;

    // A module header field.
    void Set(const yavu::format::Field& f, std::uint64_t value);
    // at is a buffer index, that is a file offset.
    void Put32(std::uint32_t at, std::uint32_t value);
    void Put64(std::uint32_t at, std::uint64_t value);

    // Stamps magic and checksum over image offsets 0 to imgLen - 1 and writes the file of
    // imgLen + 64 bytes. False when the file cannot be written, or when the image outgrew
    // the buffer (then nothing is written).
    bool Write(const char* name, std::uint32_t imgLen);

private:
    bool Fits(std::uint32_t at, std::uint32_t n);  // false, and the image spoilt, when not
    void Byte(std::uint32_t at, std::uint32_t v);
    std::span<std::uint8_t> Image() const;
    void Emit(std::uint32_t opcode, const yavu::instr::Values& v, bool aimed = true);

    std::uint8_t* buf_;
    std::uint32_t cap_;
    bool overflow_ = false;
};

// Builds object files (.ZEB) for tests, benchmarks, fuzz seeds and the sample: 16-bit code
// with fix-ups for displacements, and the blob around it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "Fields.hpp"
#include "Instr.hpp"
#include "ObjectFormat.hpp"

namespace Zeb {

using namespace yavu::zeb;  // the format's constants, beside the builder's own

// 16-bit code, each instruction written by the object-file encoder. Displacements are given
// as target code offsets; Jump and JumpTab return the instruction's offset so that forward
// targets can be set once known. Op appends an opcode and raw bytes, which may make an
// instruction that is cut or not the opcode's.
class Code {
public:
    std::vector<std::uint8_t> bytes;

    std::uint32_t Here() const { return static_cast<std::uint32_t>(bytes.size()); }
    void Op(std::uint8_t op, std::initializer_list<std::uint8_t> operands = {});
    void Imm16(std::uint16_t v);                  // 142
    void Imm32(std::int32_t v);                   // 143
    std::uint32_t Jump(std::uint8_t op, std::uint32_t target = 0);  // 207, 224, 225
    void SetJump(std::uint32_t at, std::uint32_t target);
    // 205 with cells.size() cells; dflt and the cells are target code offsets.
    std::uint32_t JumpTab(std::uint16_t low, std::uint32_t dflt, const std::vector<std::uint32_t>& cells);
    void SetDefault(std::uint32_t at, std::uint32_t target);
    void SetCell(std::uint32_t at, std::uint32_t j, std::uint32_t target);
    void Word(std::uint32_t at, std::uint32_t v);  // a raw 16-bit word at code offset at

private:
    std::uint32_t Add(std::uint8_t op, const yavu::instr::Values& v);
    void Aim(std::uint32_t at, yavu::instr::Role r, std::uint64_t j, std::uint32_t target);
};

struct Module {
    std::vector<std::uint8_t> code;
    std::vector<std::uint32_t> procs;  // entry code offsets, in procedure-table order
    std::string name;                  // at most 8 bytes are kept
    std::uint16_t descWord = 0;
    std::uint8_t flags = 0;
    std::vector<std::uint16_t> varSizes;
    std::vector<std::array<std::uint8_t, kDep>> deps;

    // The blob is the code, the word that ends the procedure table (0), the table rising to
    // entry 0 at procs16, then the descriptor and the variable sizes; the dependency table
    // follows the blob.
    std::vector<std::uint8_t> Build() const;
    std::uint32_t Procs16() const { return static_cast<std::uint32_t>(code.size() + kEntry.width * procs.size()); }
    std::uint32_t Desc() const { return Procs16() + kEntry.width; }
};

// The number field f of the structure at file offset base; throws when it lies past the file.
void Set(std::vector<std::uint8_t>& file, std::uint32_t base, const yavu::format::Field& f, std::uint64_t v);

}  // namespace Zeb

// echodemo: writes "readtest.ZEQ", a program that twice reads a line of input and prints
// it after a label.
#include <cstdint>
#include <string_view>

#include "Asm.hpp"
#include "Cli.hpp"
#include "Console.hpp"
#include "ImageFormat.hpp"

using namespace yavu;

namespace {

std::uint8_t buf[512];

// Reads a line into the block whose address is in global 1, then prints label, line and a
// line end.
void ReadEcho(Asm& a, std::string_view label)
{
    a.OpB(45, 1);
    a.OpB(141, 2);
    a.Op(195);
    a.OpB(64, 0);
    a.EStr(label, false);
    a.PrintStr();
    a.OpB(45, 1);
    a.PrintStr();
    a.EStr("", true);
    a.PrintStr();
}

}  // namespace

int main(int argc, char** argv)
{
    Console::SetAsideWriteSignals();
    const char* summary = "Writes readtest.ZEQ, a yavu program that twice reads a line and echoes it,\n"
                          "into the current directory.";
    if (int status = Cli::Arguments(argc, argv, "echodemo", summary); status >= 0)
        return status;
    Asm a(buf, sizeof buf, "read");
    // The one-entry procedure table stands in front of the code, where the (empty)
    // variable-size table begins; its entry names 0x138, 8 bytes past itself.
    a.Set(zeq::kProcTab, zeq::kVarSizes);

    a.OpB(212, 255);
    a.OpB(141, 128);
    a.Op(210);
    a.OpB(61, 1);
    ReadEcho(a, "you said: ");
    ReadEcho(a, "again: ");
    a.Op(80);

    std::uint32_t ilen = a.pc;
    a.Put64(zeq::kFileHeader + zeq::kVarSizes, zeq::kMinCode - zeq::kVarSizes);
    if (!a.Write("readtest.ZEQ", ilen))
        Console::Fatal("echodemo: cannot write readtest.ZEQ");
    return 0;
}

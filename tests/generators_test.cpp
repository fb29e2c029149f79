// The image assembler and the two fixed images that opdemo and echodemo write.
#include <gtest/gtest.h>

#include <functional>
#include <filesystem>
#include <sstream>

#include "Asm.hpp"
#include "Fixtures.hpp"
#include "ImageFormat.hpp"

namespace {

using namespace test;

// These tests pin down the bytes an Asm emits and the images the two generator programs write. The
// Assembler tests drive an Asm over a local buffer and compare its contents, its counter and the
// result of Write. The generator tests run the built programs in fresh directories through
// Generate, then compare the file with byte lists built by Hex and Labelled, after ExpectSealed
// has checked the parts both images share. In an image file, image offset n lies at file offset 64
// + n, so each check depends on which of the two it indexes.
Bytes Hex(const std::string& text)
{
    Bytes b;
    std::istringstream in(text);
    std::string h;
    // Whitespace separates the bytes, so empty text gives no bytes, which Labelled relies on when
    // nothing follows a label. A token that doesn't start with a hex number makes std::stoul
    // throw, which fails the test.
    while (in >> h)
        b.push_back(static_cast<std::uint8_t>(std::stoul(h, nullptr, 16)));
    return b;
}

// One row: emit runs on a fresh Asm, and bytes is everything it must append from image offset
// 0x138 on. The text in what identifies the row when a check fails.
struct AsmCase {
    const char* what;
    std::function<void(Asm&)> emit;
    Bytes bytes;
};

TEST(Assembler, OperationsAppendTheirBytes)
{
    // The view handed to EStr covers all four characters, so only the NUL inside can end the
    // string early: a and b are kept, c is dropped, and the length byte is 3 because it counts the
    // closing NUL.
    const char withNul[] = {'a', 'b', '\0', 'c'};
    const AsmCase cases[] = {
        {"Nl", [](Asm& a) { a.Nl(); }, {140, 3, 13, 10, 0, 141, 1, 195}},
        {"EStr empty", [](Asm& a) { a.EStr("", false); }, {140, 1, 0}},
        {"EStr abc", [](Asm& a) { a.EStr("abc", false); }, {140, 4, 97, 98, 99, 0}},
        {"EStr stops at NUL", [&](Asm& a) { a.EStr(std::string_view(withNul, 4), false); }, {140, 3, 97, 98, 0}},
        {"EStr line end", [](Asm& a) { a.EStr("x", true); }, {140, 4, 'x', 13, 10, 0}},
        {"Label", [](Asm& a) { a.Label("add 10+6 = "); },
         {140, 12, 'a', 'd', 'd', ' ', '1', '0', '+', '6', ' ', '=', ' ', 0, 141, 1, 195}},
        {"ImmU64", [](Asm& a) { a.ImmU64((1ULL << 32) + 6); }, {142, 6, 0, 0, 0, 1, 0, 0, 0}},
        {"RealBits 3.5", [](Asm& a) { a.RealBits(3.5); }, {142, 0, 0, 0, 0, 0, 0, 12, 64}},
        {"RealBits 2.25", [](Asm& a) { a.RealBits(2.25); }, {142, 0, 0, 0, 0, 0, 0, 2, 64}},
        {"OpB", [](Asm& a) { a.OpB(24, 254); }, {24, 254}},
        {"low 8 bits", [](Asm& a) { a.OpB(0x118, 0x1FF); }, {0x18, 0xFF}},
        {"ImmB Cg Sg", [](Asm& a) { a.ImmB(7); a.Cg(1); a.Sg(2); }, {141, 7, 45, 1, 61, 2}},
        {"PrintStr CallPrint", [](Asm& a) { a.PrintStr(); a.CallPrint(); }, {141, 1, 195, 237, 1}},
        {"JBack", [](Asm& a) {
             std::uint32_t lp = 0;
             // The mark is taken before 17 one-byte instructions. The distance also counts the
             // jump's own two bytes, so the operand is 17 + 2 = 19.
             a.Mark(lp);
             for (int i = 0; i < 17; ++i)
                 a.Op(0);
             a.JBack(229, lp);  // opcode at lp + 17
         },
         [] { Bytes b(17, 0); b.push_back(229); b.push_back(19); return b; }()},
    };
    for (const auto& c : cases) {
        std::uint8_t buf[512];
        Asm a(buf, sizeof buf, "t");
        c.emit(a);
        EXPECT_EQ(a.pc, 0x138 + c.bytes.size()) << c.what;
        // buf starts uninitialised, so the comparison covers just the emitted range, from file
        // offset 64 + 0x138 up to the counter.
        EXPECT_EQ(Bytes(buf + 64 + 0x138, buf + 64 + a.pc), c.bytes) << c.what;
    }
}

TEST(Assembler, DirectStoresLeaveTheCounterAlone)
{
    std::uint8_t buf[512];
    Asm a(buf, sizeof buf, "t");
    // Put64 and Put32 take offsets from the start of the buffer, not image offsets. Stored low
    // byte first, -93 begins with 256 - 93 = 163 and continues with 255s.
    a.Put64(0x100, static_cast<std::uint64_t>(-93));
    a.Put32(0x160, 0x04030201);
    EXPECT_EQ(a.pc, 0x138u);
    EXPECT_EQ(Bytes(buf + 0x100, buf + 0x108), (Bytes{163, 255, 255, 255, 255, 255, 255, 255}));
    EXPECT_EQ(Bytes(buf + 0x160, buf + 0x164), (Bytes{1, 2, 3, 4}));
}

TEST(Assembler, WritesOnlyWhileTheImageFitsItsBuffer)
{
    // 0x138 + 64 + 24 = 400: 24 instructions fill the buffer to its last byte.
    for (int n : {24, 25}) {
        TempDir dir;
        // The size is exact on purpose: a larger buffer would let the 25th instruction fit and the
        // refusal would go untested.
        std::uint8_t buf[400];
        Asm a(buf, sizeof buf, "t");
        for (int i = 0; i < n; ++i)
            a.Op(166);
        EXPECT_EQ(a.Write((dir / "x.ZEQ").c_str(), a.pc), n == 24) << n;
        if (n == 24) {
            Bytes f = ReadAll(dir / "x.ZEQ");
            ASSERT_EQ(f.size(), sizeof buf);
            EXPECT_EQ(f.back(), 166);
        } else {
            // A refused Write must leave no file behind, not even an empty one. The directory is
            // new in each round, so the file from n = 24 can't show up here.
            EXPECT_TRUE(dir.List().empty());
        }
    }
}

// A short jump reaches 255 bytes; one farther, or an instruction given operands its opcode
// does not have, spoils the image, which is then not written.
TEST(Assembler, WhatNoFieldHoldsSpoilsTheImage)
{
    // The rows sit on both sides of the one-byte distance. Backwards the jump's own two bytes
    // count, so 253 instructions make 255 and 254 make 256; forwards counting starts after the
    // jump, so 255 instructions fit and 256 don't.
    struct {
        const char* what;
        std::function<void(Asm&)> emit;
        bool written;
    } cases[] = {
        {"back 255", [](Asm& a) { std::uint32_t lp = a.pc; for (int i = 0; i < 253; ++i) a.Op(0); a.JBack(229, lp); }, true},
        {"back 256", [](Asm& a) { std::uint32_t lp = a.pc; for (int i = 0; i < 254; ++i) a.Op(0); a.JBack(229, lp); }, false},
        {"forward 255", [](Asm& a) { std::uint32_t j = a.JFwd(226); for (int i = 0; i < 255; ++i) a.Op(0); a.Land(j); }, true},
        {"forward 256", [](Asm& a) { std::uint32_t j = a.JFwd(226); for (int i = 0; i < 256; ++i) a.Op(0); a.Land(j); }, false},
        {"a two-byte opcode alone", [](Asm& a) { a.Op(141); }, false},
    };
    for (const auto& c : cases) {
        TempDir dir;
        // With 1024 bytes even the longest row fits, so a refusal here comes from the spoiled
        // image and not from a full buffer.
        std::uint8_t buf[1024];
        Asm a(buf, sizeof buf, "t");
        c.emit(a);
        EXPECT_EQ(a.Write((dir / "x.ZEQ").c_str(), a.pc), c.written) << c.what;
    }
}

// Runs a generator in a fresh directory and returns the file it wrote.
Bytes Generate(const std::string& program, const std::string& file)
{
    TempDir dir;
    Outcome o = RunProgram({program}, dir.path());
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, "");
    // Comparing the whole listing also catches a stray second file.
    EXPECT_EQ(dir.List(), std::vector<std::string>{file});
    return ReadAll(dir / file);
}

void ExpectSealed(const Bytes& f)
{
    EXPECT_EQ(std::string(f.begin(), f.begin() + 4), "YAVU");
    // The zero area runs from behind the four letters through the rest of the 64-byte file header
    // and on to the name at image offset 0x108.
    EXPECT_TRUE(std::all_of(f.begin() + 4, f.begin() + 64 + 0x108, [](auto b) { return b == 0; }));
    // File offset 0x160 is image offset 0x120, the checksum field. The length passed is that of
    // the image, without the file header.
    EXPECT_EQ(LeAt(f, 0x160, 4), zeq::Checksum(f.data(), static_cast<std::uint32_t>(f.size() - 64)));
}

// Label bytes, then the listed bytes of what follows it.
Bytes Labelled(const std::string& label, const std::string& hex)
{
    // The length byte counts the closing NUL, so a 31-character label gives 32. It is one byte, so
    // a label may have at most 254 characters.
    Bytes b{140, static_cast<std::uint8_t>(label.size() + 1)};
    b.insert(b.end(), label.begin(), label.end());
    // The leading 00 closes the label's string, and 8D 01 C3 is the same 141, 1, 195 that the
    // Label row of the assembler test expects.
    Bytes tail = Hex("00 8D 01 C3 " + hex);
    b.insert(b.end(), tail.begin(), tail.end());
    return b;
}

TEST(Opdemo, WritesTheOpcodeExercise)
{
    Bytes f = Generate(OPDEMO_BIN, "example.ZEQ");
    // 64 bytes of file header, 0x4F6 = 1270 of image up to the procedure table, and two 8-byte
    // entries: 64 + 1270 + 16 = 1350.
    ASSERT_EQ(f.size(), 1350u);
    ExpectSealed(f);
    Bytes img = Image(f);
    // The explicit length of 8 keeps the NUL in the comparison; without it the string would end
    // after seven characters.
    EXPECT_EQ(std::string(img.begin() + 0x108, img.begin() + 0x110), std::string("example\0", 8));
    EXPECT_EQ(LeAt(img, 0x110, 16), 0u);
    EXPECT_EQ((Bytes(img.begin() + 0x124, img.begin() + 0x128)), (Bytes{4, 0, 0, 0}));
    EXPECT_EQ(LeAt(img, 0x128, 8), 0x4F6u);
    EXPECT_EQ(LeAt(img, 0x130, 8), 0u);
    // A table entry counts from its own position: 0x4F6 - 958 = 0x138, the start of procedure 0,
    // and 0x4FE - 93 = 0x4A1, the start of procedure 1.
    EXPECT_EQ(static_cast<std::int64_t>(LeAt(img, 0x4F6, 8)), -958);
    EXPECT_EQ(static_cast<std::int64_t>(LeAt(img, 0x4FE, 8)), -93);
    // The next three bytes are the distances of the backward jumps, one in procedure 0 and two in
    // procedure 1. The first jump ends at 0x182, so 19 leads back to 0x16F.
    EXPECT_EQ(img[0x181], 19);
    EXPECT_EQ(img[0x4BF], 17);
    EXPECT_EQ(img[0x4DE], 29);
    EXPECT_EQ(img[0x13A], 140);
    EXPECT_EQ(img[0x13B], 32);
    EXPECT_EQ(img[0x182], 140);
    EXPECT_EQ(img[0x4A0], 80);
    EXPECT_EQ(Bytes(img.begin() + 0x4F4, img.begin() + 0x4F6), (Bytes{0x85, 0x00}));

    // Procedure 0 against its listing.
    Bytes main = Hex("D4 FA");
    auto add = [&main](const Bytes& b) { main.insert(main.end(), b.begin(), b.end()); };
    add(Labelled("yavu test vm :: opcode exercise", ""));
    add(Hex("8C 03 0D 0A 00 8D 01 C3 8D 01 3D 00 8D 0A 3D 02"
            " 2D 00 8D 02 A8 AE 01 3D 00 2D 02 AD 3D 02 2D 02 AB E5 13"));
    // Each row is a label and the code behind it, in image order. Inserting, dropping or
    // reordering a row in the generator shifts everything after it, including the fixed offsets
    // checked above.
    const std::pair<const char*, const char*> tests[] = {
        {"g after 10*2+1 = ", "2D 00 ED 01"},
        {"add 10+6 = ", "8D 0A 8D 06 A6 ED 01"},
        {"sub 20-7 = ", "8D 14 8D 07 A7 ED 01"},
        {"mul 6*7 = ", "8D 06 8D 07 A8 ED 01"},
        {"div 100/8 = ", "8D 64 8D 08 A9 ED 01"},
        {"mod 100%8 = ", "8D 64 8D 08 AA ED 01"},
        {"bitand FF&0F = ", "8D FF 8D 0F E8 ED 01"},
        {"bitor F0|0F = ", "8D F0 8D 0F E6 ED 01"},
        {"bitxor FF^0F = ", "8D FF 8D 0F E9 ED 01"},
        {"power2 2^6 = ", "8D 06 EA ED 01"},
        {"uc_add (2^32-1)+2 = ", "8E FF FF FF FF 00 00 00 00 8D 02 40 18 BA ED 01"},
        {"uc_mul 1234567890*2 = ", "8E D2 02 96 49 00 00 00 00 8D 02 40 1A BA ED 01"},
        {"uc_div 2^36/2^16 = ", "8E 00 00 00 00 10 00 00 00 8E 00 00 01 00 00 00 00 00 40 1B BA ED 01"},
        {"uc_mod (2^32+6) rem 16 = ", "8E 06 00 00 00 01 00 00 00 8D 10 40 1C BA ED 01"},
        {"long_negate F0F0F0F0 low = ", "8E F0 F0 F0 F0 00 00 00 00 40 03 BA ED 01"},
        {"field_mask (1<<8)-(1<<2) = ", "8D 02 8D 08 40 04 ED 01"},
        {"real_add 3.5+2.25 = ", "8E 00 00 00 00 00 00 0C 40 8E 00 00 00 00 00 00 02 40 D6 BF ED 01"},
        {"dup+add check = ", "8D 02 20 A6 8D 01 A6 ED 01"},
        {"swap check = ", "8D 01 8D 02 21 A6 ED 01"},
        {"load_global_dw g = ", "09 00 ED 01"},
        {"local_dw FP[-2] = ", "8D 63 18 FE 08 FE ED 01"},
        {"drop then 12 = ", "8D 0B 40 00 8D 0C ED 01"},
        {"jp_fwd skip -> 7 = ", "E2 03 8D 05 A6 8D 07 ED 01"},
        {"copy_block -> ", "8D 04 D2 20 8C 04 61 62 63 00 8D 04 30 8D 01 C3 8C 03 0D 0A 00 8D 01 C3"},
    };
    for (const auto& t : tests)
        add(Labelled(t.first, t.second));
    add({0x50});
    EXPECT_EQ(Bytes(img.begin() + 0x138, img.begin() + 0x4A1), main);

    // Both E5 jumps count back from their own end: 0x11 = 17 from 0x4C0 to 0x4AF, and 0x1D = 29
    // from 0x4DF to 0x4C2. A change in the length of either loop body must change its distance
    // too.
    Bytes printer = Hex(
        "D4 FA 8D 10 D2 3D 01 90 90 3D 02 3D 03 03"
        " 2D 02 AC 3D 02 20 8D 0A AA 21 8D 0A A9 20 AB E5 11 40 00"
        " 8D 30 A6 3D 04 2D 01 2D 03 A6 90 2D 04 1D 2D 03 AC 3D 03 2D 02 AD 3D 02 2D 02 AB E5 1D"
        " 2D 01 2D 03 A6 90 90 1D 2D 01 8D 01 C3 8C 03 0D 0A 00 8D 01 C3 85 00");
    EXPECT_EQ(Bytes(img.begin() + 0x4A1, img.begin() + 0x4F6), printer);
}

TEST(Echodemo, WritesTheReadEchoImage)
{
    Bytes f = Generate(ECHODEMO_BIN, "readtest.ZEQ");
    // 376 bytes precede the code, which has 7 opening bytes, steps of 36 and 33, and one last
    // byte: 376 + 77 = 453.
    ASSERT_EQ(f.size(), 453u);
    ExpectSealed(f);
    EXPECT_EQ(Bytes(f.begin() + 352, f.begin() + 356), (Bytes{36, 26, 0, 0}));
    std::uint32_t all = 0;
    for (std::size_t i = 64; i < f.size(); ++i)
        all += f[i];
    // The checksum leaves out its own field, while this loop adds that field's bytes as well: 36 +
    // 26 = 62 more.
    EXPECT_EQ(all, LeAt(f, 352, 4) + 62);
    EXPECT_EQ(std::string(f.begin() + 328, f.begin() + 336), std::string("read\0\0\0\0", 8));
    EXPECT_EQ((Bytes(f.begin() + 356, f.begin() + 360)), (Bytes{4, 0, 0, 0}));
    // Here the procedure table stands in front of the code, at image offset 304 = 0x130. Its one
    // entry holds 8, counted from itself, which gives 0x138, where the code starts.
    EXPECT_EQ(LeAt(f, 360, 8), 304u);
    EXPECT_EQ(LeAt(f, 368, 8), 8u);
    Bytes code(f.begin() + 376, f.end());
    Bytes expected = Hex("D4 FF 8D 80 D2 3D 01");
    for (std::string label : {"you said: ", "again: "}) {
        Bytes step = Hex("2D 01 8D 02 C3 40 00");
        step.push_back(140);
        step.push_back(static_cast<std::uint8_t>(label.size() + 1));
        step.insert(step.end(), label.begin(), label.end());
        Bytes tail = Hex("00 8D 01 C3 2D 01 8D 01 C3 8C 03 0D 0A 00 8D 01 C3");
        step.insert(step.end(), tail.begin(), tail.end());
        // Seven bytes before the string, its opcode and length byte, and 17 after the label make
        // 26 plus the label.
        EXPECT_EQ(step.size(), label.size() + 26);
        expected.insert(expected.end(), step.begin(), step.end());
    }
    expected.push_back(80);
    EXPECT_EQ(code, expected);
    EXPECT_EQ(f[390], 140);
    EXPECT_EQ(f[391], 11);
    // The first step is 36 bytes long, so the second string opcode follows the first at 390 + 36 =
    // 426.
    EXPECT_EQ(f[426], 140);
    EXPECT_EQ(f[427], 8);
}

TEST(Generators, RunsAreIdenticalAndUnwritableFails)
{
    const struct {
        const char* program;
        const char* file;
        const char* message;
    } cases[] = {{OPDEMO_BIN, "example.ZEQ", "opdemo: cannot write example.ZEQ\n"},
                 {ECHODEMO_BIN, "readtest.ZEQ", "echodemo: cannot write readtest.ZEQ\n"}};
    for (const auto& c : cases) {
        // Each call runs in its own directory, so equal bytes show that the output doesn't depend
        // on where or when the program runs.
        EXPECT_EQ(Generate(c.program, c.file), Generate(c.program, c.file));
        TempDir ended;  // -- alone ends the options there are none of: the image is written
        EXPECT_EQ(RunProgram({c.program, "--"}, ended.path()).status, 0);
        EXPECT_EQ(ReadAll(ended / c.file), Generate(c.program, c.file));
        TempDir dir;
        // A directory can't be opened as a file for writing, so this blocks the output without
        // touching permissions. The failure message is expected on standard output, with standard
        // error empty.
        std::filesystem::create_directory(dir / c.file);  // a directory of that name
        Outcome o = RunProgram({c.program}, dir.path());
        EXPECT_EQ(o.status, 1);
        EXPECT_EQ(o.out, c.message);
        EXPECT_EQ(o.err, "");
        EXPECT_EQ(dir.List(), std::vector<std::string>{c.file});
    }
}

TEST(Generators, ArgumentsAnswerOrAreRefusedWithoutWriting)
{
    const struct {
        const char* program;
        const char* name;
        const char* summaryStart;
    } programs[] = {{OPDEMO_BIN, "opdemo", "Writes example.ZEQ"}, {ECHODEMO_BIN, "echodemo", "Writes readtest.ZEQ"}};
    for (const auto& p : programs) {
        const std::string usage = std::string("usage: ") + p.name + "\n";
        // Help and version are answered when they are the sole argument. After -- even -h is an
        // operand, and operands are refused with the usage line and status 1.
        const struct {
            std::vector<std::string> args;
            int status;
            std::string out;  // the start of standard output
        } cases[] = {
            {{"--help"}, 0, usage + p.summaryStart},
            {{"-h"}, 0, usage + p.summaryStart},
            {{"--version"}, 0, std::string(p.name) + " (yavu tools) " YAVU_VERSION "\n"},
            {{"-V"}, 0, std::string(p.name) + " (yavu tools) " YAVU_VERSION "\n"},
            {{"--bogus"}, 1, usage},
            {{"a", "b", "c"}, 1, usage},
            {{"--help", "x"}, 1, usage},
            {{"--", "-h"}, 1, usage},
            {{"--", "--"}, 1, usage},
        };
        for (const auto& c : cases) {
            TempDir dir;
            std::vector<std::string> argv{p.program};
            argv.insert(argv.end(), c.args.begin(), c.args.end());
            Outcome o = RunProgram(argv, dir.path());
            std::string what = std::string(p.name) + " " + c.args[0];
            EXPECT_EQ(o.status, c.status) << what;
            // substr cuts at the end of the output, so output that is too short compares unequal
            // instead of throwing. For successful rows the rest of the text is left open; refusals
            // are compared in full below.
            EXPECT_EQ(o.out.substr(0, c.out.size()), c.out) << what;
            if (c.status == 1) {
                EXPECT_EQ(o.out, usage) << what;
            }
            EXPECT_EQ(o.err, "") << what;
            EXPECT_TRUE(dir.List().empty()) << what;
        }
    }
}

}  // namespace

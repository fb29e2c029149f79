// The layout and emission passes: runs cut at procedure entries, and a translation check
// that decodes generated images on its own and follows every widened displacement.
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "Fixtures.hpp"

namespace {

using namespace test;

TEST(Runs, EntryInsideAnInstructionCutsIt)
{
    // Procedure 1 starts at the last byte of a three-byte instruction: two bytes are copied,
    // and decoding starts afresh at the entry.
    Zeb::Module m = OneProc({212, 250, 11, 0xAA, 80, 80});
    m.procs = {0, 4};
    Translation t = Translate(m.Build());
    ASSERT_EQ(t.error, yavu::Error::kNone);
    EXPECT_EQ(Bytes(t.file.begin() + 64 + 0x138, t.file.begin() + 64 + 0x138 + 6), (Bytes{212, 250, 11, 0xAA, 80, 80}));
    EXPECT_EQ(ProcTarget(t.file, 1), 0x138u + 4);
}

TEST(Runs, WidenedInstructionCutAtRunEndIsUnwidened)
{
    // A 207 with two of its three bytes in procedure 0's run, then a 142 that is widened.
    Zeb::Module m = OneProc({207, 0x10, 142, 1, 0});
    m.procs = {0, 2};
    Translation t = Translate(m.Build());
    ASSERT_EQ(t.error, yavu::Error::kNone);
    Bytes img = Image(t.file);
    EXPECT_EQ(Bytes(img.begin() + 0x138, img.begin() + 0x138 + 11), (Bytes{207, 0x10, 142, 1, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(ProcTarget(t.file, 1), 0x13Au);
}

TEST(Runs, CodeBeforeTheLowestEntryIsLeftOut)
{
    Zeb::Module m = OneProc({142, 9, 9, 11, 1, 2, 80});
    m.procs = {3};
    Translation t = Translate(m.Build());
    ASSERT_EQ(t.error, yavu::Error::kNone);
    EXPECT_EQ(Bytes(t.file.begin() + 64 + 0x138, t.file.begin() + 64 + 0x13C), (Bytes{11, 1, 2, 80}));
    EXPECT_EQ(LeAt(t.file, 64 + 0x128, 8), 0x140u);
    // A jump into the left-out code finds image offset 0.
    m.code = {80, 80, 80, 207, 0xFB, 0xFF};  // target 3 + 2 - 5 = 0
    t = Translate(m.Build());
    EXPECT_EQ(LeAt(t.file, 64 + 0x139, 8), static_cast<std::uint64_t>(0) - (0x138 + 8));
}

TEST(Runs, TargetsAtRunEnds)
{
    // 224 at 0 targets the end of run 0 (= start of run 1, offset 3); 225 at 3 targets codeEnd.
    Zeb::Module m = OneProc({224, 1, 0, 225, 1, 0});
    m.procs = {0, 3};
    Translation t = Translate(m.Build());
    ASSERT_EQ(t.error, yavu::Error::kNone);
    Bytes img = Image(t.file);
    EXPECT_EQ(0x138 + 9 + LeAt(img, 0x139, 8), 0x141u);
    EXPECT_EQ(0x141 + 9 + LeAt(img, 0x142, 8), 0x14Au);
    // Targets outside the input space find image offset 0.
    m.code = {207, 0xFD, 0x7F};  // +32765 from offset 2
    m.procs = {0};
    t = Translate(m.Build());
    EXPECT_EQ(LeAt(t.file, 64 + 0x139, 8), static_cast<std::uint64_t>(0) - (0x138 + 8));
    // So do those at the last offset of the input space and one past it, from a jump behind
    // 32767 bytes of code that lie before the lowest entry, each after a call whose widened
    // instruction leaves its traces in the translator.
    for (std::uint8_t low : {std::uint8_t{0xFE}, std::uint8_t{0xFF}}) {
        SCOPED_TRACE(testing::Message() << "target " << 32767 + 2 + (0x7F00 | low));
        ASSERT_EQ(Translate(OneProc({166, 142, 1, 0}).Build()).error, yavu::Error::kNone);
        m.code.assign(32767, 166);
        m.code.insert(m.code.end(), {207, low, 0x7F});
        m.procs = {32767};
        t = Translate(m.Build());
        ASSERT_EQ(t.error, yavu::Error::kNone);
        EXPECT_EQ(LeAt(t.file, 64 + 0x139, 8), static_cast<std::uint64_t>(0) - (0x138 + 8));
    }
}

// An independent check: random programs of known instructions, translated, then decoded
// with lengths and displacement rules written here from the instruction forms.
struct Ins {
    std::uint32_t at = 0, in = 0, out = 0;
    std::uint8_t op = 0;
    std::vector<std::uint32_t> targets;  // jump: its target; table: default, then cells
    Bytes bytes;
};

class Program {
public:
    explicit Program(unsigned seed) : rng_(seed) { Generate(); }

    Zeb::Module module;
    std::vector<Ins> ins;
    std::uint32_t prefix = 0, codeEnd = 0;

private:
    std::uint32_t Pick(std::uint32_t n) { return std::uniform_int_distribution<std::uint32_t>(0, n - 1)(rng_); }

    std::uint32_t AnyStart()
    {
        std::uint32_t k = Pick(static_cast<std::uint32_t>(ins.size()) + 1);
        return k == ins.size() ? codeEnd : ins[k].at;
    }

    void Generate()
    {
        // Opcodes whose forms the check knows: {opcode, input length}.
        const std::pair<std::uint8_t, std::uint32_t> plain[] = {
            {0, 1}, {3, 1}, {80, 1}, {166, 1}, {171, 1}, {2, 2}, {141, 2}, {212, 2},
            {11, 3}, {131, 3}, {239, 3}};
        std::uint32_t n = 20 + Pick(200);
        // Code before the lowest entry, left out: the image then starts far below its input.
        prefix = Pick(3) == 0 ? 400 + Pick(4000) : 0;
        std::uint32_t at = prefix;
        for (std::uint32_t i = 0; i < n; ++i) {
            Ins x;
            x.at = at;
            switch (Pick(12)) {
            case 0: x.op = 142; x.in = 3; x.out = 9; break;
            case 1: x.op = 143; x.in = 5; x.out = 9; break;
            case 2: x.op = 207; x.in = 3; x.out = 9; break;
            case 3: x.op = 224; x.in = 3; x.out = 9; break;
            case 4: x.op = 225; x.in = 3; x.out = 9; break;
            case 5: x.op = 220; x.in = 1; x.out = 2; break;
            case 6: {
                x.op = 205;
                // A large table's image reaches over its own input form.
                std::uint32_t cells = Pick(10) == 0 ? 150 + Pick(300) : 1 + Pick(6);
                x.in = 7 + 2 * cells;
                x.out = 25 + 8 * cells;
                x.targets.resize(cells + 1);
                break;
            }
            case 7: {
                x.op = 18;
                const std::uint32_t subs[][2] = {{0, 3}, {3, 4}, {7, 4}, {8, 2}, {10, 3}, {200, 2}};
                auto s = subs[Pick(6)];
                x.bytes = {18, static_cast<std::uint8_t>(s[0])};
                x.in = x.out = s[1];
                while (x.bytes.size() < x.in)
                    x.bytes.push_back(static_cast<std::uint8_t>(Pick(256)));
                break;
            }
            case 8: {
                x.op = 140;
                std::uint32_t count = Pick(8);
                x.bytes = {140, static_cast<std::uint8_t>(count)};
                for (std::uint32_t k = 0; k < count; ++k)
                    x.bytes.push_back(static_cast<std::uint8_t>(Pick(256)));  // any bytes, 205 too
                x.in = x.out = 2 + count;
                break;
            }
            default: {
                auto p = plain[Pick(std::size(plain))];
                x.op = p.first;
                x.in = x.out = p.second;
                break;
            }
            }
            at += x.in;
            ins.push_back(x);
        }
        codeEnd = at;
        Zeb::Code c;
        c.bytes.assign(prefix, 80);
        for (auto& x : ins) {
            switch (x.op) {
            case 207: case 224: case 225:
                x.targets = {AnyStart()};
                c.Jump(x.op, x.targets[0]);
                break;
            case 205:
                for (auto& t : x.targets)
                    t = AnyStart();
                {
                    std::vector<std::uint32_t> cells(x.targets.begin() + 1, x.targets.end());
                    c.JumpTab(static_cast<std::uint16_t>(Pick(65536)), x.targets[0], cells);
                }
                break;
            case 142: c.Imm16(static_cast<std::uint16_t>(Pick(65536))); break;
            case 143: c.Imm32(static_cast<std::int32_t>(rng_())); break;
            case 18: case 140:
                c.bytes.insert(c.bytes.end(), x.bytes.begin(), x.bytes.end());
                break;
            default:
                c.Op(x.op, {});
                for (std::uint32_t k = 1; k < x.in; ++k)
                    c.bytes.push_back(static_cast<std::uint8_t>(Pick(256)));
                break;
            }
            x.bytes.assign(c.bytes.begin() + x.at, c.bytes.end());
        }
        module = OneProc(c.bytes);
        module.procs = {prefix};
        for (std::uint32_t k = Pick(4); k > 0; --k)
            module.procs.push_back(ins[Pick(static_cast<std::uint32_t>(ins.size()))].at);
        module.varSizes.assign(Pick(4), 16);
        module.deps.resize(Pick(3));
    }

    std::mt19937 rng_;
};

TEST(Translation, WidenedDisplacementsLandOnTheirTargets)
{
    for (unsigned seed = 1; seed <= 300; ++seed) {
        Program prog(seed);
        Translation t = Translate(prog.module.Build());
        ASSERT_EQ(t.error, yavu::Error::kNone) << "seed " << seed;
        Bytes img = Image(t.file);
        std::uint64_t codeOff = 0x130 + 8 * prog.module.varSizes.size();
        if (codeOff < 0x138)
            codeOff = 0x138;
        std::map<std::uint32_t, std::uint64_t> imgOf;
        std::uint64_t q = codeOff;
        for (const auto& x : prog.ins) {
            imgOf[x.at] = q;
            q += x.out;
        }
        imgOf[prog.codeEnd] = q;
        auto d64 = [&](std::uint64_t at) { return LeAt(img, at, 8); };
        for (const auto& x : prog.ins) {
            SCOPED_TRACE(testing::Message() << "seed " << seed << ", opcode " << int(x.op) << " at " << x.at);
            std::uint64_t p = imgOf[x.at];
            switch (x.op) {
            case 142:
                EXPECT_EQ(img[p], 142);
                EXPECT_EQ(d64(p + 1), LeAt(x.bytes, 1, 2));
                break;
            case 143:
                EXPECT_EQ(img[p], 142);
                EXPECT_EQ(d64(p + 1), static_cast<std::uint64_t>(std::int64_t{static_cast<std::int32_t>(LeAt(x.bytes, 1, 4))}));
                break;
            case 207:
                EXPECT_EQ(img[p], 207);
                EXPECT_EQ(p + 8 + d64(p + 1), imgOf[x.targets[0]]);
                break;
            case 224: case 225:
                EXPECT_EQ(img[p], x.op);
                EXPECT_EQ(p + 9 + d64(p + 1), imgOf[x.targets[0]]);
                break;
            case 220:
                EXPECT_EQ(img[p], 220);
                EXPECT_EQ(img[p + 1], 0);
                break;
            case 205: {
                std::uint64_t cells = x.targets.size() - 1;
                std::uint64_t low = LeAt(x.bytes, 1, 2);
                EXPECT_EQ(img[p], 205);
                EXPECT_EQ(d64(p + 1), low);
                EXPECT_EQ(d64(p + 9), low + cells - 1);
                // A default behind the table's ret field wraps past 65535: the end of the code.
                std::uint32_t dflt = x.targets[0] >= x.at + 6 ? x.targets[0] : prog.codeEnd;
                EXPECT_EQ(p + 25 + 8 * cells + d64(p + 17), imgOf[dflt]);
                for (std::uint64_t j = 0; j < cells; ++j)
                    EXPECT_EQ(p + 25 + 8 * j + 8 + d64(p + 25 + 8 * j), imgOf[x.targets[1 + j]]) << "cell " << j;
                break;
            }
            default:
                EXPECT_EQ(Bytes(img.begin() + static_cast<long>(p), img.begin() + static_cast<long>(p + x.out)), x.bytes);
                break;
            }
        }
        std::uint64_t pt = LeAt(img, 0x128, 8);
        EXPECT_EQ(pt, (q + 7) / 8 * 8);
        for (std::uint64_t k = q; k < pt; ++k)
            EXPECT_EQ(img[k], 0) << "padding at " << k;
        for (std::uint32_t j = 0; j < prog.module.procs.size(); ++j)
            EXPECT_EQ(ProcTarget(t.file, j), imgOf[prog.module.procs[j]]) << "procedure " << j;
        EXPECT_EQ(img.size(), pt + 8 * prog.module.procs.size() + 8 * prog.module.deps.size());
    }
}


TEST(Runs, ALayoutPastTheLimitStopsAtTheFirstRunThatPassesIt)
{
    // The runs are laid out in two halves that meet only at the end; the one that fails is
    // the first run past the limit, in either half, and the table's place is still its start.
    struct Case {
        const char* what;
        Bytes code;
        std::vector<std::uint32_t> procs;
        std::uint32_t failingRunStart;
    };
    Zeb::Code imms;  // 7300 142s: 9 image bytes each
    for (int i = 0; i < 7300; ++i)
        imms.Imm16(1);
    Zeb::Code tabs;  // two tables of 32833 image bytes each, then 16000 one-byte instructions
    for (int i = 0; i < 2; ++i)
        tabs.JumpTab(0, 0, std::vector<std::uint32_t>(4101, 0));
    tabs.bytes.resize(tabs.bytes.size() + 16000, 80);
    const Case cases[] = {
        {"second half", imms.bytes, {0, 3, 6, 15000}, 0x138 + 9 * 5000},
        {"first half, the second fitting", tabs.bytes, {0, 8209, 16418}, 0x138 + 32833},
    };
    for (const Case& c : cases) {
        Zeb::Module m = OneProc(c.code);
        m.procs = c.procs;
        EXPECT_EQ(Translate(m.Build()).error, yavu::Error::kTooLarge) << c.what;
        EXPECT_EQ(LastFound().procTabImg, c.failingRunStart) << c.what;
    }
}

TEST(Runs, LongCutInstructionAtTheEndOfTheCode)
{
    // A jump table whose counted length (60009 bytes) reaches far past the input, cut at
    // the end of the last run: copied as it is, and nothing past the buffer is read.
    Zeb::Module m = OneProc(Bytes(32700, 0));
    m.code.insert(m.code.end(), {205, 0, 0, 0x30, 0x75, 0, 0});  // high 30000
    m.procs = {100};
    Translation t = Translate(m.Build());
    ASSERT_EQ(t.error, yavu::Error::kNone);
    std::size_t end = 64 + 0x138 + m.code.size() - 100;
    EXPECT_EQ(Bytes(t.file.begin() + static_cast<long>(end) - 7, t.file.begin() + static_cast<long>(end)),
              (Bytes{205, 0, 0, 0x30, 0x75, 0, 0}));
}

}  // namespace

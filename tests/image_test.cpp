// The module image the translator assembles: header fields, variable sizes, procedure and
// dependency tables, checksum and the size limit.
#include <gtest/gtest.h>

#include <random>

#include "Fixtures.hpp"
#include "ImageFormat.hpp"

namespace {

using namespace test;

TEST(Image, HeaderCarriesTheDescriptorsValues)
{
    Zeb::Module m = OneProc();
    m.name = "modname8";
    m.descWord = 0xBEEF;
    m.flags = 0x5A;
    m.deps.resize(1);
    Translation t = Translate(m.Build());
    ASSERT_EQ(t.error, yavu::Error::kNone);
    const Bytes& f = t.file;
    EXPECT_EQ(std::string(f.begin(), f.begin() + 4), "YAVU");
    EXPECT_TRUE(std::all_of(f.begin() + 4, f.begin() + 64 + 0x108, [](auto b) { return b == 0; }));
    EXPECT_EQ(std::string(f.begin() + 64 + 0x108, f.begin() + 64 + 0x110), "modname8");
    EXPECT_EQ(LeAt(f, 64 + 0x110, 8), 0u);
    EXPECT_EQ(LeAt(f, 64 + 0x118, 8), 0xBEEFu);
    EXPECT_EQ(f[64 + 0x124], 0x5A);
    EXPECT_EQ(f[64 + 0x125], 0);
    EXPECT_EQ(f[64 + 0x126], 1);
    EXPECT_EQ(f[64 + 0x127], 0);
}

TEST(Image, CodeStartFollowsTheVariableCount)
{
    const struct {
        std::size_t vcnt;
        std::uint32_t codeOff;
    } cases[] = {{0, 0x138}, {1, 0x138}, {2, 0x140}, {32, 0x230}};
    for (auto c : cases) {
        Zeb::Module m = OneProc();
        m.varSizes.assign(c.vcnt, 1);
        Translation t = Translate(m.Build());
        ASSERT_EQ(t.error, yavu::Error::kNone);
        EXPECT_EQ(ProcTarget(t.file, 0), c.codeOff) << c.vcnt;
        EXPECT_EQ(t.file[64 + c.codeOff], 212) << c.vcnt;
        EXPECT_EQ(t.file[64 + 0x125], c.vcnt);
    }
}

TEST(Image, VariableSizesAreRoundedUpToEight)
{
    Zeb::Module m = OneProc();
    m.varSizes = {0, 1, 8, 9, 65535};
    Translation t = Translate(m.Build());
    ASSERT_EQ(t.error, yavu::Error::kNone);
    const std::uint64_t expected[] = {0, 8, 8, 16, 65536};
    for (std::uint32_t j = 0; j < 5; ++j)
        EXPECT_EQ(LeAt(t.file, 64 + 0x130 + 8 * j, 8), expected[j]) << j;
}

TEST(Image, ProcedureEntriesCountFromThemselves)
{
    // 200 one-byte instructions from 0x138 put the table at 0x200.
    Zeb::Module m = OneProc(Bytes(200, 0));
    m.procs = {0, 0, 100, 201};  // a shared entry, and one beyond codeEnd (inside the table)
    Bytes f = m.Build();
    Translation t = Translate(f);
    ASSERT_EQ(t.error, yavu::Error::kNone);
    EXPECT_EQ(LeAt(t.file, 64 + 0x128, 8), 0x200u);
    EXPECT_EQ(Bytes(t.file.begin() + 64 + 0x200, t.file.begin() + 64 + 0x208),
              (Bytes{0x38, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));  // -200
    EXPECT_EQ(ProcEntry(t.file, 1), -208);
    EXPECT_EQ(ProcTarget(t.file, 1), 0x138u);
    EXPECT_EQ(ProcTarget(t.file, 2), 0x138u + 100);
    EXPECT_EQ(ProcTarget(t.file, 3), 0u);  // not laid out: names image offset 0
}

TEST(Image, ProcedureAtCodeEndNamesTheEndOfTheCode)
{
    Zeb::Module m = OneProc(Bytes(5, 0));
    m.procs = {0, 5};
    Translation t = Translate(m.Build());
    ASSERT_EQ(t.error, yavu::Error::kNone);
    EXPECT_EQ(ProcTarget(t.file, 1), 0x138u + 5);
}

TEST(Image, NothingToLayOut)
{
    // No procedure: no code, no tables; 376 bytes.
    Zeb::Module none = OneProc();
    none.procs.clear();
    Translation t = Translate(none.Build());
    ASSERT_EQ(t.error, yavu::Error::kNone);
    EXPECT_EQ(t.file.size(), 376u);
    EXPECT_EQ(LeAt(t.file, 64 + 0x128, 8), 0x138u);
    // Procedures only at codeEnd: the code area is empty and they name its start.
    Zeb::Module atEnd = OneProc();
    atEnd.procs = {3, 3};
    t = Translate(atEnd.Build());
    ASSERT_EQ(t.error, yavu::Error::kNone);
    EXPECT_EQ(t.file.size(), 376u + 16);
    EXPECT_EQ(ProcTarget(t.file, 0), 0x138u);
    EXPECT_EQ(ProcTarget(t.file, 1), 0x138u);
}

TEST(Image, DependencyTableKeepsTheFirstEightBytesOfEachEntry)
{
    Zeb::Module m = OneProc();
    Translation without = Translate(m.Build());
    m.deps = {{1, 2, 3, 4, 5, 6, 7, 8, 9, 9, 9, 9}, {11, 12, 13, 14, 15, 16, 17, 18, 0, 0, 0, 0},
              {21, 22, 23, 24, 25, 26, 27, 28, 7, 7, 7, 7}};
    Translation with = Translate(m.Build());
    ASSERT_EQ(with.error, yavu::Error::kNone);
    ASSERT_EQ(with.file.size(), without.file.size() + 24);
    Bytes tail(with.file.end() - 24, with.file.end());
    EXPECT_EQ(tail, (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 11, 12, 13, 14, 15, 16, 17, 18,
                           21, 22, 23, 24, 25, 26, 27, 28}));
    for (auto& d : m.deps)
        d[8] = d[9] = d[10] = d[11] = 0x77;
    EXPECT_EQ(Translate(m.Build()).file, with.file);
}

TEST(Image, ChecksumIsTheByteSumOfTheImageWithoutItsOwnField)
{
    Zeb::Module m = OneProc({212, 250, 141, 200, 80});
    m.name = "sum";
    m.varSizes = {300};
    m.deps.resize(1);
    Translation t = Translate(m.Build());
    ASSERT_EQ(t.error, yavu::Error::kNone);
    std::uint32_t sum = 0;
    for (std::size_t i = 64; i < t.file.size(); ++i)
        if (i < 0x160 || i > 0x163)
            sum += t.file[i];
    EXPECT_EQ(LeAt(t.file, 0x160, 4), sum);
    // The rule ignores the file header and the field itself, and counts every other byte.
    Bytes f = t.file;
    f[0] ^= 0xFF;
    f[0x161] ^= 0xFF;
    EXPECT_EQ(zeq::Checksum(f.data(), static_cast<std::uint32_t>(f.size() - 64)), sum);
    f[64] += 1;  // image offset 0, in the zero area
    f[f.size() - 1] += 1;
    EXPECT_EQ(zeq::Checksum(f.data(), static_cast<std::uint32_t>(f.size() - 64)), sum + 2);
}

TEST(Image, ChecksumOfEveryLengthIsTheByteLoops)
{
    // Lengths around the checksum field, the 16-byte steps and the 1024-byte blocks after which
    // the sum folds its lanes; bytes of 255, the largest a lane adds, and random ones.
    const std::uint32_t lengths[] = {0, 1, 7, 8, 9, 0x11F, 0x120, 0x121, 0x123, 0x124, 0x125, 0x12B,
                                     1023, 1024, 1025, 1039, 2048 + 0x124, 4101, zeq::kMaxImage};
    std::mt19937 rng(7);
    for (int fill = 0; fill < 2; ++fill) {
        Bytes f(zeq::kMaxFile);
        for (auto& b : f)
            b = static_cast<std::uint8_t>(fill == 0 ? 255 : rng());
        for (std::uint32_t n : lengths) {
            std::uint32_t sum = 0;
            for (std::uint32_t i = 0; i < n; ++i)
                if (i < zeq::kChecksum.offset || i >= zeq::kChecksum.end())
                    sum += f[64 + i];
            EXPECT_EQ(zeq::Checksum(f.data(), n), sum) << "length " << n << ", fill " << fill;
        }
    }
}

// Code of n 142 instructions (9 image bytes each) and pad one-byte instructions.
Zeb::Module Wide(std::uint32_t n, std::uint32_t pad)
{
    Zeb::Code c;
    for (std::uint32_t i = 0; i < n; ++i)
        c.Imm16(static_cast<std::uint16_t>(i));
    for (std::uint32_t i = 0; i < pad; ++i)
        c.Op(0);
    return OneProc(c.bytes);
}

TEST(Image, LargestFileIsWrittenAndOneStepMoreIsRefused)
{
    // 7239 * 9 + 1 bytes of code from 0x138 end at 65464, the one table entry at 65472.
    Zeb::Module m = Wide(7239, 1);
    Translation t = Translate(m.Build());
    ASSERT_EQ(t.error, yavu::Error::kNone);
    EXPECT_EQ(t.file.size(), 65536u);
    m.deps.resize(1);
    EXPECT_EQ(Translate(m.Build()).error, yavu::Error::kTooLarge);
}

TEST(Image, LayoutLimit)
{
    // Code ending at 65535 is laid out (then too large to store); at 65536 the layout stops
    // where the run that passes the limit starts.
    for (std::uint32_t end : {zeq::kLayoutLimit, zeq::kLayoutLimit + 1}) {
        Translation t = Translate(Wide((end - 0x138) / 9, (end - 0x138) % 9).Build());
        EXPECT_EQ(t.error, yavu::Error::kTooLarge) << end;
        EXPECT_EQ(LastFound().procTabImg, end == zeq::kLayoutLimit ? end : 0x138u) << end;
    }
}

// The layout fields of a module header, on both sides of each test.
TEST(Image, PlaceTestsEachLayoutField)
{
    using M = zeq::Misplaced;
    struct {
        std::uint64_t imgLen, vcnt, ndeps, pt;
        M want;
    } rows[] = {
        {0x400, 32, 0, 0x400, M::kNone},          {0x400, 33, 0, 0x400, M::kTooManyVars},
        {0x400, 0, 32, 0x200, M::kNone},          {0x400, 0, 33, 0x200, M::kTooManyDeps},
        {0x400, 0, 0, 0x401, M::kTablePastEnd},   {0x140, 2, 0, 0x140, M::kNone},
        {0x13F, 2, 0, 0x13F, M::kVarsPastEnd},    {0x150, 2, 2, 0x140, M::kNone},
        {0x150, 2, 3, 0x140, M::kDepsTooLong},    {0x150, 2, 0, 0x13F, M::kTableOverlap},
        {0x150, 0, 0, 0x12F, M::kTableOverlap},   {0x150, 0, 0, 0x130, M::kNone},
        {0x200, 0, 2, 0x1F0, M::kNone},           {0x200, 0, 2, 0x1F1, M::kDepsOverlap},
        {0x148, 0, 2, 0x130, M::kNone},           {0x147, 0, 2, 0x130, M::kDepsOverlap},
    };
    for (const auto& r : rows) {
        zeq::Parts p;
        EXPECT_EQ(zeq::Place(r.imgLen, r.vcnt, r.ndeps, r.pt, p), r.want) << r.imgLen << " " << r.vcnt << " " << r.ndeps << " " << r.pt;
    }
    // A front table leaves the code up to the dependencies, a table behind it up to itself.
    zeq::Parts p;
    ASSERT_EQ(zeq::Place(0x200, 0, 1, 0x130, p), M::kNone);
    EXPECT_EQ(p.varsEnd, 0x130u);
    EXPECT_EQ(p.codeLo, 0x138u);
    EXPECT_EQ(p.codeHi, 0x1F8u);
    EXPECT_TRUE(p.front);
    ASSERT_EQ(zeq::Place(0x200, 1, 1, 0x140, p), M::kNone);
    EXPECT_EQ(p.varsEnd, 0x138u);
    EXPECT_EQ(p.codeHi, 0x140u);
    EXPECT_FALSE(p.front);
    EXPECT_EQ(p.depsAt, 0x1F8u);
}

TEST(Image, SuccessiveCallsShareNothing)
{
    // A large translation first, then a small one: the small one's image must not see
    // anything of the large one (map values, code bytes, input bytes past its end).
    Zeb::Module small = OneProc();
    small.code = {207, 0, 0};  // displacement 0: a target beyond the code
    small.procs = {0};
    Translation fresh = Translate(small.Build());
    Translate(Wide(5000, 3).Build());
    EXPECT_EQ(Translate(small.Build()).file, fresh.file);
}

}  // namespace

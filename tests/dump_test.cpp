// zeqdump: golden listings of the sample and the generators' images, damaged files and
// their findings, and random bytes.
#include <gtest/gtest.h>

#include <random>

#include "Dump.hpp"
#include "Fixtures.hpp"
#include "ImageFormat.hpp"

namespace {

using namespace test;

const std::string kGolden = GOLDEN_DIR;

// A directory holding the sample, its translation and both generators' images.
class DumpTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir = new TempDir();
        WriteAll(*dir / "sample.ZEB", ReadAll(SAMPLE_ZEB));
        ASSERT_EQ(RunProgram({HOISTER_BIN, "sample.ZEB", "sample.ZEQ"}, dir->path()).status, 0);
        ASSERT_EQ(RunProgram({OPDEMO_BIN}, dir->path()).status, 0);
        ASSERT_EQ(RunProgram({ECHODEMO_BIN}, dir->path()).status, 0);
    }
    static void TearDownTestSuite() { delete dir; }

    static Outcome Dump(const std::vector<std::string>& names)
    {
        std::vector<std::string> argv{ZEQDUMP_BIN};
        argv.insert(argv.end(), names.begin(), names.end());
        return RunProgram(argv, dir->path());
    }

    static TempDir* dir;
};

TempDir* DumpTest::dir = nullptr;

TEST_F(DumpTest, GoldenListings)
{
    for (std::string name : {"sample.ZEB", "sample.ZEQ", "example.ZEQ", "readtest.ZEQ"}) {
        Outcome o = Dump({name});
        EXPECT_EQ(o.status, 0) << name;
        EXPECT_EQ(o.err, "");
        Bytes golden = ReadAll(kGolden + "/" + name + ".txt");
        EXPECT_EQ(o.out, std::string(golden.begin(), golden.end())) << name;
    }
}

struct Damage {
    const char* what;
    std::function<void(Bytes&)> apply;
    const char* finding;  // a text the findings must hold
    int status;
};

TEST_F(DumpTest, DamagedImages)
{
    Bytes good = ReadAll(*dir / "sample.ZEQ");
    const Damage cases[] = {
        {"flipped code byte", [](Bytes& f) { f[64 + 0x150] ^= 0x40; }, "error: image 0x120: checksum", 1},
        {"wrong checksum", [](Bytes& f) { f[0x160] += 1; }, "error: image 0x120: checksum", 1},
        {"procTabImg past the end", [](Bytes& f) { f[0x168] = 0xFF; f[0x169] = 0xFF; Zeq::Seal(f.data(), static_cast<std::uint32_t>(f.size() - 64)); },
         "error: image 0x128: procTabImg 0xffff lies past the end", 1},
        {"truncated inside the header", [](Bytes& f) { f.resize(300); }, "error: file 0x12c: too short", 1},
        {"truncated", [](Bytes& f) { f.resize(f.size() - 8); }, "error: image 0x120: checksum", 1},
        {"displacement into an instruction",
         [](Bytes& f) { f[64 + 0x192] += 1; Zeq::Seal(f.data(), static_cast<std::uint32_t>(f.size() - 64)); },
         "warning: image 0x191: displacement names 0x1b3, which starts no instruction", 0},
        {"entry outside the code",
         [](Bytes& f) { f[64 + 0x1c8] = 0x70; Zeq::Seal(f.data(), static_cast<std::uint32_t>(f.size() - 64)); },
         "error: image 0x1c8: procedure 0 names 0x138, outside the code", 1},
    };
    for (const auto& c : cases) {
        Bytes f = good;
        c.apply(f);
        WriteAll(*dir / "damaged.ZEQ", f);
        Outcome o = Dump({"damaged.ZEQ"});
        EXPECT_EQ(o.status, c.status) << c.what;
        EXPECT_NE(o.out.find(c.finding), std::string::npos) << c.what << "\n" << o.out;
    }
}

TEST_F(DumpTest, RejectedObjectFileGetsTheTranslatorsMessage)
{
    Bytes f = ReadAll(*dir / "sample.ZEB");
    f.resize(100);
    WriteAll(*dir / "short.ZEB", f);
    Outcome o = Dump({"short.ZEB", "sample.ZEQ"});
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.out.find("error: file 0x0: hoister rejects it: \"hoister: header/blob size mismatch\""), std::string::npos);
    EXPECT_NE(o.out.find("== sample.ZEQ"), std::string::npos);  // the next file is still described
    EXPECT_EQ(Dump({"missing.ZEQ"}).status, 1);
    EXPECT_EQ(Dump({}).out, "usage: zeqdump FILE...\n");
}

TEST(Dump, TranslatedImagesShowNoError)
{
    std::mt19937 rng(5);
    auto pick = [&rng](std::uint32_t n) { return static_cast<std::uint32_t>(rng() % n); };
    for (int i = 0; i < 200; ++i) {
        Zeb::Code c;
        std::vector<std::uint32_t> starts;
        for (std::uint32_t n = 1 + pick(150); n > 0; --n) {
            starts.push_back(c.Here());
            std::uint32_t t = starts[pick(static_cast<std::uint32_t>(starts.size()))];
            switch (pick(8)) {
            case 0: c.Imm16(static_cast<std::uint16_t>(rng())); break;
            case 1: c.Imm32(static_cast<std::int32_t>(rng())); break;
            case 2: c.Jump(static_cast<std::uint8_t>(pick(2) ? 207 : 225), t); break;
            case 3: c.JumpTab(static_cast<std::uint16_t>(pick(9)), c.Here() + 7 + 4, {t, t}); c.Op(0); break;
            case 4: c.Op(220); break;
            case 5: c.Op(140, {2, 'o', 0}); break;
            default: c.Op(static_cast<std::uint8_t>(pick(2) ? 141 : 166), {}); c.bytes.resize(c.bytes.size() + (c.bytes.back() == 141)); break;
            }
        }
        Zeb::Module m = OneProc(c.bytes);
        m.procs = {0, starts[pick(static_cast<std::uint32_t>(starts.size()))]};
        m.varSizes.assign(pick(4), 24);
        m.deps.resize(pick(3));
        Bytes object = m.Build();
        Translation t = Translate(object);
        ASSERT_EQ(t.error, yavu::Error::kNone);
        Dump::Report ri = Dump::File(t.file.data(), t.file.size());
        Dump::Report ro = Dump::File(object.data(), object.size());
        EXPECT_EQ(ri.errors, 0) << i << "\n" << testing::PrintToString(ri.lines);
        EXPECT_EQ(ro.errors, 0) << i;
        EXPECT_EQ(ri.warnings, 0) << i << "\n" << testing::PrintToString(ri.lines);
    }
}

TEST(Dump, RandomBytesNeverLeaveTheBuffer)
{
    // Under the sanitizer build any read outside the buffer fails here.
    std::mt19937 rng(3);
    Bytes sample = ReadAll(SAMPLE_ZEB);
    Translation t = Translate(sample);
    for (int i = 0; i < 3000; ++i) {
        Bytes b = i % 3 == 0 ? sample : t.file;
        if (i % 3 == 2)
            b.resize(rng() % 2000);
        for (std::size_t k = 0; k < b.size(); ++k)
            if (rng() % 16 == 0)
                b[k] = static_cast<std::uint8_t>(rng());
        if (i % 2 && b.size() >= 4)
            std::copy(Zeq::kMagic, Zeq::kMagic + 4, b.begin());
        Dump::Report r = Dump::File(b.data(), b.size());
        EXPECT_FALSE(r.lines.empty());
    }
}

}  // namespace

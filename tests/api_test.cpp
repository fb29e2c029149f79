// The translation library as other projects call it: its messages, its state across calls.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "Fixtures.hpp"
#include "ImageFormat.hpp"
#include "Messages.hpp"

namespace {

using namespace test;
using yavu::Error;

TEST(Api, EveryErrorHasItsMessageAndTheManualPageListsIt)
{
    std::ifstream page(HOISTER_MAN);
    std::string man((std::istreambuf_iterator<char>(page)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(man.empty()) << HOISTER_MAN;
    EXPECT_STREQ(yavu::Message(Error::kNone), "");
    for (const auto& [code, text] : msg::kTranslation) {
        EXPECT_STREQ(yavu::Message(code), text);
        EXPECT_NE(man.find(text), std::string::npos) << text;
    }
    for (const char* text : {msg::kUsage, msg::kCannotRead, msg::kCannotWrite})
        EXPECT_NE(man.find(text), std::string::npos) << text;
    EXPECT_EQ(std::size(msg::kTranslation), static_cast<std::size_t>(Error::kTooLarge));
}

TEST(Api, LoadingTheInputBufferTranslatesTheSameAsASpan)
{
    Bytes f = ReadAll(SAMPLE_ZEB);
    yavu::Translator a, b;
    yavu::Result viaSpan = a.Translate(f);
    ASSERT_TRUE(viaSpan) << viaSpan.message();
    std::span<std::uint8_t> in = b.Input();
    ASSERT_EQ(in.size(), 65536u);
    std::copy(f.begin(), f.end(), in.begin());
    yavu::Result loaded = b.TranslateInput(static_cast<std::uint32_t>(f.size()));
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(std::equal(viaSpan.file.begin(), viaSpan.file.end(), loaded.file.begin(), loaded.file.end()));
    EXPECT_EQ(b.Found().k0, 3u);
    // A count past the buffer is capped to it; the bytes after the dependency table are ignored.
    EXPECT_EQ(b.TranslateInput(1000000).file.size(), viaSpan.file.size());
}

// A count is no object file: translating one must not compile, nor pick up whatever the
// input buffer holds from an earlier call.
template <typename N>
concept TranslatesACount = requires(yavu::Translator& t, N n) { t.Translate(n); };
static_assert(!TranslatesACount<std::size_t> && !TranslatesACount<std::uint32_t>);

TEST(Api, EveryErrorHasADistinctStableName)
{
    std::set<std::string> names;
    for (const auto& [code, text] : msg::kTranslation) {
        std::string name = yavu::Name(code);
        EXPECT_FALSE(name.empty()) << text;
        EXPECT_EQ(name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-"), std::string::npos) << name;
        names.insert(name);
    }
    EXPECT_EQ(names.size(), std::size(msg::kTranslation));
    EXPECT_STREQ(yavu::Name(Error::kTooShort), "too-short");
    EXPECT_STREQ(yavu::Name(Error::kTooLarge), "too-large");
}

// A failed call names the field whose test failed, returns no file even right after a
// success, and shows nothing that its intake did not reach.
TEST(Api, AFailedCallNamesItsFieldAndKeepsNothing)
{
    Bytes good = OneProc().Build();
    auto patched = [&](std::uint32_t at, std::uint32_t v) {
        Bytes f = good;
        PutLe(f, at, 2, v);
        return f;
    };
    std::uint32_t desc = OneProc().Desc();
    Zeb::Module many = OneProc();
    many.procs.assign(Zeb::kMaxProcs + 1, 0);
    struct Case {
        Bytes file;
        Error error;
        std::uint32_t at;
    } cases[] = {
        {Bytes(16, 0), Error::kTooShort, 0},
        {patched(Zeb::kCs.offset, 0xFFFF), Error::kSizeMismatch, Zeb::kCs.offset},
        {patched(Zeb::kNdeps.offset, 33), Error::kTooManyDeps, Zeb::kNdeps.offset},
        {patched(Zeb::kNdeps.offset, 1), Error::kDepsRange, Zeb::kNdeps.offset},
        {patched(Zeb::kMs.offset, 0xFFFF), Error::kDescRange, Zeb::kMs.offset},
        {patched(Zeb::File(desc + Zeb::kFlags.offset), 33u << 8), Error::kTooManyVars, Zeb::File(desc + Zeb::kVcnt.offset)},
        {patched(Zeb::File(desc + Zeb::kFlags.offset), 1u << 8), Error::kVarsRange, Zeb::File(desc + Zeb::kVcnt.offset)},
        {patched(Zeb::File(desc + Zeb::kProcs16.offset), 0xFFFF), Error::kProcsRange, Zeb::File(desc + Zeb::kProcs16.offset)},
        // The word of the first procedure past the most a table holds.
        {many.Build(), Error::kTooManyProcs, Zeb::File(many.Procs16() - Zeb::kEntry.width * Zeb::kMaxProcs)},
    };
    yavu::Translator t;
    for (const Case& c : cases) {
        ASSERT_TRUE(t.Translate(good));
        yavu::Result r = t.Translate(c.file);
        EXPECT_EQ(r.error, c.error);
        EXPECT_EQ(r.at, c.at) << yavu::Name(c.error);
        EXPECT_TRUE(r.file.empty()) << yavu::Name(c.error);
        yavu::Module m = t.Found();
        EXPECT_TRUE(m.procedures.empty() && m.entries.empty() && m.varSizes.empty()) << yavu::Name(c.error);
        EXPECT_EQ(m.codeEnd, 0u) << yavu::Name(c.error);
    }
}

TEST(Api, FoundOffersWhatIntakeReadAsSpans)
{
    Zeb::Module m = OneProc(Bytes(12, 166));
    m.procs = {8, 0, 8};
    m.varSizes = {1, 9};
    m.deps = {{'d', 'e', 'p', 0, 0, 0, 0, 0, 1, 2, 3, 4}};
    yavu::Translator t;
    ASSERT_TRUE(t.Translate(m.Build()));
    yavu::Module f = t.Found();
    EXPECT_EQ(Vec(f.procedures), (std::vector<std::uint32_t>{8, 0, 8}));
    EXPECT_EQ(Vec(f.entries), (std::vector<std::uint32_t>{0, 8, 12}));
    EXPECT_EQ(Vec(f.varSizes), (std::vector<std::uint32_t>{1, 9}));
    EXPECT_EQ(Vec(f.dependencies), (Bytes{'d', 'e', 'p', 0, 0, 0, 0, 0, 1, 2, 3, 4}));
}

TEST(Api, FailureAfterIntakeKeepsWhatIntakeFound)
{
    Zeb::Code c;
    for (int i = 0; i < 7300; ++i)
        c.Imm16(1);
    yavu::Translator t;
    yavu::Result r = t.Translate(OneProc(c.bytes).Build());
    EXPECT_EQ(r.error, Error::kTooLarge);
    EXPECT_STREQ(r.message(), msg::Text(Error::kTooLarge));
    EXPECT_TRUE(r.file.empty());
    EXPECT_EQ(t.Found().codeEnd, c.Here());
}

// A large module leaves code bytes where a smaller one's padding lies, and image offsets in
// map where the smaller one's jumps name no instruction; the next call must show neither.
TEST(Api, SuccessiveCallsSeeNothingOfEachOther)
{
    Zeb::Code big;
    for (int i = 0; i < 800; ++i)
        big.Op(166);  // an instruction at every offset, and no zero byte
    Zeb::Code small;
    small.Op(141, {1});
    small.Jump(207, 1);  // into the middle of the 141: no instruction starts there
    for (int i = 0; i < 9; ++i)
        small.Op(166);
    small.Op(80);  // the code ends at 0x138 + 21, three bytes short of the table
    Bytes bigFile = OneProc(big.bytes).Build(), smallFile = OneProc(small.bytes).Build();

    yavu::Translator fresh, reused;
    yavu::Result expected = fresh.Translate(smallFile);
    ASSERT_TRUE(expected);
    Bytes want(expected.file.begin(), expected.file.end());
    ASSERT_TRUE(reused.Translate(bigFile));
    yavu::Result again = reused.Translate(smallFile);
    ASSERT_TRUE(again);
    EXPECT_EQ(Bytes(again.file.begin(), again.file.end()), want);
    // The jump names image offset 0; the padding after the code is zero.
    const std::uint8_t* img = want.data() + zeq::kFileHeader;
    EXPECT_EQ(le::Get64(img + 0x138 + 3), std::uint64_t{0} - (0x138 + 2 + 8));
    EXPECT_EQ(format::Get(img, zeq::kProcTab), 0x150u);
    EXPECT_EQ(Bytes(img + 0x138 + 21, img + 0x150), Bytes(3, 0));
}

// The first call lays out every code offset; the second's lowest procedure starts at 10 and
// jumps below it, to code that no run holds: its target is image offset 0, not whatever the
// first call left for that offset.
TEST(Api, AJumpBelowTheLowestEntrySeesNothingOfAnEarlierCall)
{
    Zeb::Code all;
    for (int i = 0; i < 40; ++i)
        all.Op(166);
    Zeb::Code low;
    for (int i = 0; i < 10; ++i)
        low.Op(166);
    low.Jump(207, 4);
    low.Op(80);
    Zeb::Module second = OneProc(low.bytes);
    second.procs = {10};
    yavu::Translator fresh, reused;
    ASSERT_TRUE(reused.Translate(OneProc(all.bytes).Build()));
    for (yavu::Translator* t : {&fresh, &reused}) {
        yavu::Result r = t->Translate(second.Build());
        ASSERT_TRUE(r);
        const std::uint8_t* img = r.file.data() + zeq::kFileHeader;
        EXPECT_EQ(img[0x138], 207);
        EXPECT_EQ(le::Get64(img + 0x138 + 1), std::uint64_t{0} - (0x138 + 8));
    }
}

}  // namespace

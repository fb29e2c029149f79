// The translation library as other projects call it: its messages, its state across calls.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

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
    yavu::Result loaded = b.Translate(static_cast<std::uint32_t>(f.size()));
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(std::equal(viaSpan.file.begin(), viaSpan.file.end(), loaded.file.begin(), loaded.file.end()));
    EXPECT_EQ(b.Found().k0, 3u);
    // A count past the buffer is capped to it; the bytes after the dependency table are ignored.
    EXPECT_EQ(b.Translate(1000000).file.size(), f.size() > 0 ? viaSpan.file.size() : 0);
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
    const std::uint8_t* img = want.data() + Zeq::kFileHeader;
    EXPECT_EQ(Le::Get64(img + 0x138 + 3), std::uint64_t{0} - (0x138 + 2 + 8));
    EXPECT_EQ(Le::Get64(img + Zeq::kProcTab), 0x150u);
    EXPECT_EQ(Bytes(img + 0x138 + 21, img + 0x150), Bytes(3, 0));
}

}  // namespace

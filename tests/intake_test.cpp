// Command-line-free intake: the object file's layout tests in their order, and the
// procedure entries, codeEnd and entry list they yield.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "Fixtures.hpp"

namespace {

using namespace test;
using E = yavu::Error;

Bytes WithDeps(std::size_t n)
{
    // The entries keep their default contents; only their number matters to the layout tests.
    Zeb::Module m = OneProc();
    m.deps.resize(n);
    return m.Build();
}

// The module with its descriptor field at descriptor offset off set to v (width 1 or 2).
Bytes WithDescField(std::uint32_t off, std::uint32_t v, int width)
{
    Zeb::Module m = OneProc();
    Bytes f = m.Build();
    // The offset of the descriptor is known from the module once it is built. Zeb::File turns the
    // blob offset into a file offset, past the 16-byte header.
    std::uint32_t at = Zeb::File(m.Desc() + off);
    if (width == 1)
        f.at(at) = static_cast<std::uint8_t>(v);
    else
        PutLe(f, at, 2, v);
    return f;
}

Bytes Procs(std::size_t n)
{
    // All n entries name code offset 0, so the table grows while the code stays the same.
    Zeb::Module m = OneProc();
    m.procs.assign(n, 0);
    return m.Build();
}

// The input is made by a function so that each row builds its bytes only when it runs.
struct ErrorCase {
    const char* what;
    std::function<Bytes()> make;
    E error;
};

TEST(Intake, EveryLayoutTestInItsOrder)
{
    const ErrorCase cases[] = {
        {"16 bytes", [] { return Bytes(16); }, E::kTooShort},
        {"empty", [] { return Bytes(); }, E::kTooShort},
        {"17 zero bytes", [] { return Bytes(17); }, E::kDescRange},
        {"blob fills the file", [] { return OneProc().Build(); }, E::kNone},
        {"blob one byte past the file",
         [] {
             Bytes f = OneProc().Build();
             // Header field 4 is the blob's size; one more than before claims a byte the file does
             // not have.
             SetHeader(f, 4, Header(f, 4) + 1);
             return f;
         },
         E::kSizeMismatch},
        {"33 dependencies present", [] { Bytes f = WithDeps(33); return f; }, E::kTooManyDeps},
        {"32 dependencies", [] { return WithDeps(32); }, E::kNone},
        {"32 dependencies, one byte short",
         [] {
             Bytes f = WithDeps(32);
             // The blob is still complete, so the size test passes and the missing byte is found
             // in the dependency table.
             f.pop_back();
             return f;
         },
         E::kDepsRange},
        {"descriptor one byte past the blob",
         [] {
             Bytes f = OneProc().Build();
             // The descriptor is 0x54 bytes long: starting 0x53 before the blob's end, it runs one
             // byte over.
             SetHeader(f, 2, Header(f, 4) - 0x53);
             return f;
         },
         E::kDescRange},
        {"33 var sizes", [] { return WithDescField(0x51, 33, 1); }, E::kTooManyVars},
        {"var sizes past the blob", [] { return WithDescField(0x51, 1, 1); }, E::kVarsRange},
        {"procs16 at cs - 2",
         [] {
             // Built only to learn the blob size, cs. A 2-byte word at cs - 2 ends exactly at the
             // blob's end, while one at cs - 1 in the next row does not fit.
             Bytes f = OneProc().Build();
             return WithDescField(0x4E, Header(f, 4) - 2, 2);
         },
         E::kNone},
        {"procs16 at cs - 1",
         [] {
             Bytes f = OneProc().Build();
             return WithDescField(0x4E, Header(f, 4) - 1, 2);
         },
         E::kProcsRange},
        {"255 procedures", [] { return Procs(255); }, E::kNone},
        {"256 procedures", [] { return Procs(256); }, E::kTooManyProcs},
        {"table runs down past code offset 0",
         [] {
             Zeb::Module m;
             m.procs = {0, 0};
             Bytes f = m.Build();
             // The table is read downwards from procs16 until a zero word. With the zero at code
             // offset 0 gone, the reading would go on below the code.
             PutLe(f, Zeb::File(0), 2, 0xFFFF);  // the word that ended the table
             return f;
         },
         E::kProcsRange},
        {"several faults: the first test's message",
         [] {
             Bytes f = WithDeps(0);
             SetHeader(f, 4, Header(f, 4) + 1);
             // 40 dependencies are too many as well, but the size test comes first and its error
             // is the one reported.
             SetHeader(f, 6, 40);
             return f;
         },
         E::kSizeMismatch},
    };
    for (const auto& c : cases) {
        Translation t = Translate(c.make());
        EXPECT_EQ(t.error, c.error) << c.what;
    }
}

TEST(Intake, WorkedExampleGivesThreeEntriesAndTwoRuns)
{
    // Words at code offsets 14, 12 and 10 hold -15, -7 and 0.
    Bytes f(16 + 16 + 0x54, 0);
    SetHeader(f, 2, 16);
    SetHeader(f, 4, 16 + 0x54);
    // A word counts from its own last byte: the one at 14 gives 15 - 15 = 0 and the one at 12
    // gives 13 - 7 = 6. The zero at 10 ends the table and sets codeEnd.
    PutLe(f, Zeb::File(14), 2, 0x10000 - 15);
    PutLe(f, Zeb::File(12), 2, 0x10000 - 7);
    PutLe(f, Zeb::File(16 + 0x4E), 2, 14);
    Translation t = Translate(f);
    ASSERT_EQ(t.error, yavu::Error::kNone);
    yavu::Module s = LastFound();
    EXPECT_EQ(s.k0, 2u);
    EXPECT_EQ(s.codeEnd, 10u);
    EXPECT_EQ(Vec(s.procedures), (std::vector<std::uint32_t>{0, 6}));
    // The procedures' offsets with codeEnd added as the last entry.
    EXPECT_EQ(Vec(s.entries), (std::vector<std::uint32_t>{0, 6, 10}));
}

TEST(Intake, EntryListSortedUniqueEndingAtCodeEnd)
{
    Zeb::Module m = OneProc(Bytes(40, 0));
    m.procs = {30, 10, 30, 40, 20};  // 40 is codeEnd itself
    Translation t = Translate(m.Build());
    ASSERT_EQ(t.error, yavu::Error::kNone);
    // 30 is named twice and 40 is both a procedure and codeEnd, yet each is listed once.
    EXPECT_EQ(Vec(LastFound().entries), (std::vector<std::uint32_t>{10, 20, 30, 40}));
}

TEST(Intake, ProcedureBelowCodeOffsetZeroNamesImageZero)
{
    Zeb::Module m = OneProc(Bytes(8, 0));
    m.procs = {0, 0};
    Bytes f = m.Build();
    // Entry 1 at code offset procs16 - 2 = 8 + 2: displacement -32768 reaches below 0.
    PutLe(f, Zeb::File(m.Procs16() - 2), 2, 0x8000);
    Translation t = Translate(f);
    ASSERT_EQ(t.error, yavu::Error::kNone);
    // Only procedure 0 and codeEnd are listed: a target below the code adds no entry.
    EXPECT_EQ(LastFound().entries.size(), 2u);
    EXPECT_EQ(ProcTarget(t.file, 1), 0u);
}

TEST(Intake, BytesAfterTheDependencyTableAreIgnored)
{
    Bytes f = WithDeps(2);
    // The reference is translated before the extra bytes are added to the same buffer.
    Translation plain = Translate(f);
    f.insert(f.end(), 100, 0xEE);
    Translation padded = Translate(f);
    ASSERT_EQ(plain.error, yavu::Error::kNone);
    EXPECT_EQ(padded.file, plain.file);
}

TEST(Intake, LongInputIsTestedOnItsFirst65536Bytes)
{
    Bytes f = OneProc().Build();
    Translation plain = Translate(f);
    // The filler begins right after the module and runs past 65536, so neither the part inside
    // that limit nor the part beyond it may change the result.
    f.resize(70000, 0x55);
    EXPECT_EQ(Translate(f).file, plain.file);
}

}  // namespace

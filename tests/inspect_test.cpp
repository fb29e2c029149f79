// yavu::inspect as a program links it: every header field of valid files of both formats
// changed alone, the first error at that field; Check against Describe; inspectors on
// several threads; the findings' stable values.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <thread>

#include "Fixtures.hpp"
#include "ImageFormat.hpp"
#include "Inspect.hpp"
#include "ObjectFormat.hpp"
#include "Samples.hpp"

namespace {

using namespace test;
namespace inspect = yavu::inspect;
namespace zeb = yavu::zeb;

class InspectTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir = new TempDir();
        MakeSamples(*dir);
    }
    static void TearDownTestSuite() { delete dir; }
    static TempDir* dir;
};

TempDir* InspectTest::dir = nullptr;

// The first error of a check, or nullptr.
const inspect::Finding* FirstError(const inspect::Report& r)
{
    for (const inspect::Finding& f : r.findings)
        if (f.severity() == inspect::Severity::kError)
            return &f;
    return nullptr;
}

// Values a field of width bytes is set to: the edges of its width, its neighbours, and
// multiples of the entry width around it.
std::vector<std::uint64_t> Values(std::uint64_t was, std::uint32_t width)
{
    const std::uint64_t max = width == 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * width)) - 1;
    std::vector<std::uint64_t> v = {0, 1, 2, 7, 8, 33, max, max - 7, max / 2 + 1};
    for (std::int64_t d : {-16, -9, -8, -3, -1, 1, 3, 8, 9, 16, 64})
        v.push_back((was + static_cast<std::uint64_t>(d)) & max);
    return v;
}

// Each number field of the module header of three valid images changed alone, the image
// sealed again (the checksum itself is changed without): the first error names that field,
// or the image is still valid. A table in front of the code right after the module header
// reads the same whether vcnt grew or procTabImg moved onto the variable sizes: there either
// field may be blamed.
TEST_F(InspectTest, ImageHeaderFieldChangedAloneIsBlamed)
{
    inspect::Inspector in;
    int changed = 0, blamed = 0;
    for (const char* name : {"sample.ZEQ", "example.ZEQ", "readtest.ZEQ"}) {
        const Bytes valid = ReadAll(*dir / name);
        ASSERT_TRUE(in.Check(valid)) << name;
        for (const format::Field& f : zeq::kModuleHeader) {
            if (f.kind != format::Kind::kNumber)
                continue;
            const std::uint64_t was = format::Get(valid.data() + zeq::kFileHeader, f);
            std::vector<std::uint64_t> values = Values(was, f.width);
            if (f.name == zeq::kProcTab.name) {  // onto the dependency table, and the image's end
                const std::uint64_t imgLen = valid.size() - zeq::kFileHeader;
                values.push_back(imgLen - zeq::kDep.width * format::Get(valid.data() + zeq::kFileHeader, zeq::kNdeps));
                values.push_back(imgLen);
            }
            for (std::uint64_t v : values) {
                if (v == was)
                    continue;
                Bytes b = valid;
                format::Put(b.data() + zeq::kFileHeader, f, v);
                if (f.name != zeq::kChecksum.name)
                    zeq::Seal(b.data(), static_cast<std::uint32_t>(b.size() - zeq::kFileHeader));
                const inspect::Report r = in.Check(b);
                ++changed;
                if (const inspect::Finding* e = FirstError(r)) {
                    ++blamed;
                    const bool front = format::Get(valid.data() + zeq::kFileHeader, zeq::kProcTab) == zeq::kVarSizes;
                    const bool either = front && f.name == zeq::kVcnt.name && e->field == zeq::kProcTab.name;
                    EXPECT_TRUE(e->field == f.name || either) << name << ": " << f.name << " " << was << " -> " << v << ": "
                                                << inspect::Info(e->code).name << " at " << e->offset << ": " << e->text;
                }
            }
        }
    }
    EXPECT_GT(blamed, changed / 2);
}

// The same for the header words and the descriptor fields of object files. A rejection
// names the field whose test failed, and the translator tests in a fixed order: a moved
// descriptor (ms) fails in the descriptor's own fields, a wrong blob length (cs) where the
// dependency table, the descriptor, its variable sizes or the procedure table is held
// against it.
TEST_F(InspectTest, ObjectFieldChangedAloneIsBlamed)
{
    const std::map<std::string_view, std::set<std::string_view>> through = {
        {zeb::kMs.name, {zeb::kProcs16.name, zeb::kVcnt.name}},
        {zeb::kCs.name, {zeb::kNdeps.name, zeb::kMs.name, zeb::kVcnt.name, zeb::kProcs16.name}},
    };
    Zeb::Module wide = OneProc({212, 250, 142, 1, 0, 207, 0xfd, 0xff, 80});
    wide.procs = {0, 5};
    wide.varSizes = {8, 16};
    wide.deps.resize(2);
    std::copy_n("Console", 7, wide.deps[0].begin());
    inspect::Inspector in;
    int changed = 0, blamed = 0;
    for (const Bytes& valid : {ReadAll(*dir / "sample.ZEB"), wide.Build()}) {
        ASSERT_TRUE(in.Check(valid));
        const std::uint32_t desc = zeb::File(static_cast<std::uint32_t>(format::Get(valid.data(), zeb::kMs)));
        auto each = [&](std::span<const format::Field> rows, std::uint32_t base) {
            for (const format::Field& f : rows) {
                if (f.kind != format::Kind::kNumber)
                    continue;
                const std::uint64_t was = format::Get(valid.data() + base, f);
                for (std::uint64_t v : Values(was, f.width)) {
                    if (v == was)
                        continue;
                    Bytes b = valid;
                    format::Put(b.data() + base, f, v);
                    const inspect::Report r = in.Check(b);
                    ++changed;
                    if (const inspect::Finding* e = FirstError(r)) {
                        ++blamed;
                        const bool read = through.count(f.name) && through.at(f.name).count(e->field) &&
                                          e->code == inspect::Code::kRejected;
                        EXPECT_TRUE(e->field == f.name || read) << f.name << " " << was << " -> " << v << ": "
                                                    << inspect::Info(e->code).name << ": " << e->text;
                    }
                }
            }
        };
        each(zeb::kHeader, 0);
        each(zeb::kDescriptor, desc);
    }
    EXPECT_GT(blamed, changed / 2);
}

// Check gives the findings that Describe gives, without the listing; a valid image checks
// true and a damaged one false, with its error where the damage is.
TEST_F(InspectTest, CheckGivesDescribesFindings)
{
    inspect::Inspector in;
    Bytes b = ReadAll(*dir / "sample.ZEQ");
    EXPECT_TRUE(in.Check(b));
    b[zeq::kFileHeader + zeq::kChecksum.offset] ^= 1;
    const inspect::Report r = in.Check(b);
    EXPECT_FALSE(r);
    ASSERT_EQ(r.errors, 1);
    const inspect::Finding& e = *FirstError(r);
    EXPECT_EQ(e.code, inspect::Code::kChecksum);
    EXPECT_EQ(e.space, inspect::Space::kImage);
    EXPECT_EQ(e.offset, zeq::kChecksum.offset);
    EXPECT_EQ(e.field, "checksum");
    const inspect::Model m = in.Describe("f", b);
    ASSERT_EQ(m.findings.size(), r.findings.size());
    for (std::size_t k = 0; k < r.findings.size(); ++k) {
        EXPECT_EQ(m.findings[k].code, r.findings[k].code);
        EXPECT_EQ(m.findings[k].offset, r.findings[k].offset);
        EXPECT_EQ(m.findings[k].text, r.findings[k].text);
    }
    EXPECT_FALSE(m.rows.empty());
}

// The loose verdict (no error) and the strict one (no finding at all) of files with neither,
// with warnings only and with an error. sample.ZEQ keeps the instruction its object file
// cuts at a procedure's end; an entry moved into its jump table's cells cuts the table too.
TEST_F(InspectTest, LooseAndStrictVerdicts)
{
    auto seal = [](Bytes& b) { zeq::Seal(b.data(), static_cast<std::uint32_t>(b.size() - zeq::kFileHeader)); };
    auto intoTable = [&](Bytes& b) {
        inspect::Inspector in;
        const inspect::Model m = in.Describe("f", b);
        const auto table = std::find_if(m.rows.begin(), m.rows.end(), [](const inspect::Row& r) {
            return r.note == inspect::Note::kNone && r.form == yavu::instr::Form::kTable;
        });
        ASSERT_NE(table, m.rows.end());
        ASSERT_EQ(m.entries.size(), 3u);
        const std::uint64_t at = m.entries[2].at, cells = table->at + table->len / 2;
        format::Put(b.data() + zeq::kFileHeader + at, zeq::kEntry, cells - at);
        seal(b);
    };
    auto checksum = [](Bytes& b) { b[zeq::kFileHeader + zeq::kChecksum.offset] ^= 1; };
    struct Case {
        const char* file;
        std::function<void(Bytes&)> damage;
        int errors, warnings;
        bool loose, strict;
    } cases[] = {
        {"example.ZEQ", nullptr, 0, 0, true, true},
        {"readtest.ZEQ", nullptr, 0, 0, true, true},
        {"sample.ZEQ", nullptr, 0, 1, true, false},
        {"sample.ZEQ", intoTable, 0, 2, true, false},
        {"sample.ZEB", nullptr, 0, 1, true, false},
        {"example.ZEQ", checksum, 1, 0, false, false},
        {"sample.ZEQ", checksum, 1, 1, false, false},
    };
    inspect::Inspector in;
    for (const Case& c : cases) {
        Bytes b = ReadAll(*dir / c.file);
        if (c.damage)
            c.damage(b);
        const inspect::Report r = in.Check(b);
        std::string found;
        for (const inspect::Finding& f : r.findings)
            found += std::string(inspect::Info(f.code).name) + " " + f.text + "\n";
        const std::string what = std::string(c.file) + (c.damage ? " damaged" : "") + "\n" + found;
        EXPECT_EQ(r.errors, c.errors) << what;
        EXPECT_EQ(r.warnings, c.warnings) << what;
        EXPECT_EQ(static_cast<bool>(r), c.loose) << what;
        EXPECT_EQ(r.clean(), c.strict) << what;
    }
}

// Inspectors on several threads, each its own, describe what one inspector describes
// alone: no state is shared and none leaks from one call into the next.
TEST_F(InspectTest, InspectorsOnSeveralThreads)
{
    std::vector<Bytes> files;
    for (const char* name : {"sample.ZEB", "sample.ZEQ", "example.ZEQ", "readtest.ZEQ"})
        files.push_back(ReadAll(*dir / name));
    Bytes cut = files[0];
    cut.resize(100);
    files.push_back(cut);
    std::vector<std::string> alone;
    inspect::Inspector one;
    for (const Bytes& f : files) {
        std::string s;
        for (const inspect::Finding& x : one.Check(f).findings)
            s += std::string(inspect::Info(x.code).name) + " " + x.text + "\n";
        alone.push_back(s + std::to_string(one.Describe("f", f).rows.size()));
    }
    std::vector<std::thread> threads;
    std::vector<int> wrong(4, 0);
    for (std::size_t t = 0; t < wrong.size(); ++t) {
        threads.emplace_back([&, t] {
            inspect::Inspector in;
            for (int round = 0; round < 50; ++round) {
                std::size_t k = (t + static_cast<std::size_t>(round)) % files.size();
                std::string s;
                for (const inspect::Finding& x : in.Check(files[k]).findings)
                    s += std::string(inspect::Info(x.code).name) + " " + x.text + "\n";
                wrong[t] += s + std::to_string(in.Describe("f", files[k]).rows.size()) != alone[k];
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

// A program that stored a finding's value reads the same code after an update: values
// are kept, and each code's row is found by its value.
TEST(Inspect, FindingValuesAreStable)
{
    EXPECT_EQ(static_cast<int>(inspect::Code::kImageShort), 1);
    EXPECT_EQ(static_cast<int>(inspect::Code::kChecksum), 4);
    EXPECT_EQ(static_cast<int>(inspect::Code::kRejected), 23);
    EXPECT_EQ(static_cast<int>(inspect::Code::kProcOutside), 27);
    for (const inspect::CodeInfo& c : inspect::Codes())
        EXPECT_EQ(inspect::Info(c.code).name, c.name);
}

}  // namespace

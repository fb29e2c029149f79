// yavu::inspect as a program links it: every header field of valid files of both formats
// changed alone, the first error at that field; Check against Describe; inspectors on
// several threads; the findings' stable values.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <thread>

#include "Fixtures.hpp"
#include "ImageFormat.hpp"
#include "Inspect.hpp"
#include "ObjectFormat.hpp"
#include "Samples.hpp"
#include "Text.hpp"
#include "Translate.hpp"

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
// tells a vcnt that grew from a procTabImg moved onto the variable sizes by its entry, which
// names where the code starts.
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
                    EXPECT_EQ(e->field, f.name) << name << ": " << f.name << " " << was << " -> " << v << ": "
                                                << inspect::Info(e->code).name << " at " << e->offset << ": " << e->text;
                }
            }
        }
    }
    EXPECT_GT(blamed, changed / 2);
}

// The same for the header words and the descriptor fields of object files. The translator
// tests in a fixed order, so a moved descriptor (ms) fails in the descriptor's own fields and
// a wrong blob length (cs) where something is held against it; the bytes then tell which
// field moved: a descriptor that ends where cs says, a blob whose length matches the file.
TEST_F(InspectTest, ObjectFieldChangedAloneIsBlamed)
{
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
                        EXPECT_EQ(e->field, f.name) << f.name << " " << was << " -> " << v << ": "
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

// Every field of the generators' images, the translated sample and the hand-written hello,
// and of both object files, damaged alone (one more, one less, eight more or less, its top
// bit flipped, zero; each procedure-table entry too): every finding the damage adds is at
// the damaged field, and an entry's at that entry. A damage that leaves a valid file is
// skipped. Two kinds leave only a warning at the code, since the translator writes the same
// bytes for a valid object file: an entry moved to another point inside the code (hoister
// cuts whatever instruction spans a procedure's start; an entry word made non-negative ends
// the table early, and the rest reads as code), and a procTabImg one entry too small whose
// entry then names code (the code's last instruction reads as cut, as hoister writes it when
// an object file's last instruction runs past codeEnd).
TEST_F(InspectTest, SingleFieldDamageIsBlamedOnThatField)
{
    inspect::Inspector in;
    yavu::Translator tr;
    const Bytes zs = ReadAll(std::string(EXAMPLES_DIR) + "/hello.zs");
    const yavu::Assembly hello = yavu::Assemble(std::string(zs.begin(), zs.end()));
    ASSERT_TRUE(hello);
    const yavu::Result helloImage = tr.Translate(hello.bytes);
    ASSERT_TRUE(helloImage);
    const std::vector<std::pair<std::string, Bytes>> files = {
        {"example.ZEQ", ReadAll(*dir / "example.ZEQ")}, {"readtest.ZEQ", ReadAll(*dir / "readtest.ZEQ")},
        {"sample.ZEQ", ReadAll(*dir / "sample.ZEQ")},   {"hello.ZEQ", Bytes(helloImage.file.begin(), helloImage.file.end())},
        {"sample.ZEB", ReadAll(*dir / "sample.ZEB")},   {"hello.ZEB", hello.bytes},
    };
    struct Damage {
        const char* name;
        std::uint64_t (*to)(std::uint64_t v, std::uint64_t top);
    };
    const Damage damages[] = {
        {"+1", [](std::uint64_t v, std::uint64_t) { return v + 1; }},  {"-1", [](std::uint64_t v, std::uint64_t) { return v - 1; }},
        {"+8", [](std::uint64_t v, std::uint64_t) { return v + 8; }},  {"-8", [](std::uint64_t v, std::uint64_t) { return v - 8; }},
        {"top", [](std::uint64_t v, std::uint64_t top) { return v ^ top; }}, {"zero", [](std::uint64_t, std::uint64_t) { return std::uint64_t{0}; }},
    };
    struct Target {
        format::Field field;   // at its offset in the file
        std::int64_t at;       // where a finding at it lies, in its space
    };
    int tried = 0, blamed = 0, weak = 0;
    for (const auto& [name, valid] : files) {
        const bool image = name.ends_with(".ZEQ");
        const inspect::Report base = in.Check(valid);
        ASSERT_EQ(base.errors, 0) << name;
        const inspect::Model m = in.Describe(name, valid, {false, false});
        std::vector<Target> targets;
        auto rows = [&](std::span<const format::Field> fields, std::uint32_t at, std::int64_t shown) {
            for (format::Field f : fields)
                if (f.kind == format::Kind::kNumber) {
                    const std::int64_t o = shown + f.offset;
                    f.offset += at;
                    targets.push_back({f, o});
                }
        };
        if (image) {
            rows(zeq::kModuleHeader, zeq::kFileHeader, 0);
            for (const inspect::Entry& e : m.entries)
                targets.push_back({{zeq::kEntry.name, static_cast<std::uint32_t>(zeq::kFileHeader + e.at), zeq::kEntry.width, format::Kind::kNumber},
                                   static_cast<std::int64_t>(e.at)});
        } else {
            rows(zeb::kHeader, 0, 0);
            const auto desc = static_cast<std::uint32_t>(format::Get(valid.data(), zeb::kMs));
            rows(zeb::kDescriptor, zeb::File(desc), desc);
            for (const inspect::Entry& e : m.entries)
                targets.push_back({{zeb::kEntry.name, static_cast<std::uint32_t>(zeb::File(static_cast<std::uint32_t>(e.at))), zeb::kEntry.width,
                                    format::Kind::kNumber},
                                   static_cast<std::int64_t>(e.at)});
        }
        const std::uint64_t procTab = image ? format::Get(valid.data() + zeq::kFileHeader, zeq::kProcTab) : 0;
        for (const Target& t : targets) {
            format::Field at0 = t.field;
            const std::uint64_t was = format::Get(valid.data(), at0);
            const std::uint64_t mask = t.field.width == 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * t.field.width)) - 1;
            for (const Damage& dmg : damages) {
                const std::uint64_t v = dmg.to(was, std::uint64_t{0x80} << (8 * (t.field.width - 1))) & mask;
                if (v == was)
                    continue;
                Bytes b = valid;
                format::Put(b.data(), at0, v);
                if (image && t.field.name != zeq::kChecksum.name)
                    zeq::Seal(b.data(), static_cast<std::uint32_t>(b.size() - zeq::kFileHeader));
                const inspect::Report r = in.Check(b);
                std::vector<const inspect::Finding*> added;
                for (const inspect::Finding& f : r.findings)
                    if (std::none_of(base.findings.begin(), base.findings.end(),
                                     [&](const inspect::Finding& g) { return g.code == f.code && g.offset == f.offset; }))
                        added.push_back(&f);
                if (added.empty())
                    continue;  // still a valid file
                ++tried;
                const std::string what = name + ": " + std::string(t.field.name) + " at " + std::to_string(t.at) + " " + dmg.name;
                const bool isEntry = t.field.name == zeq::kEntry.name;
                const bool codeOnly = std::all_of(added.begin(), added.end(), [](const inspect::Finding* f) {
                    return f->field.empty() && f->severity() == inspect::Severity::kWarning &&
                           (f->code == inspect::Code::kCut || f->code == inspect::Code::kTargetNoStart || f->code == inspect::Code::kLostStep);
                });
                const bool procTabShort = t.field.name == zeq::kProcTab.name && v == procTab - zeq::kEntry.width;
                if (codeOnly && (isEntry || procTabShort)) {
                    ++weak;
                    continue;
                }
                ++blamed;
                for (const inspect::Finding* f : added) {
                    EXPECT_EQ(f->field, t.field.name) << what << ": " << inspect::Info(f->code).name << ": " << f->text;
                    if (isEntry) {
                        EXPECT_EQ(f->offset, t.at) << what << ": " << f->text;
                    }
                }
            }
        }
    }
    EXPECT_GT(blamed, 4 * weak) << tried;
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
    EXPECT_EQ(r.warnings, 1);  // the sample's own: an instruction cut at a procedure's end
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

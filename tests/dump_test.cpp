// zeqdump: golden listings and a golden JSON document of the sample and the generators'
// images, damaged files and their findings, its options, and random bytes.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "Dump.hpp"
#include "Fixtures.hpp"
#include "ImageFormat.hpp"
#include "Instr.hpp"

namespace {

using namespace test;
using Json = nlohmann::ordered_json;

const std::string kGolden = GOLDEN_DIR;

std::string Str(const Bytes& b)
{
    return std::string(b.begin(), b.end());
}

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

    static Outcome Dump(const std::vector<std::string>& args, const RunOptions& o = {})
    {
        std::vector<std::string> argv{ZEQDUMP_BIN};
        argv.insert(argv.end(), args.begin(), args.end());
        return RunProgram(argv, dir->path(), o);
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
        EXPECT_EQ(o.out, Str(ReadAll(kGolden + "/" + name + ".txt"))) << name;
    }
}

TEST_F(DumpTest, GoldenJsonDocumentCarriesWhatTheListingShows)
{
    Outcome o = Dump({"--json", "example.ZEQ"});
    ASSERT_EQ(o.status, 0);
    Json got = Json::parse(o.out);
    EXPECT_EQ(got, Json::parse(Str(ReadAll(kGolden + "/example.ZEQ.json"))));
    EXPECT_EQ(got["moduleHeader"]["procTabImg"], 0x4F6);
    EXPECT_EQ(got["code"]["forms"], "the generators'");
    // Every instruction the listing shows, each with its bytes; the loops' 229s name their heads.
    std::size_t rows = 0, backs = 0;
    for (const Json& p : got["code"]["procedures"]) {
        for (const Json& x : p["instructions"]) {
            ++rows;
            if (x.value("opcode", 0) == instr::kBack) {
                ++backs;
                EXPECT_EQ(x["targets"][0]["to"].get<std::uint64_t>() + std::stoul(x["bytes"].get<std::string>().substr(3), nullptr, 16),
                          x["at"].get<std::uint64_t>() + 2);
            }
        }
    }
    EXPECT_EQ(backs, 3u);
    // Each listing row of the text is an instruction of the document, or a further row of
    // one's bytes, and each instruction has its row.
    std::set<std::uint64_t> starts, rowsOf;
    for (const Json& p : got["code"]["procedures"]) {
        for (const Json& x : p["instructions"]) {
            starts.insert(x["at"].get<std::uint64_t>());
            for (std::size_t k = 0; k * 36 < x["bytes"].get<std::string>().size(); ++k)
                rowsOf.insert(x["at"].get<std::uint64_t>() + 12 * k);
        }
    }
    std::istringstream text(Dump({"example.ZEQ"}).out);
    std::string line;
    std::size_t listed = 0;
    while (std::getline(text, line)) {
        // A listing row: its offset, two blanks, then its first byte.
        std::size_t from = line.find_first_not_of(' ');
        std::size_t gap = line.find("  ", from);
        if (from == std::string::npos || line.compare(from, 2, "0x") != 0 || gap == std::string::npos ||
            !std::isxdigit(static_cast<unsigned char>(line[gap + 2])))
            continue;
        std::uint64_t at = std::stoull(line.substr(from + 2, gap - from - 2), nullptr, 16);
        EXPECT_TRUE(rowsOf.count(at)) << line;
        listed += starts.count(at);
    }
    EXPECT_EQ(listed, rows);
    EXPECT_EQ(got["errors"], 0);
    EXPECT_EQ(got["warnings"], 0);
}

struct Damage {
    const char* what;
    const char* file;
    std::function<void(Bytes&)> apply;
    const char* finding;  // a text the findings must hold
    int status;
    bool absent = false;  // the finding must not be there
};

std::uint64_t Field(const Bytes& f, std::uint32_t imageOffset, int width)
{
    return LeAt(f, zeq::kFileHeader + imageOffset, width);
}

void Seal(Bytes& f)
{
    zeq::Seal(f.data(), static_cast<std::uint32_t>(f.size() - zeq::kFileHeader));
}

void SetField(Bytes& f, std::uint32_t imageOffset, std::uint64_t v)
{
    le::Put64(f.data() + zeq::kFileHeader + imageOffset, v);
    Seal(f);
}

// A module header field, and the same field set and sealed.
std::uint64_t Get(const Bytes& f, const format::Field& field)
{
    return format::Get(f.data() + zeq::kFileHeader, field);
}

void Set(Bytes& f, const format::Field& field, std::uint64_t v)
{
    format::Put(f.data() + zeq::kFileHeader, field, v);
    Seal(f);
}

// Image offset of the first instruction of the listing with the opcode op.
std::uint64_t FirstWith(const Bytes& f, unsigned op)
{
    Json d = Dump::Describe("f", f.data(), f.size(), {});
    for (const Json& p : d["code"]["procedures"])
        for (const Json& x : p["instructions"])
            if (x.value("opcode", 0u) == op)
                return x["at"];
    ADD_FAILURE() << "no opcode " << op;
    return 0;
}

TEST_F(DumpTest, DamagedFilesGetTheirFindings)
{
    const Damage cases[] = {
        {"wrong checksum", "sample.ZEQ", [](Bytes& f) { f[zeq::kFileHeader + zeq::kChecksum.offset] += 1; }, "error: image 0x120: checksum", 1},
        {"flipped code byte", "sample.ZEQ",
         [](Bytes& f) { f[zeq::kFileHeader + zeq::CodeStart(static_cast<std::uint32_t>(Get(f, zeq::kVcnt)))] ^= 0x40; },
         "error: image 0x120: checksum", 1},
        {"procTabImg past the end", "sample.ZEQ", [](Bytes& f) { Set(f, zeq::kProcTab, f.size()); },
         "it is truncated, or procTabImg is wrong", 1},
        {"truncated into the code", "sample.ZEQ", [](Bytes& f) { f.resize(400); },
         "the code would end at 0x140, before it starts", 1},
        {"truncated: the dependencies are not listed", "sample.ZEQ", [](Bytes& f) { f.resize(400); },
         "the dependency table (0x140 to 0x150) overlaps the variable sizes", 1},
        {"truncated inside the header", "sample.ZEQ", [](Bytes& f) { f.resize(300); }, "error: file 0x12c: too short", 1},
        {"file header not zero", "sample.ZEQ", [](Bytes& f) { f[10] = 1; }, "warning: file 0x4: file header bytes", 0},
        {"displacement into an instruction", "sample.ZEQ",
         [](Bytes& f) {
             std::uint64_t at = FirstWith(f, instr::kJump);
             f[zeq::kFileHeader + at + instr::kOperand] -= 1;
             Seal(f);
         },
         "which starts no instruction", 0},
        {"entry moved into an instruction", "sample.ZEQ",
         [](Bytes& f) {
             std::uint32_t pt = static_cast<std::uint32_t>(Get(f, zeq::kProcTab));
             SetField(f, pt, Field(f, pt, 8) + 3);
         },
         "3 bytes in front of the first procedure, at 0x14b, belong to no procedure", 0},
        {"entry outside the code", "sample.ZEQ",
         [](Bytes& f) {
             std::uint32_t pt = static_cast<std::uint32_t>(Get(f, zeq::kProcTab));
             SetField(f, pt, 0x4000);
         },
         "procedure 0 names 0x41c8, outside the code", 1},
        {"table over the variable sizes", "sample.ZEQ", [](Bytes& f) { Set(f, zeq::kProcTab, zeq::kVarSizes); },
         "overlaps the variable sizes", 1},
        {"too many variable sizes", "readtest.ZEQ", [](Bytes& f) { f[zeq::kFileHeader + zeq::kVcnt.offset] = 40; Seal(f); },
         "error: image 0x125: 40 variable sizes, more than 32", 1},
        {"dependencies exactly fit", "sample.ZEQ",
         [](Bytes& f) { f[zeq::kFileHeader + zeq::kNdeps.offset] = static_cast<std::uint8_t>((f.size() - 64 - zeq::kVarSizes) / 8); Seal(f); },
         "do not fit", 1, true},
        {"one dependency more than fits", "sample.ZEQ",
         [](Bytes& f) { f[zeq::kFileHeader + zeq::kNdeps.offset] = static_cast<std::uint8_t>((f.size() - 64 - zeq::kVarSizes) / 8 + 1); Seal(f); },
         "dependencies do not fit in the image", 1},
        {"a generator's 229 read in the translator's forms loses step", "example.ZEQ",
         [](Bytes& f) { Set(f, zeq::kProcTab, Get(f, zeq::kProcTab)); },  // unchanged: generators' forms
         "loses step", 0, true},
        {"rejected object file", "sample.ZEB", [](Bytes& f) { f.resize(100); },
         "error: file 0x4: neither a module image (it does not start with \"YAVU\") nor an object file: hoister rejects it: "
         "\"hoister: header/blob size mismatch\"",
         1},
        {"object file with too many variables", "sample.ZEB",
         [](Bytes& f) { f[Zeb::File(static_cast<std::uint32_t>(LeAt(f, Zeb::kMs.offset, 2)) + Zeb::kVcnt.offset)] = 33; },
         "error: file 0xa1: ", 1},
        {"text", "sample.ZEB", [](Bytes& f) { f.assign(200, 'x'); }, "neither a module image", 1},
        {"bytes after the dependency table", "sample.ZEB", [](Bytes& f) { f.resize(f.size() + 5, 0xEE); },
         "warning: file 0xc2: 5 bytes after the dependency table are not read", 0},
    };
    for (const auto& c : cases) {
        Bytes f = ReadAll(*dir / c.file);
        c.apply(f);
        WriteAll(*dir / "damaged", f);
        Outcome o = Dump({"damaged"});
        EXPECT_EQ(o.status, c.status) << c.what << "\n" << o.out;
        EXPECT_EQ(o.out.find(c.finding) == std::string::npos, c.absent) << c.what << "\n" << o.out;
    }
}

// Object files at the boundaries of the translator's rules, and their images.
TEST_F(DumpTest, BoundariesOfTheTranslatorsRules)
{
    struct Case {
        const char* what;
        Zeb::Module module;
        const char* objectFinding;  // nullptr: none
        const char* imageFinding;
    };
    Zeb::Code table;
    std::uint32_t at = table.JumpTab(0, 0, {0});
    table.Word(at + instr::Tab16::kRet, 65535 - instr::Tab16::kRetFrom);  // the default at exactly 65535
    table.Op(80);
    Zeb::Module atCodeEnd = OneProc({212, 250, 80});
    atCodeEnd.procs = {0, 3};
    const Case cases[] = {
        {"jump-table default at 65535", OneProc(table.bytes), "names code offset 65535, which starts no laid-out instruction",
         "a displacement names 0x0, which starts no instruction"},
        {"a procedure at codeEnd", atCodeEnd, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        Bytes object = c.module.Build();
        Translation t = Translate(object);
        ASSERT_EQ(t.error, yavu::Error::kNone) << c.what;
        Json o = Dump::Describe("o", object.data(), object.size(), {});
        Json i = Dump::Describe("i", t.file.data(), t.file.size(), {});
        EXPECT_EQ(Dump::Errors(o) + Dump::Errors(i), 0) << c.what;
        std::string of = Dump::FindingLines(o), imf = Dump::FindingLines(i);
        EXPECT_EQ(of.empty(), c.objectFinding == nullptr) << c.what << "\n" << of;
        EXPECT_EQ(imf.empty(), c.imageFinding == nullptr) << c.what << "\n" << imf;
        if (c.objectFinding) {
            EXPECT_NE(of.find(c.objectFinding), std::string::npos) << of;
            EXPECT_NE(imf.find(c.imageFinding), std::string::npos) << imf;
        }
    }
}

TEST_F(DumpTest, Options)
{
    WriteAll(*dir / "-odd", ReadAll(*dir / "readtest.ZEQ"));
    WriteAll(*dir / "mib", Bytes(1 << 20, 0));
    WriteAll(*dir / "mib+1", Bytes((1 << 20) + 1, 0));
    RunOptions fromStdin;
    fromStdin.stdinFile = *dir / "sample.ZEQ";
    const struct {
        std::vector<std::string> args;
        RunOptions options;
        int status;
        const char* out;      // standard output holds it
        const char* notOut;   // and not this
    } cases[] = {
        {{"--help"}, {}, 0, "Usage: zeqdump [OPTIONS] FILE...", "=="},
        {{"--version"}, {}, 0, "zeqdump (yavu tools) " YAVU_VERSION "\n", "=="},
        {{"--bogus", "sample.ZEQ"}, {}, 2, "", "=="},
        {{}, {}, 2, "", "=="},
        {{"--headers", "sample.ZEQ"}, {}, 0, "procTabImg  0x1c8", "procedure at 0x148:"},
        {{"--code", "sample.ZEQ"}, {}, 0, "procedure at 0x148:", "moduleName"},
        {{"--headers", "--code", "sample.ZEQ"}, {}, 0, "procedure at 0x148:", "findings: 1 errors"},
        {{"--findings", "sample.ZEQ"}, {}, 0, "sample.ZEQ: warning: image 0x1b3: an instruction cut", "=="},
        {{"--file-offsets", "sample.ZEQ"}, {}, 0, "warning: file 0x1f3:", "image 0x1b3"},
        {{"--file-offsets", "--code", "sample.ZEB"}, {}, 0, "      0x10  d4 fa", "code 0x"},
        {{"-"}, fromStdin, 0, "== -\nmodule image, 560 bytes", "error:"},
        {{"--", "-odd"}, {}, 0, "== -odd\nmodule image, 453 bytes", "error:"},
        {{"missing.ZEQ"}, {}, 1, "missing.ZEQ: error: No such file or directory", "=="},
        {{"."}, {}, 1, ".: error: Is a directory", "=="},
        {{"mib"}, {}, 1, "== mib\nneither a module image", "larger"},
        {{"mib+1"}, {}, 1, "mib+1: error: larger than 1 MiB; not read", "=="},
    };
    for (const auto& c : cases) {
        Outcome o = Dump(c.args, c.options);
        std::string what = c.args.empty() ? "(none)" : c.args[0];
        EXPECT_EQ(o.status, c.status) << what << "\n" << o.out << o.err;
        EXPECT_NE(o.out.find(c.out), std::string::npos) << what << "\n" << o.out;
        EXPECT_EQ(o.out.find(c.notOut), std::string::npos) << what << "\n" << o.out;
        if (c.status == 2) {
            EXPECT_NE(o.err.find("usage: zeqdump"), std::string::npos) << what;
        } else {
            EXPECT_EQ(o.err, "") << what;
        }
    }
    Outcome j = Dump({"--json", "sample.ZEQ", "sample.ZEB"});
    std::istringstream lines(j.out);
    std::string line;
    std::vector<std::string> kinds;
    while (std::getline(lines, line))
        kinds.push_back(Json::parse(line)["kind"]);
    EXPECT_EQ(kinds, (std::vector<std::string>{"module image", "object file"}));
}

TEST_F(DumpTest, FindingsOfTwentyFilesOneLineEach)
{
    std::vector<std::string> names;
    for (int i = 0; i < 20; ++i) {
        Bytes f = ReadAll(*dir / "sample.ZEQ");
        if (i % 4 == 0)
            f[zeq::kFileHeader + zeq::kChecksum.offset] ^= 1;  // one error
        names.push_back("f" + std::to_string(i) + ".ZEQ");
        WriteAll(*dir / names.back(), f);
    }
    Outcome o = Dump([&] { std::vector<std::string> a{"--findings"}; a.insert(a.end(), names.begin(), names.end()); return a; }());
    EXPECT_EQ(o.status, 1);
    std::istringstream lines(o.out);
    std::string line;
    std::map<std::string, int> perFile;
    while (std::getline(lines, line))
        ++perFile[line.substr(0, line.find(": "))];
    ASSERT_EQ(perFile.size(), names.size());
    for (int i = 0; i < 20; ++i)  // the cut warning, and the checksum error where there is one
        EXPECT_EQ(perFile[names[static_cast<std::size_t>(i)]], i % 4 == 0 ? 2 : 1) << names[static_cast<std::size_t>(i)];
}

TEST_F(DumpTest, TooSmallAnAddressSpaceGivesTheMessageNeverASignal)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer needs a large address space";
#endif
    Zeb::Code c;
    for (int i = 0; i < 5000; ++i)
        c.Imm16(static_cast<std::uint16_t>(i));
    Translation t = Translate(OneProc(c.bytes).Build());
    ASSERT_EQ(t.error, yavu::Error::kNone);
    WriteAll(*dir / "big.ZEQ", t.file);
    int stopped = ProbeAddressSpace(
        [&](long limit) {
            RunOptions o;
            o.addressSpace = limit;
            return Dump({"--json", "big.ZEQ"}, o);
        },
        "zeqdump: out of memory");
    EXPECT_GT(stopped, 0);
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
        Json ri = Dump::Describe("i", t.file.data(), t.file.size(), {});
        Json ro = Dump::Describe("o", object.data(), object.size(), {});
        EXPECT_EQ(Dump::Errors(ri) + Dump::Warnings(ri), 0) << i << "\n" << Dump::FindingLines(ri);
        EXPECT_EQ(Dump::Errors(ro) + Dump::Warnings(ro), 0) << i << "\n" << Dump::FindingLines(ro);
    }
}

// Every row a listing shows holds the file's own bytes at its offset; the counts agree
// with the findings; the text ends with them. A decoder that reads the wrong place, or a
// finding that goes uncounted, fails here; the sanitizer build also catches any read
// outside the file.
TEST(Dump, RandomBytesAreDescribedFromTheirOwnBytes)
{
    std::mt19937 rng(3);
    Bytes sample = ReadAll(SAMPLE_ZEB);
    Translation t = Translate(sample);
    auto hex = [](const Bytes& b, std::uint64_t at, std::size_t n) {
        std::string s;
        for (std::size_t k = 0; k < n && at + k < b.size(); ++k)
            s += (k ? " " : "") + std::string(1, "0123456789abcdef"[b[at + k] >> 4]) + "0123456789abcdef"[b[at + k] & 15];
        return s;
    };
    int rows = 0;
    for (int i = 0; i < 3000; ++i) {
        Bytes b = i % 3 == 0 ? sample : t.file;
        if (i % 3 == 2)
            b.resize(rng() % 2000);
        for (std::size_t k = 0; k < b.size(); ++k)
            if (rng() % 16 == 0)
                b[k] = static_cast<std::uint8_t>(rng());
        if (i % 2 && b.size() >= 4)
            std::copy(zeq::kMagic, zeq::kMagic + 4, b.begin());
        Json d = Dump::Describe("r", b.data(), b.size(), {});
        int errors = 0;
        for (const Json& f : d["findings"])
            errors += f["severity"] == "error";
        ASSERT_EQ(Dump::Errors(d), errors);
        ASSERT_EQ(Dump::Errors(d) + Dump::Warnings(d), static_cast<int>(d["findings"].size()));
        std::string text = Dump::Text(d, {});
        ASSERT_NE(text.find("findings: " + std::to_string(errors) + " errors"), std::string::npos);
        auto check = [&](const Json& list, std::uint64_t base) {
            for (const Json& x : list) {
                std::string bytes = x["bytes"];
                std::uint64_t at = base + x["at"].get<std::uint64_t>();
                ASSERT_EQ(bytes, hex(b, at, (bytes.size() + 1) / 3)) << i;
                ++rows;
            }
        };
        if (d.contains("code"))
            for (const Json& p : d["code"]["procedures"])
                check(p["instructions"], zeq::kFileHeader);
        if (d.contains("runs"))
            for (const Json& r : d["runs"])
                check(r["instructions"], Zeb::kBlob);
    }
    EXPECT_GT(rows, 10000);
}

}  // namespace

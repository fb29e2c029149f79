// zeqdump: golden listings and a golden JSON document of the sample and the generators'
// images, damaged files and their findings, its options, its JSON stream, its manual's
// finding codes, and random bytes.
#include <gtest/gtest.h>

#include <algorithm>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "Fixtures.hpp"
#include "ImageFormat.hpp"
#include "Instr.hpp"
#include "Samples.hpp"
#include "Text.hpp"
#include "Views.hpp"

namespace {

using namespace test;
using Json = nlohmann::ordered_json;
namespace dump = yavu::dump;
namespace inspect = yavu::inspect;

// Checks zeqdump from two sides: as a child process, through DumpTest::Dump, and in-process,
// through Describe, whose model Lines and Listing turn into text. The fixture's directory is
// filled once with the sample files and shared by its tests, which add files of their own and
// damage copies, not the samples. Set and SetEntry recompute the checksum after a change, so that
// the change is the fault reported and not the checksum it breaks. Several tests rebuild the
// expected targets or bytes from the model or the file and compare them with what the program
// printed.
const std::string kGolden = GOLDEN_DIR;

std::string Str(const Bytes& b)
{
    return std::string(b.begin(), b.end());
}

// Lower case and unpadded, the way the findings write offsets: 400 - 64 = 336 becomes 0x150.
std::string Hex(std::uint64_t v)
{
    std::ostringstream s;
    s << "0x" << std::hex << v;
    return s.str();
}

// A 64-bit value as the JSON documents hold one that may exceed 2^53: decimal digits in a
// string.
std::uint64_t Wide(const Json& v)
{
    // get throws if the value is a JSON number, so this also checks that the document holds a
    // string.
    return std::stoull(v.get<std::string>());
}

// One inspector serves every description of the tests, which run in one thread. The model
// refers to the bytes, which must outlive it.
dump::Model Describe(std::string_view name, const Bytes& b, const inspect::Options& o = {})
{
    static inspect::Inspector inspector;
    return inspector.Describe(name, b, o);
}
// A temporary would be destroyed at the end of the statement while the model still refers to it.
// With this overload such a call does not compile, which is why the tests give the bytes a name
// first.
dump::Model Describe(std::string_view, Bytes&&, const inspect::Options& = {}) = delete;

// The findings alone, without the listing. The text is copied into a string because out ends with
// the function.
std::string Lines(const dump::Model& m)
{
    dump::Out out;
    dump::FindingLines(out, m);
    return std::string(out.text());
}

std::string Listing(const Bytes& b)
{
    dump::Out out;
    dump::Text(out, Describe("f", b, {}), {});
    return std::string(out.text());
}

// A directory holding the sample, its translation and both generators' images.
class DumpTest : public testing::Test {
protected:
    // Runs once before the suite's first test. The tests share the files made here, so a test must
    // write its changed bytes under another name.
    static void SetUpTestSuite()
    {
        dir = new TempDir();
        MakeSamples(*dir);
    }
    static void TearDownTestSuite() { delete dir; }

    // The program runs inside the shared directory, so files are named without a path and the
    // expected texts do not depend on where the directory lies.
    static Outcome Dump(const std::vector<std::string>& args, const RunOptions& o = {})
    {
        std::vector<std::string> argv{ZEQDUMP_BIN};
        argv.insert(argv.end(), args.begin(), args.end());
        return RunProgram(argv, dir->path(), o);
    }

    // Static because gtest makes a new fixture object for each test, while the directory has to
    // last for the whole suite.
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
    EXPECT_EQ(got["format"], dump::kJsonFormat);
    EXPECT_EQ(got["version"], YAVU_VERSION);
    // The offset is a 64-bit field and so a string in the document; comparing it with a number
    // directly would fail on the type.
    EXPECT_EQ(Wide(got["moduleHeader"]["procTabImg"]), 0x4f6u);
    EXPECT_EQ(got["code"]["forms"], "generators");
    // Every instruction the listing shows, each with its bytes; the loops' 229s name their heads.
    std::size_t rows = 0, backs = 0;
    for (const Json& p : got["code"]["procedures"]) {
        for (const Json& x : p["instructions"]) {
            ++rows;
            // value gives 0 for an entry without an opcode, where indexing and converting would
            // throw.
            if (x.value("opcode", 0) == instr::kBack) {
                ++backs;
                // "bytes" is hexadecimal with blanks between, so the operand starts behind two
                // digits and a blank, at character 3.
                const auto back = static_cast<int>(std::stoul(x["bytes"].get<std::string>().substr(3), nullptr, 16));
                // The operand counts backwards from the end of the two-byte instruction. A 229 at
                // 100 with operand 10 names 92, since 92 + 10 = 100 + 2, and its displacement is
                // given as -10.
                EXPECT_EQ(x["operands"]["target"].get<int>() + back, x["at"].get<int>() + 2);
                EXPECT_EQ(x["operands"]["displacement"], -back);
            }
        }
    }
    // Without this count the checks in the loop would also pass on a document that holds no 229.
    EXPECT_EQ(backs, 3u);
    // Each listing row of the text is an instruction of the document, or a further row of
    // one's bytes, and each instruction has its row.
    std::set<std::uint64_t> starts, rowsOf;
    for (const Json& p : got["code"]["procedures"]) {
        for (const Json& x : p["instructions"]) {
            starts.insert(x["at"].get<std::uint64_t>());
            // A listing row shows 12 bytes, which take 36 characters with their blanks, except
            // that the last byte has none behind it. Twelve bytes are 35 characters and give one
            // row; 13 are 38 and give a second row at the instruction's offset plus 12.
            for (std::size_t k = 0; k * 36 < x["bytes"].get<std::string>().size(); ++k)
                rowsOf.insert(x["at"].get<std::uint64_t>() + 12 * k);
        }
    }
    // The same file again without --json: the two views are compared with each other here, not
    // with a golden file.
    std::istringstream text(Dump({"example.ZEQ"}).out);
    std::string line;
    std::size_t listed = 0;
    while (std::getline(text, line)) {
        // A listing row: its offset, two blanks, then its first byte.
        std::size_t from = line.find_first_not_of(' ');
        std::size_t gap = line.find("  ", from);
        // The order of these tests matters: a blank line leaves from at npos, and compare would
        // throw on it. The byte at gap + 2 is at worst the string's terminating null, which is no
        // hexadecimal digit.
        if (from == std::string::npos || line.compare(from, 2, "0x") != 0 || gap == std::string::npos ||
            !std::isxdigit(static_cast<unsigned char>(line[gap + 2])))
            continue;
        std::uint64_t at = std::stoull(line.substr(from + 2, gap - from - 2), nullptr, 16);
        EXPECT_TRUE(rowsOf.count(at)) << line;
        // Adds 1 for a row that starts an instruction and 0 for a row that continues one, so the
        // sum must equal the number of instructions in the document.
        listed += starts.count(at);
    }
    EXPECT_EQ(listed, rows);
    EXPECT_EQ(got["errors"], 0);
    EXPECT_EQ(got["warnings"], 0);
}

// One case of DamagedFilesGetTheirFindings: apply changes a copy of file, zeqdump describes the
// result, and its output must hold finding, or must lack it when absent is set. The exit status is
// checked in both cases.
struct Damage {
    const char* what;
    const char* file;
    std::function<void(Bytes&)> apply;
    std::string finding;  // a text the findings must hold
    int status;
    bool absent = false;  // the finding must not be there
};

// The checksum covers the image without the file header in front, hence the shorter length. The
// file must be at least kFileHeader bytes long, or the unsigned subtraction wraps.
void Seal(Bytes& f)
{
    zeq::Seal(f.data(), static_cast<std::uint32_t>(f.size() - zeq::kFileHeader));
}

// A module header field, and the same field set and sealed.
std::uint64_t Get(const Bytes& f, const format::Field& field)
{
    return format::Get(f.data() + zeq::kFileHeader, field);
}

// Sealing comes after the write, since the sum covers the field just changed. Without it the
// checksum finding would stand beside the one the case is about.
void Set(Bytes& f, const format::Field& field, std::uint64_t v)
{
    format::Put(f.data() + zeq::kFileHeader, field, v);
    Seal(f);
}

// The offset at counts from the start of the image, and v is the distance from the entry itself to
// the procedure. In the sample an entry at 0x1c8 that names 0x148 holds -0x80, modulo 2^64.
void SetEntry(Bytes& f, std::uint64_t at, std::uint64_t v)
{
    format::Put(f.data() + zeq::kFileHeader + at, zeq::kEntry, v);
    Seal(f);
}

// Image offset of the first instruction of the listing with the opcode op.
std::uint64_t FirstWith(const Bytes& f, unsigned op)
{
    dump::Model m = Describe("f", f, {});
    // Rows that carry a note are passed over, so the result is an ordinary decoded instruction
    // whose operand a case can change.
    for (const dump::Row& r : m.rows)
        if (r.note == dump::Note::kNone && r.op == op)
            return r.at;
    // Records the failure but does not stop the test; the caller goes on with offset 0.
    ADD_FAILURE() << "no opcode " << op;
    return 0;
}

// A jump table whose high bound lies below its low bound, which has no length in either
// reading of 226 and 229, at the start of the image's procedure 1.
void LoseStepAtProcedure1(Bytes& f)
{
    // e is the image offset of the second entry. The entry holds a distance from itself, so the
    // procedure starts at e plus the stored value.
    const std::uint64_t e = Get(f, zeq::kProcTab) + zeq::kEntry.width;
    std::uint8_t* insn = f.data() + zeq::kFileHeader + e + format::Get(f.data() + zeq::kFileHeader + e, zeq::kEntry);
    insn[0] = instr::kJumpTab;
    // Low 1 and high 0 leave no count of cells to compute, so no length can be given to the
    // instruction.
    instr::Store(insn, instr::Op64(instr::Form::kTable, instr::Role::kLow), 1);
    instr::Store(insn, instr::Op64(instr::Form::kTable, instr::Role::kHigh), 0);
    Seal(f);
}

TEST_F(DumpTest, DamagedFilesGetTheirFindings)
{
    // The layout of the translated sample, from its own fields.
    const Bytes s = ReadAll(*dir / "sample.ZEQ");
    const std::uint64_t imgLen = s.size() - zeq::kFileHeader, pt = Get(s, zeq::kProcTab), ndeps = Get(s, zeq::kNdeps);
    const std::uint64_t vcnt = Get(s, zeq::kVcnt), varsEnd = zeq::kVarSizes + zeq::kVarSize.width * vcnt;
    const std::uint64_t depsAt = imgLen - zeq::kDep.width * ndeps;
    const std::uint64_t code = zeq::CodeStart(static_cast<std::uint32_t>(vcnt));
    auto at = [](const format::Field& f) { return "image " + Hex(f.offset) + ": "; };
    const Damage cases[] = {
        {"wrong checksum", "sample.ZEQ", [](Bytes& f) { f[zeq::kFileHeader + zeq::kChecksum.offset] += 1; },
         "error: " + at(zeq::kChecksum) + "checksum", 1},
        {"flipped code byte", "sample.ZEQ", [&](Bytes& f) { f[zeq::kFileHeader + code] ^= 0x40; },
         "error: " + at(zeq::kChecksum) + "checksum", 1},
        {"the finding's code", "sample.ZEQ", [](Bytes& f) { f[zeq::kFileHeader + zeq::kChecksum.offset] += 1; },
         "does not match the byte sum 0x00003fcc [checksum-mismatch]", 1},
        {"procTabImg past the end", "sample.ZEQ", [](Bytes& f) { Set(f, zeq::kProcTab, f.size()); },
         "it is truncated, or procTabImg is wrong [table-past-end]", 1},
        {"truncated into the code", "sample.ZEQ", [](Bytes& f) { f.resize(400); },
         "error: " + at(zeq::kProcTab) + "the image ends at " + Hex(400 - zeq::kFileHeader) + ", before the procedure table at procTabImg " + Hex(pt), 1},
        {"truncated: nothing is read from the parts it cut", "sample.ZEQ", [](Bytes& f) { f.resize(400); }, "dependencies:", 1, true},
        {"truncated inside the header", "sample.ZEQ", [](Bytes& f) { f.resize(300); }, "error: file 0x12c: too short", 1},
        {"file header not zero", "sample.ZEQ", [](Bytes& f) { f[10] = 1; }, "warning: file 0x4: file header bytes", 0},
        {"displacement into an instruction", "sample.ZEQ",
         [](Bytes& f) {
             std::uint64_t j = FirstWith(f, instr::kJump);
             f[zeq::kFileHeader + j + instr::kOperand] -= 1;
             Seal(f);
         },
         "which starts no instruction [target-no-instruction]", 0},
        {"entry moved into an instruction", "sample.ZEQ", [&](Bytes& f) { SetEntry(f, pt, format::Get(f.data() + zeq::kFileHeader + pt, zeq::kEntry) + 3); },
         "warning: image " + Hex(pt) + ": 3 bytes of code from " + Hex(code) + " belong to no procedure, and procedure 0 names " +
             Hex(code + 3) + ": its entry is damaged",
         0},
        {"entry outside the code", "sample.ZEQ", [&](Bytes& f) { SetEntry(f, pt, 0x4000); },
         "procedure 0 names " + Hex(pt + 0x4000) + ", outside the code", 1},
        {"entry far outside the code, its offset unsigned", "sample.ZEQ", [&](Bytes& f) { SetEntry(f, pt, (std::uint64_t{1} << 63) - pt); },
         "procedure 0 names 0x8000000000000000, outside the code", 1},
        {"table over the variable sizes", "sample.ZEQ", [](Bytes& f) { Set(f, zeq::kProcTab, zeq::kVarSizes); },
         "overlaps the variable sizes", 1},
        {"too many variable sizes", "readtest.ZEQ", [](Bytes& f) { Set(f, zeq::kVcnt, 40); },
         "error: " + at(zeq::kVcnt) + "40 variable sizes, more than 32", 1},
        {"too many dependencies", "sample.ZEQ", [](Bytes& f) { Set(f, zeq::kNdeps, zeq::kDep.width * 4 + 1); },
         "error: " + at(zeq::kNdeps) + "33 dependencies, more than 32 [too-many-deps]", 1},
        {"dependencies exactly fit after the variable sizes", "sample.ZEQ",
         [&](Bytes& f) { Set(f, zeq::kNdeps, (imgLen - varsEnd) / zeq::kDep.width); }, "do not fit", 1, true},
        {"one dependency more than fits", "sample.ZEQ",
         [&](Bytes& f) { Set(f, zeq::kNdeps, (imgLen - varsEnd) / zeq::kDep.width + 1); },
         "error: " + at(zeq::kNdeps) + std::to_string((imgLen - varsEnd) / zeq::kDep.width + 1) +
             " dependencies do not fit in the image",
         1},
        {"bytes after the table that are not whole entries", "sample.ZEQ",
         [](Bytes& f) {
             f.insert(f.end(), 3, 0xEE);
             Seal(f);
         },
         "error: image " + Hex(pt + (depsAt + 3 - pt) / zeq::kEntry.width * zeq::kEntry.width) +
             ": 3 bytes after the procedure table's last whole entry, in front of the dependency table at " + Hex(depsAt + 3),
         1},
        {"... and the dependencies are not read from shifted bytes", "sample.ZEQ",
         [](Bytes& f) {
             f.insert(f.end(), 3, 0xEE);
             Seal(f);
         },
         "\"Console\"", 1, true},
        // Bytes that read as no name: a dependency name there would say ndeps is too small.
        {"a whole entry appended after the dependency table", "sample.ZEQ",
         [](Bytes& f) {
             f.insert(f.end(), zeq::kEntry.width, 0xEE);
             Seal(f);
         },
         "error: image " + Hex(depsAt) + ": the procedure table's entries from " + Hex(depsAt) + " to its end (1 of 4) name no code", 1},
        {"... is not blamed on an entry", "sample.ZEQ",
         [](Bytes& f) {
             f.insert(f.end(), zeq::kEntry.width, 0xEE);
             Seal(f);
         },
         "[entry-outside-code]", 1, true},
        {"the table moved onto the dependency table", "sample.ZEQ", [&](Bytes& f) { Set(f, zeq::kProcTab, depsAt); },
         "error: " + at(zeq::kProcTab) + "the procedure table at procTabImg " + Hex(depsAt) +
             " holds no entry, since the dependency table starts there, and no procedure names the code (" + Hex(code) +
             " to " + Hex(depsAt) + ")",
         1},
        {"the table moved behind the dependency table", "sample.ZEQ", [&](Bytes& f) { Set(f, zeq::kProcTab, imgLen); },
         "error: " + at(zeq::kProcTab) + "the procedure table at procTabImg " + Hex(imgLen) +
             " lies past the start of the dependency table at " + Hex(depsAt),
         1},
        {"cut at the table, resealed", "sample.ZEQ",
         [&](Bytes& f) {
             f.resize(zeq::kFileHeader + pt);
             Seal(f);
         },
         "error: " + at(zeq::kNdeps) + std::to_string(ndeps) + " dependencies (" + Hex(pt - zeq::kDep.width * ndeps) + " to " + Hex(pt) +
             ") overlap the procedure table",
         1},
        {"cut at the table without dependencies, resealed", "sample.ZEQ",
         [&](Bytes& f) {
             f.resize(zeq::kFileHeader + pt);
             Set(f, zeq::kNdeps, 0);
         },
         "no procedure names the code (" + Hex(code) + " to " + Hex(pt) + "), which a translated image never holds [code-unnamed]", 1},
        {"one variable size more", "sample.ZEQ", [&](Bytes& f) { Set(f, zeq::kVcnt, vcnt + 1); },
         "error: " + at(zeq::kVcnt) + "vcnt " + std::to_string(vcnt + 1) + " places the code at " +
             Hex(zeq::CodeStart(static_cast<std::uint32_t>(vcnt + 1))) + ", but the lowest procedure starts at " + Hex(code),
         1},
        {"... is not blamed on the entries", "sample.ZEQ", [&](Bytes& f) { Set(f, zeq::kVcnt, vcnt + 1); }, "outside the code", 1, true},
        {"one variable size less", "sample.ZEQ", [&](Bytes& f) { Set(f, zeq::kVcnt, vcnt - 1); },
         "where " + std::to_string(vcnt) + " variable sizes would place it [vcnt-layout]", 1},
        {"a generator's 229 read in the translator's forms loses step", "example.ZEQ",
         [](Bytes& f) { Set(f, zeq::kProcTab, Get(f, zeq::kProcTab)); },  // unchanged: generators' forms
         "loses step", 0, true},
        {"rejected object file", "sample.ZEB", [](Bytes& f) { f.resize(100); },
         "error: file 0x4: neither a module image (it does not start with \"YAVU\") nor an object file: hoister rejects it: "
         "\"hoister: header/blob size mismatch\": cs 0x9a ends the blob at file offset 0xaa (16 + cs), past the file's end at 0x64: "
         "cs is at most 0x54 for a file of this length, or the file was cut [rejected]",
         1},
        {"object file with too many variables", "sample.ZEB",
         [](Bytes& f) { f[Zeb::File(static_cast<std::uint32_t>(LeAt(f, Zeb::kMs.offset, 2)) + Zeb::kVcnt.offset)] = 33; },
         "error: file 0xa1: ", 1},
        {"text", "sample.ZEB", [](Bytes& f) { f.assign(200, 'x'); }, "neither a module image", 1},
        {"bytes after the dependency table", "sample.ZEB", [](Bytes& f) { f.resize(f.size() + 5, 0xEE); },
         "warning: file 0xc2: 5 bytes after the dependency table are not read [after-dependencies]", 0},
        {"one byte after the dependency table", "sample.ZEB", [](Bytes& f) { f.push_back(0xEE); },
         "warning: file 0xc2: 1 byte after the dependency table is not read [after-dependencies]", 0},
        {"an object file longer than is read", "sample.ZEB", [](Bytes& f) { f.resize(Zeb::kMaxInput + 1, 0); },
         "warning: file 0x10000: bytes past 65536 are not read [past-input]", 0},
        {"a procedure that starts before code offset 0", "sample.ZEB",
         [](Bytes& f) {
             auto procs16 = static_cast<std::uint32_t>(LeAt(f, Zeb::File(static_cast<std::uint32_t>(LeAt(f, Zeb::kMs.offset, 2)) + Zeb::kProcs16.offset), 2));
             PutLe(f, Zeb::File(procs16), 2, 0x8000);
         },
         "starts at -0x", 0},
        {"... is outside the code", "sample.ZEB",
         [](Bytes& f) {
             auto procs16 = static_cast<std::uint32_t>(LeAt(f, Zeb::File(static_cast<std::uint32_t>(LeAt(f, Zeb::kMs.offset, 2)) + Zeb::kProcs16.offset), 2));
             PutLe(f, Zeb::File(procs16), 2, 0x8000);
         },
         ", outside the code: it is not translated and its image entry names image offset 0 [procedure-outside-code]", 0},
        {"a procedure that starts just before code offset 0", "sample.ZEB",
         [](Bytes& f) {
             auto procs16 = static_cast<std::uint32_t>(LeAt(f, Zeb::File(static_cast<std::uint32_t>(LeAt(f, Zeb::kMs.offset, 2)) + Zeb::kProcs16.offset), 2));
             PutLe(f, Zeb::File(procs16), 2, 0x10000 - (procs16 + 2));  // names code offset -1
         },
         ": procedure 0 starts at -0x1, outside the code", 0},
        {"an image longer than the largest file", "sample.ZEQ", [](Bytes& f) { f.resize(zeq::kMaxFile + 1, 0); },
         "warning: file 0x10000: longer than the largest module image file (65536 bytes) [image-too-long]", 1},
        {"variable sizes past the end of the image", "readtest.ZEQ", [](Bytes& f) { Set(f, zeq::kVcnt, zeq::kMaxVars); },
         "error: " + at(zeq::kVcnt) + "32 variable sizes end at 0x230, past the end of the image at 0x185 [vars-past-end]", 1},
        {"a procedure that starts just before the code", "sample.ZEQ", [&](Bytes& f) { SetEntry(f, pt, code - 1 - pt); },
         "procedure 0 names " + Hex(code - 1) + ", outside the code", 1},
        {"an entry of image offset 0", "sample.ZEQ", [&](Bytes& f) { SetEntry(f, pt, 0 - pt); },
         "warning: image " + Hex(pt) + ": procedure 0 names image offset 0: it has no code [entry-zero]", 0},
        {"a generator's image whose entries name no code", "example.ZEQ",
         [](Bytes& f) {
             const std::uint64_t t = Get(f, zeq::kProcTab);
             SetEntry(f, t, 0 - t);
             SetEntry(f, t + zeq::kEntry.width, 0 - (t + zeq::kEntry.width));
         },
         "warning: image 0x138: no procedure names the code [generator-code-unnamed]", 0},
        {"a table in front that runs one entry into the code", "readtest.ZEQ",
         [](Bytes& f) {
             SetEntry(f, zeq::kVarSizes, 0);  // names the table itself
             SetEntry(f, zeq::kVarSizes + zeq::kEntry.width, zeq::kEntry.width);  // the code's first 8 bytes name 0x140
         },
         "error: " + at(zeq::kProcTab) + "the procedure table at procTabImg 0x130 runs to 0x140, into the code at 0x138 [table-overlap]", 1},
        {"a procedure that loses step in both readings is listed in its image's forms", "example.ZEQ",
         LoseStepAtProcedure1,
         "procedure at 0x4a1:\n", 0},
        {"... and its finding", "example.ZEQ",
         LoseStepAtProcedure1,
         "warning: image 0x4a1: no instruction decodes here: the listing of the procedure at 0x4a1 loses step [lost-step]", 0},
    };
    for (const auto& c : cases) {
        Bytes f = ReadAll(*dir / c.file);
        c.apply(f);
        WriteAll(*dir / "damaged", f);
        Outcome o = Dump({"damaged"});
        EXPECT_EQ(o.status, c.status) << c.what << "\n" << o.out;
        EXPECT_EQ(o.out.find(c.finding) == std::string::npos, c.absent) << c.what << "\n" << c.finding << "\n" << o.out;
    }
}

// The checksum is checked up to the largest image file and not beyond.
TEST(Dump, ChecksumOfTheLargestImageFile)
{
    // One procedure of 16-bit immediates, each 9 bytes in the image, and one-byte
    // instructions to fill the file up to exactly its largest size.
    const std::uint32_t room = zeq::kMaxImage - zeq::CodeStart(0) - zeq::kEntry.width;
    Zeb::Code c;
    for (std::uint32_t n = 0; n < room / instr::kWideLen; ++n)
        c.Imm16(static_cast<std::uint16_t>(n));
    for (std::uint32_t n = 0; n < room % instr::kWideLen; ++n)
        c.Op(80);
    Translation t = Translate(OneProc(c.bytes).Build());
    ASSERT_EQ(t.error, yavu::Error::kNone);
    ASSERT_EQ(t.file.size(), zeq::kMaxFile);
    EXPECT_EQ(Describe("f", t.file, {}).errors, 0);
    EXPECT_EQ(Describe("f", t.file, {}).warnings, 0);
    t.file[zeq::kFileHeader + zeq::kChecksum.offset] ^= 1;
    EXPECT_NE(Lines(Describe("f", t.file, {})).find("[checksum-mismatch]"), std::string::npos);
    t.file.push_back(0);  // longer than an image file: no checksum to check
    EXPECT_EQ(Lines(Describe("f", t.file, {})).find("[checksum-mismatch]"), std::string::npos);
}

// A file name in the JSON is UTF-8: each sequence at the ends of what is valid passes as it
// is, one past them each byte that starts no valid sequence becomes U+FFFD.
TEST_F(DumpTest, JsonNamesAtTheEndsOfUtf8)
{
    const std::string bad = "\xEF\xBF\xBD";  // U+FFFD
    struct Name {
        std::string bytes, json;
    };
    const Name names[] = {
        {"\xC2\x80", "\xC2\x80"},          {"\xDF\xBF", "\xDF\xBF"},         {"\xC1\xBF", bad + bad},
        {"\xC3\xC0", bad + bad},           {"\xC3\x41", bad + "A"},          {"\xC3", bad},
        {"\xE0\xA0\x80", "\xE0\xA0\x80"}, {"\xE0\x9F\xBF", bad + bad + bad}, {"\xED\x9F\xBF", "\xED\x9F\xBF"},
        {"\xED\xA0\x80", bad + bad + bad}, {"\xEF\xBF\xBF", "\xEF\xBF\xBF"},
        {"\xF0\x90\x80\x80", "\xF0\x90\x80\x80"}, {"\xF0\x8F\xBF\xBF", bad + bad + bad + bad},
        {"\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"}, {"\xF4\x90\x80\x80", bad + bad + bad + bad}, {"\xF5\x80\x80\x80", bad + bad + bad + bad},
    };
    const Bytes image = ReadAll(dir->path() + "/example.ZEQ");
    for (const Name& n : names) {
        const std::string name = "n" + n.bytes + ".ZEQ";
        WriteAll(dir->path() + "/" + name, image);
        Outcome o = Dump({"--json", name});
        std::filesystem::remove(dir->path() + "/" + name);
        EXPECT_EQ(o.status, 0);
        EXPECT_EQ(Json::parse(o.out)["file"], "n" + n.json + ".ZEQ") << Hex(static_cast<std::uint8_t>(n.bytes[0]));
    }
}

// An image file is read from the end of its module header up to the largest file: at each
// end and one past it.
TEST(Dump, ImageSizesAtTheirEnds)
{
    struct Size {
        std::size_t bytes;
        const char* finding;  // the finding it has, or nullptr: neither end's
    };
    const std::size_t header = zeq::kFileHeader + zeq::kVarSizes;
    const Size sizes[] = {{header - 1, "[image-too-short]"}, {header, nullptr}, {zeq::kMaxFile, nullptr}, {zeq::kMaxFile + 1, "[image-too-long]"}};
    for (const Size& s : sizes) {
        Bytes b(s.bytes, 0);
        std::copy(zeq::kMagic, zeq::kMagic + std::size(zeq::kMagic), b.begin());
        const std::string lines = Lines(Describe("f", b, {}));
        for (const char* f : {"[image-too-short]", "[image-too-long]"})
            EXPECT_EQ(lines.find(f) != std::string::npos, s.finding && f == std::string(s.finding)) << s.bytes << "\n" << lines;
    }
}

// The procedure table against the code and the dependency table, at the ends of what the
// checks accept: an entry that names the code's end (an empty last procedure) names code;
// entries read as dependency names blame ndeps while ndeps and they count at most the
// most dependencies, and are blamed themselves one past that.
TEST_F(DumpTest, ProcedureTableAtTheEndsOfTheCode)
{
    const std::string image = ".zeq\nmagic \"YAVU\"\nchecksum auto\nprocTabImg t\n.org " + Hex(zeq::kMinCode) + "\np: 1\n.align " +
                              std::to_string(zeq::kAlign) + "\nt: proc p\n";
    auto deps = [&](std::uint32_t n, std::uint32_t written) {
        std::string s = image;
        s.insert(s.find("procTabImg"), "ndeps " + std::to_string(n) + "\n");
        for (std::uint32_t k = 0; k < written; ++k)
            s += "dep \"D" + std::to_string(k) + "\"\n";
        return s;
    };
    // The first entry behind the table's own lies after the one at procTabImg.
    const std::string second = Hex(zeq::Align8(zeq::kMinCode + 1) + zeq::kEntry.width);
    struct Case {
        std::string text;
        std::string findings;  // the findings lines, as zeqdump writes them
    };
    const Case cases[] = {
        {image + "proc t\n", "findings: 0 errors, 0 warnings\n"},
        {deps(zeq::kMaxDeps - 1, zeq::kMaxDeps), "findings: 1 errors, 0 warnings\n  error: image " + Hex(zeq::kNdeps.offset) + ": "},
        {deps(zeq::kMaxDeps, zeq::kMaxDeps + 1), "findings: 1 errors, 0 warnings\n  error: image " + second + ": "},
    };
    for (const Case& c : cases) {
        yavu::Assembly a = yavu::Assemble(c.text);
        ASSERT_TRUE(a) << c.text;
        WriteAll(dir->path() + "/edge.ZEQ", a.bytes);
        Outcome o = Dump({"edge.ZEQ"});
        const std::size_t at = o.out.find("findings:");
        ASSERT_NE(at, std::string::npos) << o.out;
        EXPECT_EQ(o.out.substr(at, c.findings.size()), c.findings) << c.text << o.out;
        EXPECT_EQ(o.out.find("[table-tail]") != std::string::npos, c.findings.find("  error:") != std::string::npos) << o.out;
    }
}

// An object file whose image would not fit is still an object file, and is listed.
TEST(Dump, ObjectFileTooLargeToTranslate)
{
    Zeb::Code c;
    for (std::uint32_t n = 0; n <= zeq::kLayoutLimit / instr::kWideLen; ++n)
        c.Imm16(static_cast<std::uint16_t>(n));
    Bytes object = OneProc(c.bytes).Build();
    ASSERT_EQ(Translate(object).error, yavu::Error::kTooLarge);
    dump::Model m = Describe("f", object, {});
    EXPECT_EQ(m.kind, dump::Kind::kObject);
    EXPECT_EQ(m.errors, 1);
    EXPECT_EQ(m.warnings, 0);
    EXPECT_NE(Lines(m).find("code " + Hex(c.bytes.size()) + ": hoister rejects it: \"hoister: output too large\""), std::string::npos)
        << Lines(m);
    EXPECT_EQ(m.rows.size(), c.bytes.size() / 3);
}

// A jump table's default just inside the input space is a code offset; one past it stands
// for the end of the code, and the listing says so.
TEST(Dump, JumpTableDefaultAtTheEndOfTheInputSpace)
{
    const std::string note = "(its default lies past 65535: the end of the code)";
    // The two sides of the boundary: the last input offset, 65535, and the one after it.
    for (std::uint32_t dflt : {instr::Tab16::kLastInput, instr::Tab16::kLastInput + 1}) {
        Zeb::Code c;
        std::uint32_t at = c.JumpTab(0, 0, {0});
        // The object stores the default as a distance from DefaultFrom16(at), so the target 65536
        // can be written although it is itself too large for 16 bits.
        c.Word(at + instr::Tab16::kRet, dflt - static_cast<std::uint32_t>(instr::DefaultFrom16(at)));
        c.Op(80);
        Bytes object = OneProc(c.bytes).Build();
        std::string text = Listing(object);
        // The note must appear for the target past the input space and be missing for the one
        // inside it; the next check demands the reverse of the ordinary wording.
        EXPECT_EQ(text.find(note) != std::string::npos, dflt > instr::Tab16::kLastInput) << dflt << "\n" << text;
        EXPECT_EQ(text.find("names code offset 0xffff,") != std::string::npos, dflt == instr::Tab16::kLastInput) << text;
    }
}

// Object files at the boundaries of the translator's rules, and their images.
TEST_F(DumpTest, BoundariesOfTheTranslatorsRules)
{
    struct Case {
        const char* what;
        Zeb::Module module;
        // Text to look for in the object's findings; the image of the same case is judged by
        // imageFinding. A null pointer demands that there be no finding whatever.
        const char* objectFinding;  // nullptr: none
        const char* imageFinding;
    };
    Zeb::Code table;
    // The table is the code's first instruction, so its default is counted from kRetFrom alone and
    // the value below can be computed without the position.
    std::uint32_t at = table.JumpTab(0, 0, {0});
    table.Word(at + instr::Tab16::kRet, 65535 - instr::Tab16::kRetFrom);  // the default at exactly 65535
    table.Op(80);
    // Three bytes of code and a second procedure at offset 3, exactly the end. That is still
    // permitted, so neither the object nor its image may get a finding.
    Zeb::Module atCodeEnd = OneProc({212, 250, 80});
    atCodeEnd.procs = {0, 3};
    const Case cases[] = {
        {"jump-table default at 65535", OneProc(table.bytes), "names code offset 0xffff, which starts no laid-out instruction",
         "a displacement names 0x0, which starts no instruction"},
        {"a procedure at codeEnd", atCodeEnd, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        Bytes object = c.module.Build();
        Translation t = Translate(object);
        ASSERT_EQ(t.error, yavu::Error::kNone) << c.what;
        dump::Model o = Describe("o", object, {});
        dump::Model i = Describe("i", t.file, {});
        // Both cases must translate without an error on either side; the findings they expect are
        // warnings.
        EXPECT_EQ(o.errors + i.errors, 0) << c.what;
        std::string of = Lines(o), imf = Lines(i);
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
    RunOptions toFull;
    toFull.stdoutFile = "/dev/full";
    const struct {
        std::vector<std::string> args;
        RunOptions options;
        int status;
        const char* out;     // standard output holds it
        const char* notOut;  // and not this
        const char* err = "";  // standard error is this; for status 2 holds it
    } cases[] = {
        {{"--help"}, {}, 0, "Usage: zeqdump [OPTIONS] FILE...", "=="},
        {{"--version"}, {}, 0, "zeqdump (yavu tools) " YAVU_VERSION "\n", "=="},
        {{"-h"}, {}, 0, "Usage: zeqdump [OPTIONS] FILE...", "=="},
        {{"-V"}, {}, 0, "zeqdump (yavu tools) " YAVU_VERSION "\n", "=="},
        {{"--json", "--asm", "sample.ZEQ"}, {}, 2, "", "==", "zeqdump: --json excludes --asm\nusage: zeqdump"},
        {{"--asm", "--findings", "sample.ZEQ"}, {}, 2, "", "==", "excludes"},
        {{"--asm", "--headers", "sample.ZEQ"}, {}, 2, "", "==", "excludes"},
        {{"sample.ZEQ"}, toFull, 1, "", "==", "zeqdump: cannot write standard output: No space left on device\n"},
        {{"--asm", "sample.ZEQ"}, toFull, 1, "", "==", "zeqdump: cannot write standard output: No space left on device\n"},
        {{"--help"}, toFull, 1, "", "==", "zeqdump: cannot write standard output: No space left on device\n"},
        {{"--", "-h"}, {}, 1, "", "==", "zeqdump: cannot read -h: No such file or directory\n"},
        {{"--bogus", "sample.ZEQ"}, {}, 2, "", "==", "zeqdump: unknown option --bogus\nusage: zeqdump"},
        {{"--bogus"}, {}, 2, "", "==", "zeqdump: unknown option --bogus\nusage: zeqdump"},
        {{"--json", "-x", "--bogus", "--asm"}, {}, 2, "", "==", "zeqdump: unknown option -x\nusage: zeqdump"},
        {{}, {}, 2, "", "==", "zeqdump: missing FILE (- reads standard input)\nusage: zeqdump"},
        {{"--json=false", "sample.ZEQ"}, {}, 2, "", "==", "zeqdump: option --json takes no value\nusage: zeqdump"},
        {{"--headers=", "sample.ZEQ"}, {}, 2, "", "==", "zeqdump: option --headers takes no value\nusage: zeqdump"},
        {{"--", "--json=1"}, {}, 1, "", "==", "zeqdump: cannot read --json=1: No such file or directory\n"},
        {{"--headers", "--"}, {}, 2, "", "==", "zeqdump: missing FILE (- reads standard input)\nusage: zeqdump"},
        {{"--headers", "sample.ZEQ"}, {}, 0, "procTabImg  0x1c8", "procedure at 0x148:"},
        {{"--code", "sample.ZEQ"}, {}, 0, "procedure at 0x148:", "moduleName"},
        {{"--headers", "--code", "sample.ZEQ"}, {}, 0, "procedure at 0x148:", "findings: 1 errors"},
        {{"--visualize-jumps", "--code", "sample.ZEQ"}, {}, 0, "+->     0x18f  8d 0a", "moduleName"},
        {{"--dot", "sample.ZEQ"}, {}, 0, "digraph \"sample.ZEQ\" {", "=="},
        {{"--dot", "--json", "sample.ZEQ"}, {}, 2, "", "==", "excludes"},
        {{"--findings", "sample.ZEQ"}, {}, 0, "sample.ZEQ: warning: image 0x1b3: an instruction cut", "=="},
        {{"--findings", "sample.ZEQ"}, {}, 0, " copied unwidened [instruction-cut]\n", "=="},
        {{"--fatal-warnings", "sample.ZEQ"}, {}, 1, "findings: 0 errors, 1 warnings", "error:"},
        {{"--fatal-warnings", "--findings", "readtest.ZEQ", "sample.ZEB"}, {}, 1, "sample.ZEB: warning:", "readtest.ZEQ:"},
        {{"--fatal-warnings", "readtest.ZEQ"}, {}, 0, "findings: 0 errors, 0 warnings", "error:"},
        {{"--file-offsets", "sample.ZEQ"}, {}, 0, "warning: file 0x1f3:", "image 0x1b3"},
        {{"--file-offsets", "sample.ZEQ"}, {}, 0, "the procedure at 0x188, copied", "at 0x148, copied"},
        {{"--file-offsets", "--code", "sample.ZEB"}, {}, 0, "      0x10  d4 fa", "code 0x"},
        {{"-"}, fromStdin, 0, "== -\nmodule image, 560 bytes", "error:"},
        {{"--", "-odd"}, {}, 0, "== -odd\nmodule image, 453 bytes", "error:"},
        {{"missing.ZEQ", "readtest.ZEQ"}, {}, 1, "== readtest.ZEQ\n", "missing", "zeqdump: cannot read missing.ZEQ: No such file or directory\n"},
        {{"."}, {}, 1, "", "==", "zeqdump: cannot read .: Is a directory\n"},
        {{"mib"}, {}, 1, "== mib\nneither a module image", "larger"},
        {{"mib+1"}, {}, 1, "", "==", "zeqdump: mib+1: larger than 1 MiB; not read\n"},
    };
    for (const auto& c : cases) {
        Outcome o = Dump(c.args, c.options);
        std::string what = c.args.empty() ? "(none)" : c.args[0];
        EXPECT_EQ(o.status, c.status) << what << "\n" << o.out << o.err;
        EXPECT_NE(o.out.find(c.out), std::string::npos) << what << "\n" << o.out;
        EXPECT_EQ(o.out.find(c.notOut), std::string::npos) << what << "\n" << o.out;
        if (c.status == 2)
            EXPECT_NE(o.err.find(c.err), std::string::npos) << what;
        else
            EXPECT_EQ(o.err, c.err) << what;
    }
}

// A file the user may not read is reported as the system says, on standard error and, with
// --json, as a document of its own; the files after it are still described.
TEST_F(DumpTest, UnreadableForTheUser)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to run as user 65534";
    TempDir place;
    std::string zeqdump = ReachableCopy(place, ZEQDUMP_BIN);
    WriteAll(place / "secret.ZEQ", ReadAll(*dir / "readtest.ZEQ"));
    ASSERT_EQ(::chmod((place / "secret.ZEQ").c_str(), 0600), 0);
    RunOptions nobody;
    nobody.asNobody = true;
    Outcome o = RunProgram({zeqdump, "--json", "secret.ZEQ", "/dev/null"}, place.path(), nobody);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "zeqdump: cannot read secret.ZEQ: Permission denied\n");
    std::istringstream lines(o.out);
    std::string line;
    std::vector<std::string> kinds;
    while (std::getline(lines, line))
        kinds.push_back(Json::parse(line)["kind"]);
    EXPECT_EQ(kinds, (std::vector<std::string>{"unreadable", "unknown"}));
}

// A name with control bytes is shown escaped in every report line, so that no name can
// forge a line of its own; the bytes after the first line end stand as they are.
TEST_F(DumpTest, NamesAreEscapedInReportLines)
{
    const std::string name = "a\nb\x1b.ZEQ";
    WriteAll(*dir / name, ReadAll(*dir / "readtest.ZEQ"));
    Outcome text = Dump({"--headers", name, "missing\nfile"});
    EXPECT_EQ(text.out.rfind("== a\\nb\\x1b.ZEQ\n", 0), 0u) << text.out;
    EXPECT_EQ(text.err, "zeqdump: cannot read missing\\nfile: No such file or directory\n");
    Bytes bad = ReadAll(*dir / "readtest.ZEQ");
    bad[zeq::kFileHeader + zeq::kChecksum.offset] ^= 1;
    WriteAll(*dir / name, bad);
    Outcome findings = Dump({"--findings", name});
    EXPECT_EQ(findings.status, 1);
    EXPECT_EQ(findings.out.rfind("a\\nb\\x1b.ZEQ: error: ", 0), 0u) << findings.out;
    EXPECT_EQ(std::count(findings.out.begin(), findings.out.end(), '\n'), 1);
}

// Every line of --json output is one JSON document with the format version, also for
// files that cannot be read and names that are not text; values that may exceed 2^53 are
// strings, kept exactly.
TEST_F(DumpTest, EveryJsonLineIsADocument)
{
    Bytes big = ReadAll(*dir / "sample.ZEQ");
    const std::uint64_t far = (std::uint64_t{1} << 60) + 1;
    Set(big, zeq::kProcTab, far);
    WriteAll(*dir / "big.ZEQ", big);
    Bytes wide = ReadAll(*dir / "sample.ZEQ");
    format::Put(wide.data() + zeq::kFileHeader + zeq::kVarSizes, zeq::kVarSize, ~std::uint64_t{0});
    Seal(wide);
    WriteAll(*dir / "wide.ZEQ", wide);
    Bytes damaged = ReadAll(*dir / "sample.ZEQ");
    damaged.resize(damaged.size() - 3);
    WriteAll(*dir / "cut.ZEQ", damaged);
    WriteAll(*dir / "mib+1", Bytes((1 << 20) + 1, 0));
    const std::string odd = std::string("a\x01\"\\\xff") + "\xc3\xa9.ZEQ";
    WriteAll(*dir / odd, ReadAll(*dir / "readtest.ZEQ"));
    const std::vector<std::string> files = {"sample.ZEQ", "sample.ZEB", "example.ZEQ", "big.ZEQ", "cut.ZEQ",
                                            "missing",    ".",          "mib+1",       odd,  "wide.ZEQ"};
    std::vector<std::string> args = {"--json"};
    args.insert(args.end(), files.begin(), files.end());
    Outcome o = Dump(args);
    EXPECT_EQ(o.status, 1);
    std::istringstream lines(o.out);
    std::string line;
    std::vector<Json> docs;
    while (std::getline(lines, line)) {
        Json d;
        ASSERT_NO_THROW(d = Json::parse(line)) << line;
        EXPECT_EQ(d["format"], dump::kJsonFormat);
        EXPECT_EQ(d["version"], YAVU_VERSION);
        docs.push_back(std::move(d));
    }
    ASSERT_EQ(docs.size(), files.size());
    EXPECT_EQ(docs[3]["moduleHeader"]["procTabImg"], std::to_string(far));
    // An unsigned field the same in both views.
    EXPECT_EQ(docs[9]["variableSizes"][0]["size"], "18446744073709551615");
    EXPECT_NE(Dump({"--headers", "wide.ZEQ"}).out.find("  at 0x130  18446744073709551615\n"), std::string::npos);
    EXPECT_EQ(docs[5]["kind"], "unreadable");
    EXPECT_EQ(docs[5]["reason"], "No such file or directory");
    EXPECT_EQ(docs[6]["reason"], "Is a directory");
    EXPECT_EQ(docs[7]["reason"], "larger than 1 MiB; not read");
    EXPECT_EQ(docs[8]["file"], "a\x01\"\\\xef\xbf\xbd\xc3\xa9.ZEQ");  // the byte that is no UTF-8 as U+FFFD
    EXPECT_NE(o.err.find("zeqdump: cannot read missing: No such file or directory\n"), std::string::npos);
    // The sample's one warning in both forms: an instruction cut at the end of a run.
    for (std::size_t k : {0u, 1u, 2u}) {
        EXPECT_EQ(docs[k]["errors"], 0) << files[k];
        EXPECT_EQ(docs[k]["warnings"], k < 2 ? 1 : 0) << files[k];
    }
    for (std::size_t k : {0u, 1u})
        EXPECT_EQ(docs[k]["findings"][0]["code"], "instruction-cut") << files[k];
    EXPECT_GT(docs[4]["errors"], 0);
}

// A stored name is written in JSON as the listing writes it: ASCII alone, each byte apart
// up to the first zero byte, so that names that differ there give different values.
TEST_F(DumpTest, StoredNamesInJsonKeepTheirBytesApart)
{
    const struct {
        std::string bytes, json;
    } cases[] = {
        {"caf\xc3\xa9", "caf\\xc3\\xa9"},      // UTF-8 too, byte by byte
        {"caf\xc3\xa8", "caf\\xc3\\xa8"},
        {"a\xff\xfe", "a\\xff\\xfe"},          // no UTF-8
        {"a\xfe\xff", "a\\xfe\\xff"},
        {"\"\\ \x1f\x7f~", "\\x22\\x5c \\x1f\\x7f~"},
        {std::string("ab\0cd", 5), "ab"},      // up to the first zero byte
        {"12345678", "12345678"},              // the whole field, no zero byte
        {"", ""},
    };
    const Bytes image = ReadAll(*dir / "readtest.ZEQ");
    for (const auto& c : cases) {
        Bytes f = image;
        for (std::uint32_t k = 0; k < zeq::kModuleName.width; ++k)
            f[zeq::kFileHeader + zeq::kModuleName.offset + k] = k < c.bytes.size() ? static_cast<std::uint8_t>(c.bytes[k]) : 0;
        const dump::Model m = Describe("f", f);
        dump::Out json, text;
        dump::Json(json, m);
        dump::Text(text, m, {true, false, false});
        EXPECT_EQ(Json::parse(json.text())["moduleHeader"]["moduleName"], c.json) << c.json;
        EXPECT_NE(std::string(text.text()).find("moduleName  \"" + c.json + "\"\n"), std::string::npos) << text.text();
    }
}

// The graph of each file renders with Graphviz, and its edges are the decoded targets: each
// jump, default and cell that names a row of its own procedure or run is one edge from the
// block that holds it, each call one from its block to the procedure it names, and there
// are no others but the fall-through.
TEST_F(DumpTest, DotGraphsRenderAndTheirEdgesAreTheTargets)
{
    std::size_t total = 0;
    for (std::string name : {"sample.ZEQ", "sample.ZEB", "example.ZEQ", "readtest.ZEQ"}) {
        Outcome o = Dump({"--dot", name});
        ASSERT_EQ(o.status, 0) << name << o.err;
        WriteAll(*dir / "graph.dot", Bytes(o.out.begin(), o.out.end()));
        Outcome svg = RunProgram({DOT_BIN, "-Tsvg", "graph.dot"}, dir->path());
        EXPECT_EQ(svg.status, 0) << name << svg.err;
        EXPECT_NE(svg.out.find("<svg"), std::string::npos) << name;
        std::set<std::uint64_t> nodes;
        std::multiset<std::string> edges, expected;
        std::istringstream lines(o.out);
        std::string line;
        while (std::getline(lines, line)) {
            // "    bA [label=..." is a block at offset A, "  bA -> bB [label="L" ..." an edge.
            const std::size_t label = line.find(" [label=\""), arrow = line.find(" -> b");
            if (line.rfind("    b", 0) == 0 && label != std::string::npos) {
                nodes.insert(std::stoull(line.substr(5, label - 5)));
            } else if (line.rfind("  b", 0) == 0 && arrow != std::string::npos && label != std::string::npos) {
                const std::string what = line.substr(label + 9, line.find('"', label + 9) - label - 9);
                if (what != "next")
                    edges.insert(line.substr(3, arrow - 3) + " " + line.substr(arrow + 5, label - arrow - 5) + " " + what);
            }
        }
        const Bytes bytes = ReadAll(*dir / name);
        const dump::Model m = Describe(name, bytes);
        auto head = [&](std::uint64_t at) { return *std::prev(nodes.upper_bound(at)); };
        for (std::size_t b = 0; b < m.blocks.size(); ++b) {
            const std::size_t end = b + 1 < m.blocks.size() ? m.blocks[b + 1].row : m.rows.size();
            std::set<std::uint64_t> starts;
            for (std::size_t i = m.blocks[b].row; i < end; ++i)
                if (m.rows[i].note != dump::Note::kLost)
                    starts.insert(m.rows[i].at);
            std::set<std::string> calls;
            for (std::size_t i = m.blocks[b].row; i < end; ++i) {
                const dump::Row& r = m.rows[i];
                for (std::uint32_t k = 0; k < m.Targets(i); ++k) {
                    if (!starts.count(m.Target(r, k)))
                        continue;
                    std::string what = r.form != instr::Form::kTable ? "jump" : k == 0 ? "default" : "cell " + std::to_string(k - 1);
                    expected.insert(std::to_string(head(r.at)) + " " + std::to_string(m.Target(r, k)) + " " + what);
                }
                const std::uint64_t n = m.bytes[r.at + m.CodeBase() + 1];
                if (r.op == instr::kCall && r.note == dump::Note::kNone && n < m.entries.size()) {
                    calls.insert(std::to_string(head(r.at)) + " " + std::to_string(m.entries.at(n).target) + " call " + std::to_string(n));
                }
            }
            expected.insert(calls.begin(), calls.end());
        }
        EXPECT_EQ(edges, expected) << name;
        total += edges.size();

        // Each cluster is named by the procedure-table entries that name its start, as calls
        // name them; a run of padding zeros is one line; the legend says what each edge's
        // label means.
        std::vector<std::string> clusters, named;
        lines = std::istringstream(o.out);
        while (std::getline(lines, line))
            if (line.rfind("    label=\"", 0) == 0)
                clusters.push_back(line.substr(11, line.size() - 13));
        for (const dump::Block& k : m.blocks) {
            std::string n;
            for (std::size_t j = 0; j < m.entries.size(); ++j)
                if (static_cast<std::uint64_t>(m.entries[j].target) == k.from)
                    n += (n.empty() ? "" : ", ") + std::to_string(j);
            named.push_back((n.find(',') == std::string::npos ? "procedure " : "procedures ") + n + " at " + Hex(k.from));
        }
        EXPECT_EQ(clusters, named) << name;
        std::size_t padding = 0, shown = 0;
        for (const dump::Row& r : m.rows)
            padding += r.note == dump::Note::kPadding;
        for (std::size_t at = o.out.find("padding"); at != std::string::npos; at = o.out.find("padding", at + 1))
            ++shown;
        EXPECT_EQ(shown, padding > 1 ? 1 : padding) << name;
        EXPECT_TRUE(padding < 2 || o.out.find(std::to_string(padding) + " bytes of 0, or padding") != std::string::npos) << name;
        for (const char* what : {">jump: ", ">default, cell N: ", ">next: ", ">call N: ", ">needs: "})
            EXPECT_NE(o.out.find(what), std::string::npos) << name << " " << what;
    }
    EXPECT_GT(total, 10u);
}

// --visualize-jumps puts an arrow's head on exactly the rows that a jump of their own
// procedure names, and leaves the listing as it is beside the arrows.
TEST_F(DumpTest, JumpArrowsPointAtTheTargets)
{
    for (std::string name : {"sample.ZEQ", "example.ZEQ", "sample.ZEB"}) {
        // The two runs differ in the one option, so any difference between their lines comes from
        // the arrows.
        const std::string plain = Dump({"--code", name}).out, drawn = Dump({"--code", "--visualize-jumps", name}).out;
        const Bytes bytes = ReadAll(*dir / name);
        const dump::Model m = Describe(name, bytes);
        std::set<std::uint64_t> expected, tips;
        for (std::size_t b = 0; b < m.blocks.size(); ++b) {
            const std::size_t end = b + 1 < m.blocks.size() ? m.blocks[b + 1].row : m.rows.size();
            // Collected anew for each block, since a jump into another procedure gets no arrow.
            std::set<std::uint64_t> starts;
            for (std::size_t i = m.blocks[b].row; i < end; ++i)
                starts.insert(m.rows[i].at);
            for (std::size_t i = m.blocks[b].row; i < end; ++i)
                for (std::uint32_t k = 0; k < m.Targets(i); ++k)
                    if (starts.count(m.Target(m.rows[i], k)))
                        expected.insert(m.Target(m.rows[i], k));
        }
        std::istringstream a(plain), d(drawn);
        std::string pl, dl;
        std::size_t width = std::string::npos;
        // The outputs are read in step, line against line, so the arrows may widen lines but not
        // add any.
        while (std::getline(a, pl) && std::getline(d, dl)) {
            if (pl == dl)
                continue;
            // The first line that differs fixes the width of the arrows' column. Later lines must
            // have their plain text at that same position, which the assertion below checks.
            if (width == std::string::npos)
                width = dl.size() - pl.size();
            ASSERT_EQ(dl.substr(width), pl) << name;
            const std::size_t at = pl.find_first_not_of(' ');
            // A head directly in front of the plain text marks the row as a target. The row must
            // start with an offset, since that is the value collected.
            if (dl[width - 1] == '>' && pl.compare(at, 2, "0x") == 0)
                tips.insert(std::stoull(pl.substr(at + 2), nullptr, 16));
        }
        EXPECT_EQ(tips, expected) << name << "\n" << drawn;
        // Guards against a file without inner jumps, for which the comparison would hold with
        // nothing drawn.
        EXPECT_FALSE(expected.empty()) << name;
    }
}

// Arrows of one length take their lanes top down, however many there are (a standard
// library may order ties as it likes beyond a few): a chain of 24 jumps, each to the next
// instruction, alternates between the two lanes nearest the listing, where another order
// would need a third.
TEST(Dump, ArrowsOfOneLengthTakeLanesTopDown)
{
    Zeb::Code c;
    std::vector<std::uint32_t> jumps;
    for (int n = 0; n < 24; ++n)
        jumps.push_back(c.Jump(instr::kJump));
    c.Op(80);
    for (std::size_t k = 0; k < jumps.size(); ++k)
        c.SetJump(jumps[k], k + 1 < jumps.size() ? jumps[k + 1] : c.Here() - 1);
    const Bytes object = OneProc(c.bytes).Build();
    const dump::Model m = Describe("f", object);
    dump::Out plain, drawn;
    dump::Text(plain, m, {false, true, false});
    dump::Text(drawn, m, {false, true, true});
    std::istringstream p{std::string(plain.text())}, d{std::string(drawn.text())};
    std::vector<std::string> columns, expected{"  +--"};
    expected.insert(expected.end(), 23, "+-+->");
    expected.push_back("+--->");
    for (std::string pl, dl; std::getline(p, pl) && std::getline(d, dl);)
        if (pl != dl)
            columns.push_back(dl.substr(0, dl.size() - pl.size()));
    EXPECT_EQ(columns, expected) << drawn.text();
}

// The manual lists every finding code with its severity, and no other, and says of every
// warning whether a VM refuses it.
TEST(Dump, ManualListsEveryFindingCode)
{
    std::ifstream man(ZEQDUMP_MAN);
    std::string line, last;
    std::map<std::string, std::string> listed;
    std::set<std::string> judged;
    std::string section;
    while (std::getline(man, line)) {
        if (line.rfind(".SH", 0) == 0 || line.rfind(".SS", 0) == 0)
            section = line;
        if (section == ".SS Finding codes" && last.rfind(".B ", 0) == 0 && line.front() == '(')
            listed[last.substr(3)] = line.substr(1, line.find(')') - 1);
        if (section == ".SS Which findings a VM refuses" && line.rfind(".B", 0) == 0) {
            std::istringstream words(line);
            std::string macro, word;
            words >> macro >> word;
            judged.insert(word);
        }
        last = line;
    }
    std::map<std::string, std::string> codes;
    for (const dump::CodeInfo& c : dump::Codes()) {
        codes[std::string(c.name)] = dump::SeverityName(c.severity);
        EXPECT_TRUE(c.severity == dump::Severity::kError || judged.count(std::string(c.name))) << c.name;
    }
    EXPECT_EQ(listed, codes);
}

TEST_F(DumpTest, FindingsOfTwentyFilesOneLineEach)
{
    std::vector<std::string> names;
    for (int i = 0; i < 20; ++i) {
        Bytes f = ReadAll(*dir / "sample.ZEQ");
        // Numbers 0, 4, 8, 12 and 16 are damaged, so five files give two lines and fifteen give
        // one.
        if (i % 4 == 0)
            f[zeq::kFileHeader + zeq::kChecksum.offset] ^= 1;  // one error
        names.push_back("f" + std::to_string(i) + ".ZEQ");
        WriteAll(*dir / names.back(), f);
    }
    // All twenty names go into a single run, so the lines can be told apart by the name in front
    // of them and by nothing else.
    Outcome o = Dump([&] { std::vector<std::string> a{"--findings"}; a.insert(a.end(), names.begin(), names.end()); return a; }());
    EXPECT_EQ(o.status, 1);
    std::istringstream lines(o.out);
    std::string line;
    std::map<std::string, int> perFile;
    // The name ends at the first ": ", which the names made above do not contain.
    while (std::getline(lines, line))
        ++perFile[line.substr(0, line.find(": "))];
    ASSERT_EQ(perFile.size(), names.size());
    for (int i = 0; i < 20; ++i)  // the cut warning, and the checksum error where there is one
        EXPECT_EQ(perFile[names[static_cast<std::size_t>(i)]], i % 4 == 0 ? 2 : 1) << names[static_cast<std::size_t>(i)];
}

// The installed library (yavu::dump) writes what zeqdump writes, view by view, from the
// bytes and from a Model, for valid and damaged files of both formats.
class DumpLibraryTest : public DumpTest {
protected:
    struct Case {
        std::vector<std::string> args;
        std::function<std::optional<std::string>(dump::Dumper&, const dump::Input&)> bytes;
        std::function<std::optional<std::string>(const dump::Model&)> model;  // none for --asm
        bool fileOffsets = false;
    };
    static std::vector<Case> Cases()
    {
        using I = const dump::Input&;
        using M = const dump::Model&;
        return {
            {{}, [](dump::Dumper& d, I in) { return d.Listing(in); }, [](M m) { return dump::Listing(m); }},
            {{"--headers"}, [](dump::Dumper& d, I in) { return d.Listing(in, {.code = false}); },
             [](M m) { return dump::Listing(m, {.code = false}); }},
            {{"--code"}, [](dump::Dumper& d, I in) { return d.Listing(in, {.headers = false}); },
             [](M m) { return dump::Listing(m, {.headers = false}); }},
            {{"--visualize-jumps", "--color=always"}, [](dump::Dumper& d, I in) { return d.Listing(in, {.jumps = true, .colour = true}); },
             [](M m) { return dump::Listing(m, {.jumps = true, .colour = true}); }},
            {{"--json"}, [](dump::Dumper& d, I in) { return d.Json(in); }, [](M m) { return dump::Json(m); }},
            {{"--json", "--file-offsets"}, [](dump::Dumper& d, I in) { return d.Json(in); }, [](M m) { return dump::Json(m); },
             true},
            {{"--dot"}, [](dump::Dumper& d, I in) { return d.Dot(in); }, [](M m) { return dump::Dot(m); }},
            {{"--findings", "--color=always"}, [](dump::Dumper& d, I in) { return d.Findings(in, true); },
             [](M m) { return dump::Findings(m, true); }},
            {{"--asm"}, [](dump::Dumper& d, I in) { return d.Asm(in); }, [](M m) { return dump::Asm(m); }},
        };
    }
    static std::vector<std::string> Files()
    {
        Bytes cut = ReadAll(*dir / "sample.ZEQ");
        cut[zeq::kFileHeader + zeq::kChecksum.offset] ^= 1;
        WriteAll(*dir / "damaged.ZEQ", cut);
        Bytes half = ReadAll(*dir / "sample.ZEB");
        half.resize(half.size() / 2);
        WriteAll(*dir / "half.ZEB", half);
        return {"sample.ZEB", "sample.ZEQ", "example.ZEQ", "readtest.ZEQ", "damaged.ZEQ", "half.ZEB"};
    }
};

TEST_F(DumpLibraryTest, EveryViewIsZeqdumps)
{
    dump::Dumper dumper;
    for (const std::string& name : Files()) {
        Bytes b = ReadAll(*dir / name);
        for (const Case& c : Cases()) {
            std::vector<std::string> args = c.args;
            args.push_back(name);
            std::string what;
            for (const std::string& a : args)
                what += a + " ";
            Outcome o = Dump(args);
            ASSERT_EQ(o.err, "") << what;
            const dump::Input in{name, b, c.fileOffsets};
            EXPECT_EQ(c.bytes(dumper, in), o.out) << what;
            dump::Model m = Describe(name, b, {.fileOffsets = c.fileOffsets});
            EXPECT_EQ(c.model(m), o.out) << what;
        }
    }
}

// Dumpers on several threads, each its own, and the Model's views of one shared Model, give
// what one thread gives alone: no state is shared and none leaks from one call into the next.
TEST_F(DumpLibraryTest, ViewsOnSeveralThreads)
{
    std::vector<std::string> names = Files();
    std::vector<Bytes> files;
    std::vector<std::string> alone;
    dump::Dumper one;
    for (const std::string& name : names) {
        files.push_back(ReadAll(*dir / name));
        std::string s;
        for (const Case& c : Cases())
            s += c.bytes(one, {name, files.back(), c.fileOffsets}).value_or("none");
        alone.push_back(s);
    }
    const dump::Model shared = Describe(names[1], files[1]);
    const std::string sharedListing = dump::Listing(shared, {.jumps = true});
    std::vector<std::thread> threads;
    std::vector<int> wrong(4, 0);
    for (std::size_t t = 0; t < wrong.size(); ++t) {
        threads.emplace_back([&, t] {
            dump::Dumper d;
            for (int round = 0; round < 20; ++round) {
                std::size_t k = (t + static_cast<std::size_t>(round)) % files.size();
                std::string s;
                for (const Case& c : Cases())
                    s += c.bytes(d, {names[k], files[k], c.fileOffsets}).value_or("none");
                wrong[t] += s != alone[k];
                wrong[t] += dump::Listing(shared, {.jumps = true}) != sharedListing;
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

TEST_F(DumpTest, SmallAddressSpaceGivesTheMessage)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer needs a large address space";
#endif
    // 5000 instructions become 45000 bytes in the image, and their JSON document is larger still,
    // so that memory can run out while it is being made.
    Zeb::Code c;
    for (int i = 0; i < 5000; ++i)
        c.Imm16(static_cast<std::uint16_t>(i));
    Translation t = Translate(OneProc(c.bytes).Build());
    ASSERT_EQ(t.error, yavu::Error::kNone);
    WriteAll(*dir / "big.ZEQ", t.file);
    // The probe supplies the limits and the lambda runs zeqdump under the one it is given. The
    // result must be above 0, so that a probe in which no run was stopped does not pass.
    int stopped = ProbeAddressSpace(
        [&](long limit) {
            RunOptions o;
            o.addressSpace = limit;
            return Dump({"--json", "big.ZEQ"}, o);
        },
        "zeqdump: out of memory");
    EXPECT_GT(stopped, 0);
}

// With no code the procedure table stands where the code would start: the translator's
// layout, whose table is aligned and not in front of the code.
TEST(Dump, AnImageWithoutCodeIsInTheTranslatorsForms)
{
    // The module has a name but no procedures and no code.
    Zeb::Module m;
    m.name = "empty";
    Translation t = Translate(m.Build());
    ASSERT_EQ(t.error, yavu::Error::kNone);
    dump::Model d = Describe("f", t.file, {});
    EXPECT_EQ(d.tableAt, zeq::CodeStart(0));
    EXPECT_FALSE(d.generatorForms);
    EXPECT_EQ(d.errors + d.warnings, 0) << Lines(d);
}

// A vcnt that does not place the code where its procedures start is blamed on vcnt, also
// when the code stands where the most variable sizes put it.
TEST(Dump, VcntLayoutUpToTheMostVariables)
{
    // With 32 variable sizes the code starts at CodeStart(32), the furthest place a valid count
    // can put it.
    Zeb::Module m = OneProc();
    m.varSizes.assign(zeq::kMaxVars, 8);
    Translation t = Translate(m.Build());
    ASSERT_EQ(t.error, yavu::Error::kNone);
    // The code stays where it is and the header now says 0. The right count has to be found from
    // the code's position, up to and including the maximum of 32.
    Set(t.file, zeq::kVcnt, 0);
    dump::Model d = Describe("f", t.file, {});
    EXPECT_NE(Lines(d).find("where 32 variable sizes would place it [vcnt-layout]"), std::string::npos) << Lines(d);
}

TEST(Dump, TranslatedImagesShowNoError)
{
    // A fixed seed, so a failing round comes back with the same number on the next run.
    std::mt19937 rng(5);
    // Gives 0 to n - 1; n must not be 0.
    auto pick = [&rng](std::uint32_t n) { return static_cast<std::uint32_t>(rng() % n); };
    for (int i = 0; i < 200; ++i) {
        Zeb::Code c;
        std::vector<std::uint32_t> starts;
        for (std::uint32_t n = 1 + pick(150); n > 0; --n) {
            // Recorded before the instruction is added, so the list is never empty when a target
            // is picked. Targets are the instruction itself or an earlier one, and thus always
            // start an instruction.
            starts.push_back(c.Here());
            std::uint32_t t = starts[pick(static_cast<std::uint32_t>(starts.size()))];
            switch (pick(8)) {
            case 0: c.Imm16(static_cast<std::uint16_t>(rng())); break;
            case 1: c.Imm32(static_cast<std::int32_t>(rng())); break;
            case 2: c.Jump(static_cast<std::uint8_t>(pick(2) ? 207 : 225), t); break;
            // The default names the place right behind the table: 7 bytes of opcode and fields,
            // then two cells of 2 bytes. The instruction added there makes it a valid target even
            // when the table is the last pick.
            case 3: c.JumpTab(static_cast<std::uint16_t>(pick(9)), c.Here() + 7 + 4, {t, t}); c.Op(0); break;
            case 4: c.Op(220); break;
            case 5: c.Op(140, {2, 'o', 0}); break;
            // 141 has an operand byte and 166 has none. The comparison counts as 1 or 0, so a zero
            // byte is added after 141 alone.
            default: c.Op(static_cast<std::uint8_t>(pick(2) ? 141 : 166), {}); c.bytes.resize(c.bytes.size() + (c.bytes.back() == 141)); break;
            }
        }
        Zeb::Module m = OneProc(c.bytes);
        // The second procedure may start at any instruction, also at 0 together with the first.
        m.procs = {0, starts[pick(static_cast<std::uint32_t>(starts.size()))]};
        m.varSizes.assign(i % 10 == 0 ? zeq::kMaxVars : pick(4), 24);  // the most an image holds, too
        // The maximum of dependencies falls on other rounds than that of variable sizes: rounds
        // ending in 5 here, those ending in 0 above.
        m.deps.resize(i % 10 == 5 ? zeq::kMaxDeps : pick(3));
        Bytes object = m.Build();
        Translation t = Translate(object);
        ASSERT_EQ(t.error, yavu::Error::kNone);
        dump::Model ri = Describe("i", t.file, {});
        dump::Model ro = Describe("o", object, {});
        // Warnings count as well: the translator's own output must pass without a remark, and so
        // must the object it came from.
        EXPECT_EQ(ri.errors + ri.warnings, 0) << i << "\n" << Lines(ri);
        EXPECT_EQ(ro.errors + ro.warnings, 0) << i << "\n" << Lines(ro);
    }
}

// Every row a listing shows holds the file's own bytes at its offset; the counts agree
// with the findings, with and without the listing; the text ends with them. A decoder that
// reads the wrong place, or a finding that goes uncounted, fails here; the sanitizer build
// also catches any read outside the file.
TEST(Dump, RandomBytesAreDescribedFromTheirOwnBytes)
{
    // Again a fixed seed, since a failure in one of 3000 rounds has to be repeatable.
    std::mt19937 rng(3);
    Bytes sample = ReadAll(SAMPLE_ZEB);
    Translation t = Translate(sample);
    // Writes bytes as the documents do, two digits each with a blank between. It stops at the end
    // of the file, so a row that claims more bytes than there are comes out shorter and fails the
    // comparison.
    auto hex = [](const Bytes& b, std::uint64_t at, std::size_t n) {
        std::string s;
        for (std::size_t k = 0; k < n && at + k < b.size(); ++k)
            s += (k ? " " : "") + std::string(1, "0123456789abcdef"[b[at + k] >> 4]) + "0123456789abcdef"[b[at + k] & 15];
        return s;
    };
    int rows = 0;
    for (int i = 0; i < 3000; ++i) {
        // A third of the rounds start from the object and two thirds from its image. Half of the
        // latter are then cut or padded with zeros to a length of 0 to 1999.
        Bytes b = i % 3 == 0 ? sample : t.file;
        if (i % 3 == 2)
            b.resize(rng() % 2000);
        // About one byte in sixteen is replaced, which leaves enough structure for the description
        // to get past the headers.
        for (std::size_t k = 0; k < b.size(); ++k)
            if (rng() % 16 == 0)
                b[k] = static_cast<std::uint8_t>(rng());
        // Odd rounds get the magic back, or put in front of an object, so that many damaged files
        // are still read as module images.
        if (i % 2 && b.size() >= 4)
            std::copy(zeq::kMagic, zeq::kMagic + 4, b.begin());
        dump::Model m = Describe("r", b, {});
        int errors = 0;
        for (const dump::Finding& f : m.findings)
            errors += dump::Info(f.code).severity == dump::Severity::kError;
        // The model's counter is checked against a count made here from the severity of each
        // finding's code.
        ASSERT_EQ(m.errors, errors);
        ASSERT_EQ(m.errors + m.warnings, static_cast<int>(m.findings.size()));
        // Describing without the listing must not lose or change a finding, since --findings
        // depends on them alone.
        ASSERT_EQ(Lines(m), Lines(Describe("r", b, {false, false})));
        dump::Out text;
        dump::Text(text, m, {true, true, true});
        ASSERT_NE(text.text().find("findings: " + std::to_string(errors) + " errors"), std::string::npos);
        dump::Out graph;
        dump::Dot(graph, m);
        // The last two characters show that the graph was closed, whatever the damage.
        ASSERT_EQ(graph.text().substr(graph.size() - 2), "}\n");
        Json d;
        {
            dump::Out out;
            dump::Json(out, m);
            ASSERT_NO_THROW(d = Json::parse(out.text())) << i;
        }
        // An assertion that fails inside the lambda leaves the lambda and not the test, so the
        // other lists are still checked.
        auto check = [&](const Json& list, std::uint64_t base) {
            for (const Json& x : list) {
                std::string bytes = x["bytes"];
                // n bytes take 3n - 1 characters, so 35 characters give (35 + 1) / 3 = 12 bytes.
                // base is the place in the file from which the row's offset counts.
                ASSERT_EQ(bytes, hex(b, base + x["at"].get<std::uint64_t>(), (bytes.size() + 1) / 3)) << i;
                ++rows;
            }
        };
        // A module image has its instructions under "code" and an object under "runs", with
        // different bases; a file that is neither has no rows to check.
        if (d.contains("code"))
            for (const Json& p : d["code"]["procedures"])
                check(p["instructions"], zeq::kFileHeader);
        if (d.contains("runs"))
            for (const Json& r : d["runs"])
                check(r["instructions"], Zeb::kBlob);
    }
    // Shows that the damaged files were still listed in good number, since rounds without rows
    // check no bytes.
    EXPECT_GT(rows, 10000);
}

}  // namespace

#include "Dump.hpp"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <set>

#include "Translate.hpp"
#include "ImageFormat.hpp"
#include "Instr.hpp"

namespace Dump {

namespace {

std::string Fmt(const char* format, ...) __attribute__((format(printf, 1, 2)));

std::string Fmt(const char* format, ...)
{
    char line[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    return line;
}

using U64 = unsigned long long;

// The file's bytes, read only through bounds-checked accessors: a byte outside reads as 0.
class Bytes {
public:
    Bytes(const std::uint8_t* data, std::size_t n) : data_(data), size(n) {}

    const std::uint8_t* data() const { return data_; }
    bool Has(std::uint64_t off, std::uint64_t len) const { return off <= size && len <= size - off; }
    std::uint8_t At(std::uint64_t off) const { return off < size ? data_[off] : 0; }
    std::uint64_t Le(std::uint64_t off, int width) const
    {
        std::uint64_t v = 0;
        for (int k = width - 1; k >= 0; --k)
            v = v << 8 | At(off + static_cast<std::uint64_t>(k));
        return v;
    }
    std::string Hex(std::uint64_t off, std::uint64_t len, std::uint64_t most = 12) const
    {
        std::string s;
        for (std::uint64_t k = 0; k < len && k < most; ++k)
            s += Fmt(k ? " %02x" : "%02x", At(off + k));
        if (len > most)
            s += " ...";
        return s;
    }
    // Characters up to the first NUL within len bytes, non-printing ones escaped.
    std::string Text(std::uint64_t off, std::uint64_t len) const
    {
        std::string s;
        for (std::uint64_t k = 0; k < len && At(off + k) != 0; ++k) {
            std::uint8_t c = At(off + k);
            s += c >= 32 && c < 127 && c != '"' && c != '\\' ? std::string(1, static_cast<char>(c)) : Fmt("\\x%02x", c);
        }
        return s;
    }

private:
    const std::uint8_t* data_;

public:
    const std::size_t size;
};

class Out {
public:
    explicit Out(Report& r) : r_(r) {}
    void Line(std::string s) { r_.lines.push_back(std::move(s)); }
    void Error(const std::string& where, std::uint64_t off, const std::string& what)
    {
        findings_.push_back(Fmt("error: %s 0x%llx: %s", where.c_str(), static_cast<U64>(off), what.c_str()));
        ++r_.errors;
    }
    void Warning(const std::string& where, std::uint64_t off, const std::string& what)
    {
        findings_.push_back(Fmt("warning: %s 0x%llx: %s", where.c_str(), static_cast<U64>(off), what.c_str()));
        ++r_.warnings;
    }
    void Findings()
    {
        Line(Fmt("findings: %d errors, %d warnings", r_.errors, r_.warnings));
        for (auto& f : findings_)
            Line("  " + f);
    }

private:
    Report& r_;
    std::vector<std::string> findings_;
};

// One decoded instruction of a listing, with the offsets its displacements name.
struct Insn {
    std::uint64_t at = 0, len = 0;
    std::string text;
    std::vector<std::pair<std::string, std::uint64_t>> targets;  // what, offset
};

// One listing line: image offsets in hexadecimal, code offsets in decimal.
std::string Row(const Bytes& b, std::uint64_t fileOff, std::uint64_t shownAt, std::uint64_t len, const std::string& text, bool hex)
{
    std::string bytes = b.Hex(fileOff, len);
    return Fmt(hex ? "  %6llx  %-38s %s" : "  %6llu  %-38s %s", static_cast<U64>(shownAt), bytes.c_str(), text.c_str());
}

// ---- module images ----

constexpr std::uint64_t kImg = Zeq::kFileHeader;

// The image-form length of the instruction at image offset q; 0 when its fields make no
// sense (a jump table whose high bound lies below its low bound, or a huge one).
std::uint64_t ImageLen(const Bytes& b, std::uint64_t q)
{
    std::uint8_t op = b.At(kImg + q);
    switch (op) {
    case Instr::kEscape:
    case Instr::kInline:
        return Instr::OperandLen(Instr::kOps[op].form, b.At(kImg + q + 1));
    case Instr::kJumpTab: {
        std::uint64_t low = b.Le(kImg + q + 1, 8), high = b.Le(kImg + q + 9, 8);
        if (high < low || high - low > 65535)
            return 0;
        return Instr::JumpTabLen64(high - low + 1);
    }
    default:
        return Instr::kOps[op].out;
    }
}

Insn DecodeImage(const Bytes& b, std::uint64_t q, std::uint64_t len)
{
    Insn x;
    x.at = q;
    x.len = len;
    std::uint8_t op = b.At(kImg + q);
    auto d64 = [&](std::uint64_t at) { return static_cast<std::int64_t>(b.Le(kImg + at, 8)); };
    switch (op) {
    case Instr::kImm16:
    case Instr::kImm32:
        x.text = Fmt("%u imm %lld", op, static_cast<long long>(d64(q + 1)));
        break;
    case Instr::kJump:
    case Instr::kJumpA:
    case Instr::kJumpB: {
        std::uint64_t from = q + (op == Instr::kJump ? 8 : 9);
        std::uint64_t t = from + static_cast<std::uint64_t>(d64(q + 1));
        x.text = Fmt("%u disp %lld -> 0x%llx", op, static_cast<long long>(d64(q + 1)), static_cast<U64>(t));
        x.targets.push_back({"displacement", t});
        break;
    }
    case Instr::kPad:
        x.text = Fmt("%u (and its zero byte)", op);
        break;
    case Instr::kJumpTab: {
        std::uint64_t low = b.Le(kImg + q + 1, 8), high = b.Le(kImg + q + 9, 8);
        std::uint64_t n = high - low + 1;
        std::uint64_t eot = q + 25 + 8 * n;
        std::uint64_t dflt = eot + static_cast<std::uint64_t>(d64(q + 17));
        x.text = Fmt("205 jump table %llu..%llu, default -> 0x%llx", static_cast<U64>(low), static_cast<U64>(high),
                     static_cast<U64>(dflt));
        x.targets.push_back({"jump-table default", dflt});
        for (std::uint64_t j = 0; j < n; ++j) {
            std::uint64_t cell = q + 25 + 8 * j;
            std::uint64_t t = cell + 8 + static_cast<std::uint64_t>(d64(cell));
            x.text += Fmt("\n  %*s  cell %llu -> 0x%llx", 6, "", static_cast<U64>(j), static_cast<U64>(t));
            x.targets.push_back({Fmt("jump-table cell %llu", static_cast<U64>(j)), t});
        }
        break;
    }
    case Instr::kEscape:
        x.text = Fmt("18 escape, sub-code %u", b.At(kImg + q + 1));
        break;
    case Instr::kInline:
        x.text = Fmt("140 data, %u bytes \"%s\"", b.At(kImg + q + 1), b.Text(kImg + q + 2, b.At(kImg + q + 1)).c_str());
        break;
    default:
        x.text = Fmt("%u", op);
        break;
    }
    return x;
}

void DumpImage(const Bytes& b, Out& o)
{
    o.Line(Fmt("module image, %zu bytes", b.size));
    const std::uint64_t headerEnd = kImg + Zeq::kVarSizes;
    if (b.size < headerEnd) {
        o.Error("file", b.size, Fmt("too short for the module header, which ends at file offset 0x%llx", static_cast<U64>(headerEnd)));
        return;
    }
    if (b.size > Zeq::kMaxFile)
        o.Warning("file", Zeq::kMaxFile, "longer than the largest module image file (65536 bytes)");
    std::uint64_t imgLen = b.size - kImg;
    bool headerZero = true;
    for (std::uint64_t i = 4; i < kImg; ++i)
        headerZero = headerZero && b.At(i) == 0;
    o.Line(std::string("file header: magic \"YAVU\"") + (headerZero ? ", the rest zero" : ""));
    if (!headerZero)
        o.Warning("file", 4, "file header bytes after the magic are not zero");

    auto img = [&](std::uint64_t off, int w) { return b.Le(kImg + off, w); };
    std::uint32_t stored = static_cast<std::uint32_t>(img(Zeq::kChecksum, 4));
    std::uint32_t computed = Zeq::Checksum(b.data(), static_cast<std::uint32_t>(imgLen));
    std::uint64_t vcnt = img(Zeq::kVcnt, 1), ndeps = img(Zeq::kNdeps, 1), pt = img(Zeq::kProcTab, 8);
    o.Line("module header:");
    o.Line(Fmt("  moduleName  \"%s\"", b.Text(kImg + Zeq::kModuleName, Zeq::kNameLen).c_str()));
    o.Line(Fmt("  descWord    0x%llx", static_cast<U64>(img(Zeq::kDescWord, 8))));
    o.Line(Fmt("  checksum    0x%08x, computed 0x%08x%s", stored, computed, stored == computed ? "" : " (mismatch)"));
    o.Line(Fmt("  flags8      %llu", static_cast<U64>(img(Zeq::kFlags, 1))));
    o.Line(Fmt("  vcnt        %llu", static_cast<U64>(vcnt)));
    o.Line(Fmt("  ndeps       %llu", static_cast<U64>(ndeps)));
    o.Line(Fmt("  procTabImg  0x%llx", static_cast<U64>(pt)));
    if (stored != computed)
        o.Error("image", Zeq::kChecksum, Fmt("checksum 0x%08x does not match the byte sum 0x%08x", stored, computed));

    o.Line(Fmt("variable sizes: %llu", static_cast<U64>(vcnt)));
    for (std::uint64_t j = 0; j < vcnt; ++j) {
        std::uint64_t at = Zeq::kVarSizes + 8 * j;
        if (!b.Has(kImg + at, 8)) {
            o.Error("image", at, Fmt("variable size %llu lies past the end of the image", static_cast<U64>(j)));
            break;
        }
        o.Line(Fmt("  %2llu  %llu", static_cast<U64>(j), static_cast<U64>(img(at, 8))));
    }

    // The dependency table is the image's last 8 * ndeps bytes.
    std::uint64_t depsAt = imgLen;
    if (8 * ndeps > imgLen - Zeq::kVarSizes)
        o.Error("image", Zeq::kNdeps, Fmt("%llu dependencies do not fit in the image", static_cast<U64>(ndeps)));
    else
        depsAt = imgLen - 8 * ndeps;

    // The number of procedures is not stored: the table runs until what follows it, the
    // dependency table or the image's end, or the lowest code that its entries name.
    std::vector<std::uint64_t> targets;
    std::uint64_t codeLo = Zeq::CodeStart(static_cast<std::uint32_t>(std::min<std::uint64_t>(vcnt, 32)));
    std::uint64_t codeHi = pt >= codeLo ? std::min(pt, depsAt) : depsAt;
    if (pt > imgLen) {
        o.Error("image", Zeq::kProcTab, Fmt("procTabImg 0x%llx lies past the end of the image (0x%llx)", static_cast<U64>(pt), static_cast<U64>(imgLen)));
        codeHi = depsAt;
    } else {
        std::uint64_t limit = pt <= depsAt ? depsAt : imgLen;
        std::string why = pt <= depsAt && ndeps > 0 ? "the dependency table" : "the end of the image";
        for (std::uint64_t t = pt; t + 8 <= limit; t += 8) {
            std::uint64_t target = t + img(t, 8);
            targets.push_back(target);
            if (target > pt && target < limit) {
                limit = target;
                why = Fmt("the code that entry %zu names", targets.size() - 1);
            }
        }
        o.Line(Fmt("procedure table: %zu %s at 0x%llx, up to %s", targets.size(), targets.size() == 1 ? "entry" : "entries", static_cast<U64>(pt), why.c_str()));
        for (std::size_t j = 0; j < targets.size(); ++j) {
            std::uint64_t t = pt + 8 * j;
            o.Line(Fmt("  %2zu  at 0x%llx  %lld -> 0x%llx", j, static_cast<U64>(t), static_cast<long long>(img(t, 8)),
                       static_cast<U64>(targets[j])));
        }
    }

    o.Line(Fmt("dependencies: %llu", static_cast<U64>(depsAt < imgLen ? ndeps : 0)));
    for (std::uint64_t at = depsAt; at + 8 <= imgLen; at += 8)
        o.Line(Fmt("  at 0x%llx  %s  \"%s\"", static_cast<U64>(at), b.Hex(kImg + at, 8).c_str(), b.Text(kImg + at, 8).c_str()));

    // Procedures in the order of their code, each listed from its start to the next one's.
    std::vector<std::uint64_t> starts;
    for (std::size_t j = 0; j < targets.size(); ++j) {
        std::uint64_t t = targets[j];
        if (t >= codeLo && t <= codeHi)
            starts.push_back(t);
        else if (t == 0)
            o.Warning("image", pt + 8 * j, Fmt("procedure %zu names image offset 0: it has no code", j));
        else
            o.Error("image", pt + 8 * j, Fmt("procedure %zu names 0x%llx, outside the code (0x%llx to 0x%llx)", j,
                                            static_cast<U64>(t), static_cast<U64>(codeLo), static_cast<U64>(codeHi)));
    }
    std::sort(starts.begin(), starts.end());
    starts.erase(std::unique(starts.begin(), starts.end()), starts.end());

    std::vector<Insn> listing;
    std::set<std::uint64_t> valid(starts.begin(), starts.end());
    valid.insert(codeHi);
    o.Line(Fmt("code: 0x%llx to 0x%llx", static_cast<U64>(codeLo), static_cast<U64>(codeHi)));
    for (std::size_t k = 0; k < starts.size(); ++k) {
        std::uint64_t end = k + 1 < starts.size() ? starts[k + 1] : codeHi;
        o.Line(Fmt("procedure at 0x%llx:", static_cast<U64>(starts[k])));
        std::uint64_t q = starts[k];
        while (q < end) {
            // Trailing zeros that reach an aligned table may be code or the padding in front
            // of the table: each is listed as an instruction, and said to be either.
            bool padding = end == pt && pt % 8 == 0 && end - q < 8 && k + 1 == starts.size();
            for (std::uint64_t i = q; padding && i < end; ++i)
                padding = b.At(kImg + i) == 0;
            if (padding) {
                for (; q < end; ++q) {
                    valid.insert(q);
                    o.Line(Row(b, kImg + q, q, 1, "0, or padding in front of the table", true));
                }
                break;
            }
            std::uint64_t len = ImageLen(b, q);
            if (len == 0 || q + len > end) {
                o.Line(Row(b, kImg + q, q, end - q, "?", true));
                o.Warning("image", q, Fmt("the listing runs past the end of the procedure at 0x%llx: it lost step here",
                                          static_cast<U64>(starts[k])));
                break;
            }
            Insn x = DecodeImage(b, q, len);
            valid.insert(q);
            o.Line(Row(b, kImg + q, q, len, x.text, true));
            listing.push_back(std::move(x));
            q += len;
        }
    }
    for (const auto& x : listing)
        for (const auto& [what, t] : x.targets)
            if (!valid.count(t))
                o.Warning("image", x.at, Fmt("%s names 0x%llx, which starts no instruction", what.c_str(), static_cast<U64>(t)));
}

// ---- object files ----

void DumpObject(const Bytes& b, Out& o)
{
    o.Line(Fmt("object file, %zu bytes", b.size));
    static yavu::Translator translator;
    yavu::Result result = translator.Translate({b.data(), b.size});
    const yavu::Module* s = &translator.Found();
    const char* fail = result ? nullptr : result.message();
    if (b.size > Zeb::kMaxInput)
        o.Warning("file", Zeb::kMaxInput, "bytes past 65536 are not read");
    if (b.size >= 8)
        o.Line(Fmt("header: ms 0x%llx, cs 0x%llx, ndeps %llu", static_cast<U64>(b.Le(2, 2)), static_cast<U64>(b.Le(4, 2)),
                   static_cast<U64>(b.Le(6, 2))));
    if (fail && result.error != yavu::Error::kTooLarge) {
        o.Error("file", 0, Fmt("hoister rejects it: \"%s\"", fail));
        return;
    }
    auto code = [&](std::uint64_t p, int w) { return b.Le(16 + p, w); };
    auto sig = [&](std::uint64_t p) { return static_cast<std::int64_t>(static_cast<std::int16_t>(code(p, 2))); };
    std::uint64_t desc = s->desc;
    o.Line(Fmt("descriptor at code offset %llu:", static_cast<U64>(desc)));
    o.Line(Fmt("  module name  \"%s\"", b.Text(16 + desc + 0x42, 8).c_str()));
    o.Line(Fmt("  descWord     0x%llx", static_cast<U64>(code(desc + 0x4A, 2))));
    o.Line(Fmt("  procs16      %u", s->procs16));
    o.Line(Fmt("  flags8       %u", s->flags8));
    o.Line(Fmt("  vcnt         %u", s->vcnt));
    o.Line(Fmt("variable sizes: %u", s->vcnt));
    for (std::uint32_t j = 0; j < s->vcnt; ++j)
        o.Line(Fmt("  %2u  %u", j, s->varSizes[j]));
    o.Line(Fmt("procedure table: %u %s downward from code offset %u; codeEnd %u", s->k0, s->k0 == 1 ? "entry" : "entries",
               s->procs16, s->codeEnd));
    for (std::uint32_t j = 0; j < s->k0; ++j) {
        std::uint32_t e = s->procs16 - 2 * j;
        std::int64_t start = e + 1 + sig(e);
        o.Line(Fmt("  %3u  at %u  %lld -> %lld", j, e, static_cast<long long>(sig(e)), static_cast<long long>(start)));
        if (start < 0 || start > s->codeEnd)
            o.Warning("code", e, Fmt("procedure %u starts at %lld, outside the code: it is not translated and its image entry names image offset 0",
                                     j, static_cast<long long>(start)));
    }
    o.Line(Fmt("dependencies: %u at code offset %u", s->ndeps, s->deps16));
    for (std::uint32_t j = 0; j < s->ndeps; ++j) {
        std::uint64_t at = 16 + s->deps16 + 12 * j;
        o.Line(Fmt("  %2u  %s | %s  \"%s\"", j, b.Hex(at, 8).c_str(), b.Hex(at + 8, 4).c_str(), b.Text(at, 8).c_str()));
    }
    std::string ents;
    for (std::uint32_t j = 0; j < s->nEnt; ++j)
        ents += Fmt(" %u", s->ents[j]);
    o.Line("entry list:" + ents);

    std::vector<Insn> listing;
    std::set<std::uint64_t> valid(s->ents, s->ents + s->nEnt);
    for (std::uint32_t r = 0; r + 1 < s->nEnt; ++r) {
        std::uint32_t start = s->ents[r], stop = s->ents[r + 1];
        o.Line(Fmt("run %u: code offsets %u to %u", r, start, stop));
        for (std::uint64_t p = start; p < stop;) {
            std::uint8_t op = b.At(16 + p);
            std::uint64_t len = Instr::kOps[op].in;
            if (op == Instr::kEscape || op == Instr::kInline)
                len = Instr::OperandLen(Instr::kOps[op].form, b.At(16 + p + 1));
            else if (op == Instr::kJumpTab)
                len = Instr::JumpTabLen16(static_cast<std::uint32_t>(code(p + 3, 2)));
            Insn x;
            x.at = p;
            x.len = std::min<std::uint64_t>(len, stop - p);
            valid.insert(p);
            if (p + len > stop) {
                x.text = Fmt("%u cut at the run's end: %llu of its %llu bytes, copied as they are", op,
                             static_cast<U64>(stop - p), static_cast<U64>(len));
            } else if (op == Instr::kImm16) {
                x.text = Fmt("142 imm %llu", static_cast<U64>(code(p + 1, 2)));
            } else if (op == Instr::kImm32) {
                x.text = Fmt("143 imm %d", static_cast<std::int32_t>(code(p + 1, 4)));
            } else if (op == Instr::kJump || op == Instr::kJumpA || op == Instr::kJumpB) {
                std::int64_t t = static_cast<std::int64_t>(p) + 2 + sig(p + 1);
                x.text = Fmt("%u disp %lld -> %lld", op, static_cast<long long>(sig(p + 1)), static_cast<long long>(t));
                x.targets.push_back({"displacement", static_cast<std::uint64_t>(t)});
            } else if (op == Instr::kJumpTab) {
                std::uint64_t low = code(p + 1, 2), high = code(p + 3, 2), ret = code(p + 5, 2);
                std::uint64_t dflt = p + 6 + ret > 65535 ? s->codeEnd : p + 6 + ret;
                x.text = Fmt("205 jump table %llu..%llu, default -> %llu%s", static_cast<U64>(low), static_cast<U64>(low + high),
                             static_cast<U64>(dflt), p + 6 + ret > 65535 ? " (past 65535: the end of the code)" : "");
                x.targets.push_back({"jump-table default", dflt});
                std::uint64_t cells = std::min<std::uint64_t>(high + 1, (len - 7) / 2);
                for (std::uint64_t j = 0; j < cells; ++j) {
                    std::int64_t t = static_cast<std::int64_t>(p + 8 + 2 * j) + sig(p + 7 + 2 * j);
                    x.text += Fmt("\n  %*s  cell %llu -> %lld", 6, "", static_cast<U64>(j), static_cast<long long>(t));
                    x.targets.push_back({Fmt("jump-table cell %llu", static_cast<U64>(j)), static_cast<std::uint64_t>(t)});
                }
            } else if (op == Instr::kEscape) {
                x.text = Fmt("18 escape, sub-code %u", b.At(16 + p + 1));
            } else if (op == Instr::kInline) {
                x.text = Fmt("140 data, %u bytes \"%s\"", b.At(16 + p + 1), b.Text(16 + p + 2, b.At(16 + p + 1)).c_str());
            } else {
                x.text = Fmt("%u", op);
            }
            o.Line(Row(b, 16 + p, p, x.len, x.text, false));
            p += x.len;
            listing.push_back(std::move(x));
        }
    }
    for (const auto& x : listing)
        for (const auto& [what, t] : x.targets)
            if (!valid.count(t))
                o.Warning("code", x.at, Fmt("%s names code offset %lld, which starts no laid-out instruction: it becomes image offset 0",
                                            what.c_str(), static_cast<long long>(t)));
    if (fail)
        o.Error("file", 0, Fmt("hoister rejects it: \"%s\"", fail));
}

}  // namespace

Report File(const std::uint8_t* data, std::size_t size)
{
    Report r;
    Out o(r);
    Bytes b(data, size);
    if (size >= 4 && std::memcmp(data, Zeq::kMagic, 4) == 0)
        DumpImage(b, o);
    else
        DumpObject(b, o);
    o.Findings();
    return r;
}

}  // namespace Dump

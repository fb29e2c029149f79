/*
 * Checks JSON texts against a compiled schema. Document::Read flattens a text into an array of
 * values in document order, whose end indexes let a walk step from one sibling to the next. The
 * Schema constructor compiles the schema into nodes that refer to each other by index, and
 * Schema::Check walks nodes and values together through Valid, starting at index 0 of both.
 * HoldToSchema joins the two around one static schema and one static document. A successful Read
 * has to come before Check, which takes value 0 without asking whether there is one.
 */
#include "SchemaCheck.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <optional>
#include <regex>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

namespace yavu::fuzz {

using nlohmann::json;

namespace {

// The most strings a pattern remembers as matching.
constexpr std::size_t kMatching = 1 << 16;

// JSON Schema's types, one bit each; an integer is also a number.
enum : unsigned { kNull = 1, kBoolean = 2, kObject = 4, kArray = 8, kNumber = 16, kString = 32, kInteger = 64 };

// An unknown name throws rather than giving 0, since 0 in Node::types means that any type will do.
unsigned TypeBit(const std::string& name, const std::string& where)
{
    static const std::pair<const char*, unsigned> names[] = {{"null", kNull},     {"boolean", kBoolean}, {"object", kObject},
                                                             {"array", kArray},   {"number", kNumber},   {"string", kString},
                                                             {"integer", kInteger}};
    for (const auto& [n, bit] : names)
        if (name == n)
            return bit;
    throw std::runtime_error("schema: at " + where + ": no type \"" + name + "\"");
}

// The result is a set: 2 carries both kNumber and kInteger and so passes "type": "number" and
// "type": "integer" alike, while 2.5 carries kNumber alone and passes just the first.
unsigned TypesOf(const Document::Value& v)
{
    switch (v.type) {
    case json::value_t::null: return kNull;
    case json::value_t::boolean: return kBoolean;
    case json::value_t::object: return kObject;
    case json::value_t::array: return kArray;
    case json::value_t::string: return kString;
    case json::value_t::number_integer:
    case json::value_t::number_unsigned: return kNumber | kInteger;
    case json::value_t::number_float: {
        // 2.0 is an integer to JSON Schema.
        double d = v.scalar.get<double>();
        // Infinity equals its own trunc, so without the finite test it would count as an integer.
        return std::isfinite(d) && std::trunc(d) == d ? kNumber | kInteger : kNumber;
    }
    default: return 0;
    }
}

std::size_t CodePoints(std::string_view s)
{
    // minLength counts code points, so the bytes that continue a UTF-8 sequence (10xxxxxx) are
    // left out: of the bytes 41 C3 A9, 41 and C3 are counted, which gives 2.
    return static_cast<std::size_t>(std::count_if(s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// is_transparent, together with std::equal_to<>, lets the maps and sets be searched with a
// string_view into the document's buffer, without building a std::string for each lookup.
struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
};

// A value as a report shows it: its JSON, cut short.
std::string Show(const json& v)
{
    // Cut after dumping, because a cut through the middle of a character leaves broken UTF-8, on
    // which dump would throw.
    std::string s = v.dump();
    return s.size() > 100 ? s.substr(0, 100) + "..." : s;
}

std::string Show(const Document& doc, const Document::Value& v)
{
    switch (v.type) {
    case json::value_t::object: return "{...}";
    case json::value_t::array: return "[...]";
    case json::value_t::string: return Show(json(doc.String(v)));
    default: return Show(v.scalar);
    }
}

// JSON Schema's equality of a document's value and a schema's null, boolean, number or
// string (the schema has no other constants): 2 equals 2.0.
bool Equal(const Document& doc, const Document::Value& v, const json& c)
{
    if (c.is_string())
        return v.type == json::value_t::string && doc.String(v) == c.get_ref<const std::string&>();
    // The type tests are needed because a string, object or array has a null scalar: without them
    // each of these would equal a schema's null.
    return v.type != json::value_t::string && v.type != json::value_t::object && v.type != json::value_t::array &&
           v.scalar == c;
}

}  // namespace

// Receives the parser's events and appends to doc. A handler that returns false ends the parse,
// and sax_parse then returns false as well.
struct Document::Reader : nlohmann::json_sax<json> {
    Document& doc;
    std::size_t name = 0, nameLength = 0;  // the key of the next value in an object

    explicit Reader(Document& d) : doc(d) {}
    std::size_t Add(json::value_t type, json scalar = nullptr)
    {
        std::size_t k = doc.values_.size();
        // An end of k + 1 is already right for a scalar, which has no members; Close overwrites it
        // for a container.
        doc.values_.push_back({type, k + 1, name, nameLength, 0, 0, std::move(scalar)});
        // The key is used up by one value. Array elements get no key event, so in {"a":[1]} the 1
        // would otherwise take over the name of its array.
        nameLength = 0;
        return k;
    }
    // Gives an offset rather than a pointer, since chars_ may move as it grows.
    std::size_t Chars(std::string_view s)
    {
        doc.chars_ += s;
        return doc.chars_.size() - s.size();
    }
    bool Open(json::value_t type)
    {
        doc.open_.push_back(Add(type));
        return true;
    }
    bool Close()
    {
        // Whatever was added since the matching Open lies inside this container, so its end is the
        // present size. In {"a":[1,2],"b":3} the object is value 0, the array 1, its numbers 2 and
        // 3, and the last number 4: the array closes with end 4, the object with end 5.
        doc.values_[doc.open_.back()].end = doc.values_.size();
        doc.open_.pop_back();
        return true;
    }
    bool null() override { return Add(json::value_t::null), true; }
    bool boolean(bool v) override { return Add(json::value_t::boolean, v), true; }
    bool number_integer(number_integer_t v) override { return Add(json::value_t::number_integer, v), true; }
    bool number_unsigned(number_unsigned_t v) override { return Add(json::value_t::number_unsigned, v), true; }
    bool number_float(number_float_t v, const string_t&) override { return Add(json::value_t::number_float, v), true; }
    bool string(string_t& s) override
    {
        std::size_t k = Add(json::value_t::string);
        doc.values_[k].text = Chars(s);
        doc.values_[k].textLength = s.size();
        return true;
    }
    bool binary(binary_t&) override { return false; }
    bool start_object(std::size_t) override { return Open(json::value_t::object); }
    bool key(string_t& k) override
    {
        name = Chars(k);
        nameLength = k.size();
        return true;
    }
    bool end_object() override { return Close(); }
    bool start_array(std::size_t) override { return Open(json::value_t::array); }
    bool end_array() override { return Close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }
};

bool Document::Read(std::string_view text)
{
    // clear keeps the vectors' capacity for the next text. open_ needs it too, since a text that
    // broke off inside a container leaves that container's index there.
    values_.clear();
    chars_.clear();
    open_.clear();
    Reader r(*this);
    return json::sax_parse(text.begin(), text.end(), &r) && !values_.empty();
}

// k has to be an object, as an array's elements have empty keys. The walk starts at the first
// member and skips whatever is nested in it: in the example at Close it goes from 1 to 4. Of
// members with the same name the first is found.
std::size_t Document::Member(std::size_t k, std::string_view name) const
{
    for (std::size_t m = k + 1; m < values_[k].end; m = values_[m].end)
        if (Key(values_[m]) == name)
            return m;
    return std::string_view::npos;
}

std::size_t Document::Size(std::size_t k) const
{
    std::size_t n = 0;
    for (std::size_t m = k + 1; m < values_[k].end; m = values_[m].end)
        ++n;
    return n;
}

// A compiled schema. Subschemas are indexes into Schema::nodes_, with -1 for an absent keyword, so
// definitions can refer to each other in cycles without owning each other. A Node left at its
// defaults accepts any value.
struct Schema::Node {
    bool never = false;  // the schema false
    int ref = -1;
    unsigned types = 0;  // 0: any
    std::string typeNames;
    // The members named by "properties" or "required", by name: a hash finds one with a
    // single comparison of equal texts, which libFuzzer's hook on memcmp passes over at once.
    struct Property {
        int node = -1;      // -1: "additionalProperties" holds it
        // 0 for a member that is not required, so that OR-ing it into the mask changes nothing.
        std::uint64_t bit = 0;  // a required member's bit in the mask of those found
    };
    std::unordered_map<std::string, Property, TextHash, std::equal_to<>> properties;
    int additional = -1;
    std::vector<std::string> required;
    std::uint64_t allRequired = 0;  // the bits of every required member
    // Optional because null is itself a possible constant and could not stand for "no const".
    std::optional<json> constant;
    std::optional<std::vector<json>> enumeration;
    int items = -1, ifs = -1, then = -1;
    std::optional<json> minimum, maximum;
    std::optional<std::regex> pattern;
    std::string patternText;
    // Strings known to match: std::regex allocates on every search, and a fuzz input's
    // documents repeat most of their strings and those of the inputs before it.
    mutable std::unordered_set<std::string, TextHash, std::equal_to<>> matching;
    std::optional<std::size_t> minLength;
    std::vector<int> anyOf, allOf;
};

struct Schema::Fault {
    std::vector<std::string> path;  // innermost first
    std::string what;
};

Schema::Schema(const json& root)
{
    // Has to be set before Compile: Def looks definitions up in it, and Fill tells the top level
    // by its address. The root is borrowed for the constructor's duration only; nodes hold copies
    // of what they need.
    loading_ = &root;
    Compile(root, "");
    loading_ = nullptr;
}

// Defaulted here, where Node is complete, as destroying the unique_ptrs in nodes_ requires.
Schema::~Schema() = default;

// The index is taken before Fill, which appends nodes for the subschemas. The reference given to
// Fill outlives that growth because nodes_ holds pointers, so the Nodes themselves do not move.
int Schema::Compile(const json& s, const std::string& where)
{
    nodes_.push_back(std::make_unique<Node>());
    int k = static_cast<int>(nodes_.size() - 1);
    Fill(*nodes_.back(), s, where);
    return k;
}

// Compiles a definition on first use, whether a "$ref" or the walk over "$defs" gets there first;
// later calls return the same index.
int Schema::Def(const std::string& name)
{
    for (const auto& [n, k] : defs_)
        if (n == name)
            return k;
    auto defs = loading_->find("$defs");
    if (defs == loading_->end() || !defs->is_object() || !defs->contains(name))
        throw std::runtime_error("schema: no definition \"" + name + "\"");
    // Registered before it is filled, so that a definition may refer to itself.
    nodes_.push_back(std::make_unique<Node>());
    int k = static_cast<int>(nodes_.size() - 1);
    defs_.emplace_back(name, k);
    Fill(*nodes_.back(), defs->at(name), "/$defs/" + name);
    return k;
}

void Schema::Fill(Node& n, const json& s, const std::string& where)
{
    if (s.is_boolean()) {
        // The schema true leaves the node at its defaults, which accept anything.
        n.never = !s.get<bool>();
        return;
    }
    // Throws in every case, so the code after a failed test may rely on what was tested.
    auto fail = [&where](const std::string& key, const char* what) {
        throw std::runtime_error("schema: at " + where + ": \"" + key + "\" " + what);
    };
    if (!s.is_object())
        fail("", "is no schema");
    auto schemas = [&](const std::string& key, const json& list, std::vector<int>& to) {
        if (!list.is_array() || list.empty())
            fail(key, "is not a list of schemas");
        for (std::size_t i = 0; i < list.size(); ++i)
            to.push_back(Compile(list[i], where + "/" + key + "/" + std::to_string(i)));
    };
    for (const auto& [key, v] : s.items()) {
        std::string at = where + "/" + key;
        if (key == "$schema" || key == "$id" || key == "title" || key == "description") {
            continue;
        } else if (key == "$defs") {
            // Going through all definitions also compiles those nothing refers to, so an unknown
            // keyword in one of them is refused too.
            if (&s != loading_ || !v.is_object())
                fail(key, "is read at the top level only");
            for (const auto& def : v.items())
                Def(def.key());
        } else if (key == "$ref") {
            static const std::string prefix = "#/$defs/";
            // With no further slash and no ~ or % escape, the text behind the prefix is the
            // definition's name letter for letter: "#/$defs/word" gives "word".
            if (!v.is_string() || !v.get<std::string>().starts_with(prefix) ||
                v.get<std::string>().find_first_of("/~%", prefix.size()) != std::string::npos)
                fail(key, "refers elsewhere than to a definition by its plain name");
            n.ref = Def(v.get<std::string>().substr(prefix.size()));
        } else if (key == "type") {
            if (v.is_string()) {
                n.types = TypeBit(v.get<std::string>(), at);
            } else if (v.is_array() && !v.empty()) {
                for (const json& t : v) {
                    if (!t.is_string())
                        fail(key, "is not a type's name");
                    n.types |= TypeBit(t.get<std::string>(), at);
                }
            } else {
                fail(key, "is not a type or a list of types");
            }
            // For messages, the list without its brackets: ["string","null"] becomes
            // "string","null".
            n.typeNames = v.is_string() ? v.dump() : v.dump().substr(1, v.dump().size() - 2);
        } else if (key == "properties") {
            if (!v.is_object())
                fail(key, "is not an object of schemas");
            for (const auto& p : v.items())
                n.properties[p.key()].node = Compile(p.value(), at + "/" + p.key());
        } else if (key == "additionalProperties") {
            n.additional = Compile(v, at);
        } else if (key == "required") {
            if (!v.is_array() || !std::all_of(v.begin(), v.end(), [](const json& r) { return r.is_string(); }))
                fail(key, "is not a list of names");
            // Each required name takes one bit of a 64-bit mask, so the last shift allowed is 63.
            if (v.size() > 64)
                fail(key, "names more than the 64 members this validator counts");
            for (const json& r : v) {
                n.required.push_back(r.get<std::string>());
                // "properties" and "required" fill different fields of the same entry, so their
                // order does not matter. A name that is only required keeps node -1 and is left to
                // "additionalProperties".
                n.properties[r.get<std::string>()].bit = std::uint64_t{1} << (n.required.size() - 1);
                n.allRequired |= std::uint64_t{1} << (n.required.size() - 1);
            }
        } else if (key == "const") {
            if (v.is_structured())
                fail(key, "is an object or an array, which this validator does not compare");
            n.constant = v;
        } else if (key == "enum") {
            if (!v.is_array() || v.empty() || std::any_of(v.begin(), v.end(), [](const json& e) { return e.is_structured(); }))
                fail(key, "is not a list of nulls, booleans, numbers and strings");
            n.enumeration = v.get<std::vector<json>>();
        } else if (key == "items") {
            n.items = Compile(v, at);
        } else if (key == "if") {
            n.ifs = Compile(v, at);
        } else if (key == "then") {
            n.then = Compile(v, at);
        } else if (key == "minimum" || key == "maximum") {
            if (!v.is_number())
                fail(key, "is not a number");
            (key == "minimum" ? n.minimum : n.maximum) = v;
        } else if (key == "pattern") {
            if (!v.is_string())
                fail(key, "is not a string");
            n.patternText = v.get<std::string>();
            try {
                // libstdc++'s default executor recurses once per character a repetition
                // matches and overflows the stack on a string of some thousand bytes; its
                // breadth-first one, which this flag of its own selects, does not.
                n.pattern.emplace(n.patternText, std::regex::ECMAScript | std::regex_constants::__polynomial);
            } catch (const std::regex_error& e) {
                fail(key, e.what());
            }
        } else if (key == "minLength") {
            // Refuses a negative number and also 2.0, which the parser stores as a float.
            if (!v.is_number_unsigned())
                fail(key, "is not a count");
            n.minLength = v.get<std::size_t>();
        } else if (key == "anyOf") {
            schemas(key, v, n.anyOf);
        } else if (key == "allOf") {
            schemas(key, v, n.allOf);
        } else {
            fail(key, "is a keyword this validator does not implement");
        }
    }
}

// Holds value k to a node and stops at the first violation. A null fault makes the call a mere
// trial that records nothing. Although const, it updates the nodes' matching sets without a lock,
// so checks with one Schema must not run at the same time on several threads.
bool Schema::Valid(int node, const Document& doc, std::size_t k, Fault* fault) const
{
    const Node& n = *nodes_[static_cast<std::size_t>(node)];
    const Document::Value& v = doc[k];
    auto no = [&](const std::string& what) {
        if (fault)
            fault->what = Show(doc, v) + " " + what;
        return false;
    };
    // Called as the recursion unwinds, so the deepest segment comes first: a fault in element 2 of
    // member "a" leaves "2", then "a".
    auto inside = [fault](std::string segment) {
        if (fault)
            fault->path.push_back(std::move(segment));
        return false;
    };
    if (n.never)
        return no("is not allowed here");
    // The keywords beside a "$ref" still count, so success here goes on to the checks below.
    if (n.ref >= 0 && !Valid(n.ref, doc, k, fault))
        return false;
    if (n.types && !(TypesOf(v) & n.types))
        return no("is not of type " + n.typeNames);
    if (n.constant && !Equal(doc, v, *n.constant))
        return no("is not " + Show(*n.constant));
    if (n.enumeration &&
        std::none_of(n.enumeration->begin(), n.enumeration->end(), [&](const json& e) { return Equal(doc, v, e); }))
        return no("is not one of " + Show(json(*n.enumeration)));
    // The scalar is null for anything but a boolean or a number, so other types pass "minimum" and
    // "maximum" untouched, as JSON Schema wants.
    if (v.scalar.is_number()) {
        if (n.minimum && v.scalar < *n.minimum)
            return no("is less than the minimum of " + n.minimum->dump());
        if (n.maximum && v.scalar > *n.maximum)
            return no("is greater than the maximum of " + n.maximum->dump());
    }
    if (v.type == json::value_t::string) {
        std::string_view s = doc.String(v);
        if (n.minLength && CodePoints(s) < *n.minLength)
            return no("is shorter than " + std::to_string(*n.minLength));
        if (n.pattern && !n.matching.contains(s)) {
            if (!std::regex_search(s.begin(), s.end(), *n.pattern))
                return no("does not match \"" + n.patternText + "\"");
            // Starting afresh when full bounds the memory; forgetting a match costs one more
            // search and changes no result.
            if (n.matching.size() == kMatching)
                n.matching.clear();
            n.matching.emplace(s);
        }
    }
    if (v.type == json::value_t::object) {
        std::uint64_t found = 0;  // a bit per required member
        for (std::size_t m = k + 1; m < v.end; m = doc[m].end) {
            std::string_view key = doc.Key(doc[m]);
            auto p = n.properties.find(key);
            int sub = n.additional;
            // A named member goes to its own schema, or to "additionalProperties" when only
            // "required" names it.
            if (p != n.properties.end()) {
                found |= p->second.bit;
                sub = p->second.node >= 0 ? p->second.node : n.additional;
            } else if (sub >= 0 && nodes_[static_cast<std::size_t>(sub)]->never) {
                // Reported at the object, with the member's name in the message, instead of
                // descending to a bare "is not allowed here".
                return no("has a member \"" + std::string(key) + "\" the schema does not allow");
            }
            if (sub >= 0 && !Valid(sub, doc, m, fault))
                return inside(std::string(key));
        }
        // The mask is a quick test, and the loop has the last word. A name listed twice in
        // "required" keeps only its later bit, so the masks differ even when the member is there,
        // and the loop then finds nothing missing.
        if (found != n.allRequired)
            for (const std::string& r : n.required)
                if (doc.Member(k, r) == std::string_view::npos)
                    return no("has no member \"" + r + "\"");
    }
    if (v.type == json::value_t::array && n.items >= 0) {
        std::size_t i = 0;
        for (std::size_t m = k + 1; m < v.end; m = doc[m].end, ++i)
            if (!Valid(n.items, doc, m, fault))
                return inside(std::to_string(i));
    }
    // "if" is a trial whose failure is no violation, hence the null fault; "then" reports its own.
    // Either keyword without the other has no effect.
    if (n.ifs >= 0 && n.then >= 0 && Valid(n.ifs, doc, k, nullptr) && !Valid(n.then, doc, k, fault))
        return false;
    for (int sub : n.allOf)
        if (!Valid(sub, doc, k, fault))
            return false;
    // The branches are tried without a fault, so the segments of failed ones do not end up in the
    // path of the report.
    if (!n.anyOf.empty() &&
        std::none_of(n.anyOf.begin(), n.anyOf.end(), [&](int sub) { return Valid(sub, doc, k, nullptr); }))
        return no("is valid under none of the schemas of anyOf");
    return true;
}

std::string Schema::Check(const Document& doc) const
{
    Fault f;
    if (Valid(0, doc, 0, &f))
        return {};
    std::string at;
    // Turns the path outermost first into a JSON Pointer: "2", "a" becomes /a/2. A ~ or / inside a
    // name is written ~0 or ~1, so that it is not taken for a separator.
    for (auto s = f.path.rbegin(); s != f.path.rend(); ++s) {
        at += '/';
        for (char c : *s)
            at += c == '~' ? "~0" : c == '/' ? "~1" : std::string(1, c);
    }
    return "at " + (at.empty() ? "/" : at) + ": " + f.what;
}

const Document& HoldToSchema(std::string_view text)
{
    static const Schema schema = [] {
        try {
            std::ifstream in(YAVU_ZEQDUMP_SCHEMA);
            // Builds the Schema in place in the static variable, which it needs, since its
            // unique_ptrs rule out a copy. An unreadable file gives the parser no JSON, and the
            // exception ends in the abort below.
            return Schema(json::parse(in));
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s: %s\n", YAVU_ZEQDUMP_SCHEMA, e.what());
            std::abort();
        }
    }();
    // Static so that its buffers serve each call in turn, which is also why the returned reference
    // shows new contents after the next one.
    static Document doc;
    std::string fault = doc.Read(text) ? schema.Check(doc) : "not JSON";
    if (!fault.empty()) {
        std::fprintf(stderr, "zeqdump's JSON document does not match its schema: %s\n", fault.c_str());
        __builtin_trap();
    }
    return doc;
}

}  // namespace yavu::fuzz

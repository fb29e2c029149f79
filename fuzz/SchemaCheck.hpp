// A JSON Schema (2020-12) validator for exactly the keywords zeqdump's schema uses, so that
// the fuzz targets hold every document they make to it in-process: "$ref" to "#/$defs/...",
// "type", "properties", "additionalProperties", "required", "const", "enum", "items",
// "if"/"then", "minimum"/"maximum", "pattern", "minLength", "anyOf" and "allOf"; "$schema",
// "$id", "title" and "description" are annotations. A schema with any other keyword is
// refused when loaded, so that a later change of the schema is never half-checked.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace yavu::fuzz {

// A JSON text read with nlohmann/json's SAX parser into one array of values in document
// order, each container followed by its members' values, in buffers that the next text
// reuses: under AddressSanitizer, nlohmann::json's allocation per value costs a fuzz input
// more than describing it.
class Document {
public:
    struct Value {
        nlohmann::json::value_t type;
        std::size_t end;               // one past the last value of its members
        std::size_t key, keyLength;    // its name in the enclosing object, in the text buffer
        std::size_t text, textLength;  // a string's characters, in the text buffer
        nlohmann::json scalar;         // a null, boolean or number
    };

    // False when text is not one JSON text.
    bool Read(std::string_view text);

    const Value& operator[](std::size_t k) const { return values_[k]; }
    std::string_view Key(const Value& v) const { return {chars_.data() + v.key, v.keyLength}; }
    std::string_view String(const Value& v) const { return {chars_.data() + v.text, v.textLength}; }
    // The value of the object at k's member of that name, or npos.
    std::size_t Member(std::size_t k, std::string_view name) const;
    // The number of members of the object or array at k.
    std::size_t Size(std::size_t k) const;

private:
    struct Reader;
    std::vector<Value> values_;
    std::string chars_;
    std::vector<std::size_t> open_;  // the containers being read
};

class Schema {
public:
    // Throws std::runtime_error, naming the keyword and where it is, for a keyword or a
    // reference this validator does not implement.
    explicit Schema(const nlohmann::json& root);
    ~Schema();

    // Empty when the document is valid, else its first violation found: "at POINTER: WHAT".
    [[nodiscard]] std::string Check(const Document& doc) const;

private:
    struct Node;
    struct Fault;
    int Compile(const nlohmann::json& s, const std::string& where);
    void Fill(Node& n, const nlohmann::json& s, const std::string& where);
    int Def(const std::string& name);
    bool Valid(int node, const Document& doc, std::size_t k, Fault* fault) const;

    const nlohmann::json* loading_ = nullptr;   // the root while the constructor compiles it
    std::vector<std::unique_ptr<Node>> nodes_;  // the root is the first; stable while compiling
    std::vector<std::pair<std::string, int>> defs_;
};

// Reads one document zeqdump wrote (its newline at the end) and holds it to
// dumper/zeqdump.schema.json, which is read once per process; prints where and what and
// traps, so that libFuzzer records the input, when the text is no JSON or the document
// does not match. The document lasts until the next call.
const Document& HoldToSchema(std::string_view text);

}  // namespace yavu::fuzz

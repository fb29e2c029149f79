// zeqdump's reading of object files and module images. A description holds every field,
// table entry, instruction and finding of one file; the text and JSON views are made from
// it and show the same things.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace Dump {

using Json = nlohmann::ordered_json;

struct Options {
    bool fileOffsets = false;  // offsets counted from the start of the file
};

// Describes the file's bytes: a module image when they start with the magic, else an object
// file, or neither. Reads nothing outside data[0, size).
Json Describe(const std::string& name, const std::uint8_t* data, std::size_t size, const Options& options);

// What a description holds of the file: its errors and warnings.
int Errors(const Json& d);
int Warnings(const Json& d);

// The text view: a line "== name", the headers and tables and/or the code listing, then
// the findings.
struct View {
    bool headers = true;
    bool code = true;
};
std::string Text(const Json& d, const View& view);

// One line per finding, each led by the file's name.
std::string FindingLines(const Json& d);

}  // namespace Dump

// zeqdump's reading of object files and module images into a listing and findings.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Dump {

struct Report {
    std::vector<std::string> lines;  // the description, in order, findings among them
    int errors = 0;
    int warnings = 0;
};

// Describes the file's bytes: a module image when they start with the magic, else an
// object file. Reads nothing outside data[0, size).
Report File(const std::uint8_t* data, std::size_t size);

}  // namespace Dump

// Holds each line of DOCUMENTS, a JSON text, to SCHEMA with the fuzz targets' validator and
// prints "valid" or "invalid at POINTER: WHAT" for it, a line each; schema_agree.py
// compares the verdicts with Python's jsonschema. A schema the validator refuses: status 2.
// Usage: schemacheck SCHEMA DOCUMENTS
#include <cstdio>
#include <exception>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>

#include "SchemaCheck.hpp"

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: schemacheck SCHEMA DOCUMENTS\n");
        return 2;
    }
    std::optional<yavu::fuzz::Schema> schema;
    try {
        std::ifstream in(argv[1]);
        schema.emplace(nlohmann::json::parse(in));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "schemacheck: %s: %s\n", argv[1], e.what());
        return 2;
    }
    std::ifstream docs(argv[2]);
    yavu::fuzz::Document doc;
    for (std::string line; std::getline(docs, line);) {
        std::string fault = doc.Read(line) ? schema->Check(doc) : "not JSON";
        std::cout << (fault.empty() ? "valid" : "invalid " + fault) << '\n';
    }
    return std::cout.flush() ? 0 : 1;
}

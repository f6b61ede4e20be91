#pragma once
// Reads tests/data/vectors/*.vec: records of "Name = value" lines separated by blank lines,
// '#' comments. Hex fields are decoded by the caller with Hex().

#include <map>
#include <string>
#include <vector>

namespace cofferlane::test {

struct VectorRecord {
    int line = 0;  // where the record starts, for failure messages
    std::map<std::string, std::string> fields;

    [[nodiscard]] bool Has(const std::string& name) const { return fields.count(name) != 0; }
    [[nodiscard]] const std::string& Get(const std::string& name) const;
};

// Throws std::runtime_error when the file cannot be read or a line is malformed.
[[nodiscard]] std::vector<VectorRecord> ReadVectorFile(const std::string& name);

// Hex text to bytes; throws on odd length or a non-hex character.
[[nodiscard]] std::string Hex(const std::string& hex);
[[nodiscard]] std::string ToHex(const std::string& bytes);

}  // namespace cofferlane::test

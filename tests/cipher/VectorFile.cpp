/*
 * Parses the known-answer files in the directory the build passes as COFFERLANE_VECTOR_DIR into
 * records of name/value fields, and converts between hex text and bytes. ReadVectorFile reads line
 * by line: a line that is empty after trimming ends the current record, a '#' line is skipped, and
 * every other line must contain '='. Each record keeps the line of its first field so that Get and
 * test traces can point to it.
 */
#include "VectorFile.h"

#include <fstream>
#include <stdexcept>

#ifndef COFFERLANE_VECTOR_DIR
#error "COFFERLANE_VECTOR_DIR must name tests/data/vectors"
#endif

namespace cofferlane::test {

namespace {
std::string Trim(const std::string& s) {
    const auto b = s.find_first_not_of(" \t\r");
    // An all-blank line returns empty here, so below this point e is never less than b.
    if (b == std::string::npos) return {};
    const auto e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}
}  // namespace

const std::string& VectorRecord::Get(const std::string& name) const {
    const auto it = fields.find(name);
    if (it == fields.end())
        throw std::runtime_error("vector at line " + std::to_string(line) + " has no " + name);
    return it->second;
}

std::vector<VectorRecord> ReadVectorFile(const std::string& name) {
    const std::string path = std::string(COFFERLANE_VECTOR_DIR) + "/" + name;
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::vector<VectorRecord> records;
    VectorRecord current;
    std::string raw;
    int lineNo = 0;
    // Only a record holding fields is kept, so runs of blank lines and a blank line before the
    // first record add nothing.
    auto flush = [&] {
        if (!current.fields.empty()) records.push_back(current);
        current = VectorRecord{};
    };
    while (std::getline(in, raw)) {
        ++lineNo;
        const std::string line = Trim(raw);
        if (line.empty()) {
            flush();
            continue;
        }
        // A comment line does not end a record, so comments may sit between the fields of one
        // record.
        if (line[0] == '#') continue;
        const auto eq = line.find('=');
        if (eq == std::string::npos)
            throw std::runtime_error(path + ":" + std::to_string(lineNo) + ": no '='");
        if (current.fields.empty()) current.line = lineNo;
        // The split is at the first '=', so a value may itself contain '='. A repeated name
        // overwrites the earlier value.
        current.fields[Trim(line.substr(0, eq))] = Trim(line.substr(eq + 1));
    }
    // This keeps the last record when the file does not end with a blank line.
    flush();
    return records;
}

// Each pair of digits becomes one byte, case-insensitively: "0aF1" gives 0x0A 0xF1.
std::string Hex(const std::string& hex) {
    if (hex.size() % 2 != 0) throw std::runtime_error("odd-length hex: " + hex);
    auto nibble = [&](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        throw std::runtime_error("bad hex: " + hex);
    };
    std::string out;
    for (std::size_t i = 0; i < hex.size(); i += 2)
        out.push_back(char((nibble(hex[i]) << 4) | nibble(hex[i + 1])));
    return out;
}

std::string ToHex(const std::string& bytes) {
    // Uppercase only: the byte 0x5A gives "5A". Expected values compared as text must therefore be
    // uppercase.
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

}  // namespace cofferlane::test

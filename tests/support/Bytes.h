#pragma once
// Whole files as bytes, reproducible pseudo-random contents, and what a folder holds.

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace cofferlane::test {

using Bytes = std::vector<std::uint8_t>;

// The whole file; empty when it cannot be read.
[[nodiscard]] Bytes ReadAll(const std::string& path);
// Replaces the file's contents with data.
void WriteAll(const std::string& path, const Bytes& data);
// The same for text (a password file, a program's output saved to a file).
[[nodiscard]] std::string ReadText(const std::string& path);
void WriteText(const std::string& path, const std::string& text);
// n bytes that depend only on n and seed, so a test and a fixture generator agree on them.
[[nodiscard]] Bytes RandomBytes(std::size_t n, unsigned seed = 1);
// Every entry under dir (files and folders), as paths relative to dir.
[[nodiscard]] std::set<std::string> Entries(const std::string& dir);
// Sets the HeaderCrc of a bank image whose folder table is empty, after a test changed its
// header by hand (so that the change is the one thing wrong with it).
void SealHeaderCrc(Bytes& bank);

}  // namespace cofferlane::test

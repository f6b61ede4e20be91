#pragma once
// What random reads of one bank's files keep between calls (BankEngine::ReadFileAt): for each
// banked file seen, its plaintext size and how far the CRC of its stored data has been
// followed from the start; and, for an OFB bank, checkpoints of the key stream.
//
// Every file of a bank is sealed from the same starting chain, so in OFB every file is
// combined with the same key stream, which depends on nothing but the key: one set of
// checkpoints serves every file, and a read part-way into a file regenerates at most one
// checkpoint interval of it. The checkpoints are key material and live in zeroing memory.
//
// Entries are keyed by where a record lies and the fingerprint of its bytes, so they stay right
// when other files are added or deleted, and a record that is replaced is simply a new entry.
// Not thread-safe: the caller runs one engine call at a time.

#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "cipher/SecureMemory.h"

namespace cofferlane {

class ReadCache {
  public:
    // Key stream blocks between two OFB checkpoints (16 KiB of key stream).
    static constexpr std::uint64_t kCheckpointBlocks = 2048;
    // A reader that skips ahead by at most this much still has the CRC followed: the bytes
    // between are read for the CRC alone. Readahead and small reorderings stay in reach.
    static constexpr std::uint64_t kCrcGapLimit = std::uint64_t{1} << 20;

    struct FileState {
        bool sizeKnown = false;
        bool damaged = false;         // the padding or the stored length is not as sealed
        std::uint64_t plainSize = 0;  // bytes the file decrypts to, as extraction writes them
        std::uint64_t crcDone = 0;    // stored bytes fed to the CRC so far, from the start
        std::uint32_t crc = 0xFFFFFFFFu;
        bool verified = false;  // read whole once and its CRC matched
        bool failed = false;    // read whole once and its CRC did not match
    };

    // Forgets everything (another bank, another key, or the bank was changed elsewhere).
    void Clear();
    // Forgets the files whose records are not listed in `live` (offset, fingerprint).
    template <class Keys>
    void Keep(const Keys& live) {
        for (auto it = m_files.begin(); it != m_files.end();)
            it = live.count(it->first) ? std::next(it) : m_files.erase(it);
    }

    [[nodiscard]] FileState& File(std::uint32_t offset, std::uint32_t fingerprint) {
        return m_files[{offset, fingerprint}];
    }
    [[nodiscard]] const FileState* Find(std::uint32_t offset, std::uint32_t fingerprint) const {
        const auto it = m_files.find({offset, fingerprint});
        return it == m_files.end() ? nullptr : &it->second;
    }

    // The checkpoints belong to one key: `identity` names it (cipher code, IV text and sealed
    // password of the bank); a different one clears the cache first.
    void Bind(const std::string& identity);

    // OFB: chain values at blocks 0, kCheckpointBlocks, 2 * kCheckpointBlocks, ... (8 bytes
    // each) after the first (which is the bank's starting chain and not stored).
    SecureBytes checkpoints;
    // OFB: the chain value where the last read stopped, so a sequential reader continues
    // without regenerating anything.
    std::uint64_t lastBlock = 0;
    SecureBytes lastChain;

  private:
    std::map<std::pair<std::uint32_t, std::uint32_t>, FileState> m_files;
    std::string m_identity;
};

}  // namespace cofferlane

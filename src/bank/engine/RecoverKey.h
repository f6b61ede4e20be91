#pragma once
// Which cipher code and IV text a password was used under, told from a damaged bank: the
// header's sealed password where the header reads, otherwise the sealed texts and the padding
// of the data of the records found. Only reads.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bank/format/BankFormat.h"
#include "bank/storage/File.h"
#include "cipher/SealContext.h"
#include "cipher/SecureMemory.h"

namespace cofferlane::engine {

enum class Fit { Good, Bad, Unknown };

// Whether a sealed text unseals exactly under `seal`; a text cut to its field width says
// nothing (a writer that stored sealed forms cut to their field left such texts).
[[nodiscard]] Fit CheckText(const SealContext& seal, std::string_view sealed, std::size_t width);

struct TextsFit {
    std::size_t good = 0;  // sealed texts that unseal exactly
    bool bad = false;      // one that cannot be a sealed form under this key
};
[[nodiscard]] TextsFit CheckTexts(const RecordImage& image, const SealContext& seal);

// The last plaintext block holds the 1..8 bytes of padding that sealing writes.
[[nodiscard]] bool PaddingIntact(const std::uint8_t* block) noexcept;
// Runs an OFB unseal `stream` over `bytes` bytes of data without reading them: its key stream
// does not depend on the data, so zeros do.
void SkipKeyStream(SealStream& stream, std::uint64_t bytes);

// One record the password is tried on.
struct KeySample {
    RecordImage image{};
    std::uint64_t dataAt = 0;
    std::uint32_t size = 0;
    bool crcGood = false;  // its data matches its CRC: only then does its tail say anything
};

// A cipher code and IV text the password may have been used under, and what speaks for it.
struct KeyTrial {
    std::uint16_t code = 0;
    std::string iv;
    bool primary = false;  // the header's own
    std::unique_ptr<SealContext> seal;
    bool password = false;  // the header's sealed password unseals to the password
    std::size_t fits = 0;   // records whose texts (and data tail) unseal
    std::size_t units = 0;  // texts and data tails that unseal exactly, over those records

    [[nodiscard]] bool Confident() const noexcept;
};

class KeySearch {
  public:
    // `key`: the bank key of the password; `ansi`: the password as the header seals it.
    // `header`: what lies where the header belongs; `structural`: it reads as a bank's.
    KeySearch(const std::uint8_t* key, std::string_view ansi, const BankHeader& header,
              bool structural);

    // The header's own sealed password fits: nothing else need be tried.
    [[nodiscard]] bool HeaderKey() const noexcept { return m_headerKey; }
    // With the header whole and its records where it says: a password that fits neither the
    // header nor a single listed record is wrong, said without reading the whole bank.
    [[nodiscard]] bool ObviouslyWrong(File& file, const std::vector<KeySample>& listed);
    // The trial the evidence favours, or none that is confident.
    [[nodiscard]] const KeyTrial* Choose(File& file, const std::vector<KeySample>& sample);

  private:
    void Add(std::uint16_t code, std::string_view iv, bool primary);

    const std::uint8_t* m_key;
    std::string_view m_ansi;
    const BankHeader& m_header;
    std::vector<KeyTrial> m_trials;
    bool m_headerKey = false;
};

}  // namespace cofferlane::engine

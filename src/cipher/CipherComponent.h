#pragma once
// What TBlowfish and TDES have in common: key and chaining-value state, result codes,
// padding, strings, files and the work buffer, all over the shared mode engine. Each
// component supplies only its core (block transform and key schedule) and its own
// enumerations.
//
// Result codes: 0 success; -1 no key set; -2 SetKey given an empty key; -4 a mode other than
// ECB and no SetIV yet; -5 a file write came up short (disk full), or a buffer count above
// the work buffer.
//
// Chaining: the chaining value is set by SetIV and advanced by every block, so two
// operations without a SetIV between them continue one chain.
//
// Malformed input is handled without reading or writing outside any buffer:
//  - DecryptString: input (after text decoding) whose length is not a multiple of 8: the
//    trailing 1..7 bytes are ignored and only whole blocks are decrypted; padding is then
//    removed by the last decrypted byte v: 1..8 removes v bytes, 0 or above 8 removes one.
//  - DecryptFile: an empty input gives an empty output; trailing bytes that do not fill a
//    block are ignored; the last decrypted byte v of the final chunk removes v bytes when v
//    is at most the chunk's length, and the whole final chunk otherwise. Result 0.
//  - EncryptBuffer/DecryptBuffer: a count above kWorkBufferSize returns -5 and changes
//    nothing; otherwise only the whole blocks within count are transformed (0 does nothing).
// File errors other than a short write (opening, reading, closing) throw CipherFileError.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "CipherTypes.h"

namespace cofferlane {

template <class Core>
class CipherComponent {
  public:
    static constexpr std::size_t kChunkSize = 4096;
    static constexpr std::size_t kWorkBufferSize = kChunkSize + kBlockSize;

    CipherComponent(const CipherComponent&) = delete;
    CipherComponent& operator=(const CipherComponent&) = delete;

    // Builds the key schedule afresh; -2 (and no change) for length 0.
    [[nodiscard]] int SetKey(const void* key, std::size_t length) noexcept;
    // Chaining value := zero, then byte i of text XORed into byte i mod 8.
    void SetIV(std::string_view text) noexcept;

    [[nodiscard]] int EncryptFile(const std::string& inputPath, const std::string& outputPath);
    [[nodiscard]] int DecryptFile(const std::string& inputPath, const std::string& outputPath);

    // Transform the first count bytes of the work buffer in place.
    [[nodiscard]] int EncryptBuffer(std::size_t count) noexcept;
    [[nodiscard]] int DecryptBuffer(std::size_t count) noexcept;
    [[nodiscard]] std::uint8_t* Buffer() noexcept { return m_buffer; }

    // Zeroes flags, chaining value, scratch blocks and key schedule; the mode stays.
    void Burn() noexcept;

    [[nodiscard]] bool KeySet() const noexcept { return m_keySet; }
    [[nodiscard]] bool IVSet() const noexcept { return m_ivSet; }
    [[nodiscard]] const std::uint8_t* ChainingValue() const noexcept { return m_iv; }

  protected:
    CipherComponent() = default;
    ~CipherComponent();

    // The precondition checks shared by every transforming operation.
    [[nodiscard]] int Check() const noexcept;
    // Pads and encrypts in into out (raw ciphertext).
    void EncryptPadded(std::string_view in, std::string& out) noexcept;
    // Decrypts whole blocks of in and strips the padding into out.
    void DecryptUnpad(std::string_view in, std::string& out) noexcept;

    ModeOfOperation m_mode = ModeOfOperation::ECB;

  private:
    bool m_keySet = false;
    bool m_ivSet = false;
    std::uint8_t m_iv[kBlockSize] = {};
    std::uint8_t m_temp[kBlockSize] = {};   // scratch block
    std::uint8_t m_block[kBlockSize] = {};  // scratch block
    Core m_core{};
    std::uint8_t m_buffer[kWorkBufferSize] = {};
};

}  // namespace cofferlane

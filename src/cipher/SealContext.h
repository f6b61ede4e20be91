#pragma once
// The sealing routines: the one way the bank engine and the program encrypt.
//
// A bank names its cipher and mode with a 16-bit cipher code and carries an IV text; the
// bank key is the 20-byte SHA-1 digest of the password. SealContext binds the three once
// and keeps the expanded key schedule, so that sealing the hundreds of texts of a listing
// does not rerun the key schedule for each one. Every operation still starts a fresh chain
// from the IV text, exactly as a fresh SetIV/SetKey/operation/Burn sequence would, so the
// bytes produced are those of the component contract.
//
// Cipher codes: 85, 88, 96, 98 = Blowfish ECB, CBC, CFB, OFB; 101, 104, 112, 114 = DES ECB,
// CBC, CFB, OFB. A code inside 85..98 or 101..114 but not in that list selects the cipher
// and keeps the component's default mode (Blowfish ECB, DES CBC). A code outside both
// ranges selects nothing: strings seal to "" and files are not written.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "CipherTypes.h"
#include "SecureMemory.h"

namespace cofferlane {

inline constexpr std::size_t kBankKeySize = 20;

// CipherFamily and ModeOfOperation live in CipherTypes.h.

// The cipher codes a bank is made with, one for each cipher and mode: Blowfish in ECB, CBC,
// CFB and OFB, then DES in the same four modes.
inline constexpr std::array<std::uint16_t, 8> kCipherCodes = {85, 88, 96, 98, 101, 104, 112, 114};

// Whether `cipherCode` is one of kCipherCodes (a code in the ranges below that is not one
// still selects a cipher, but no bank is made or re-keyed with it).
[[nodiscard]] bool IsCipherCode(std::uint16_t cipherCode) noexcept;
// The code of `family` in `mode`; 0 for CipherFamily::None.
[[nodiscard]] std::uint16_t CipherCodeFor(CipherFamily family, ModeOfOperation mode) noexcept;

struct CipherSelection {
    CipherFamily family = CipherFamily::None;
    ModeOfOperation mode = ModeOfOperation::ECB;
};

// Which component and mode a cipher code selects (the range rule above).
[[nodiscard]] CipherSelection SelectCipher(std::uint16_t cipherCode) noexcept;

// Length of the sealed form of a plaintext of n bytes under `family`; it depends on nothing
// else (not the key, the mode or the IV text). 0 for CipherFamily::None, which seals nothing.
[[nodiscard]] std::size_t SealedLength(CipherFamily family, std::size_t n) noexcept;

// Called when a component refuses a sealing operation (it cannot once keyed, but the
// program reports it: a message box of language strings 14/15 and a log line).
// Arguments: the log line, e.g. "Internal Error running MainForm.Blowfish1.EncryptString".
using SealFailureHandler = std::function<void(std::string_view logLine)>;

class BlockModeEngine;  // private: keyed cipher + mode engine

// Streams one sealed file: the component's file encryption of a whole plaintext, chunk by
// chunk, as one unbroken chain (the same bytes EncryptFile/DecryptFile produce).
class SealStream {
  public:
    SealStream(SealStream&&) noexcept;
    SealStream& operator=(SealStream&&) noexcept;
    ~SealStream();  // zeroes the chaining value and the key schedule copy

    // Encrypts (seal stream) or decrypts (unseal stream) n bytes in place; n % 8 == 0.
    // Bulk sizes such as 32000 bytes are the fast path. Should n not be a multiple of 8,
    // only its whole blocks are transformed and the last n % 8 bytes are left untouched.
    void Update(std::uint8_t* data, std::size_t n);

    // Seal stream only, once, at the end: the last len plaintext bytes (any len) lie at
    // tail, which has room for len + 8 bytes. Appends the 1..8 padding bytes, encrypts the
    // whole of it and returns the ciphertext length (8 * (len / 8 + 1)). On an unseal stream
    // it does nothing and returns 0.
    [[nodiscard]] std::size_t Final(std::uint8_t* tail, std::size_t len);

    // Unseal stream only, once, at the end: decrypts the last n bytes at tail and returns
    // how many of them are plaintext once the padding is dropped (n - v for the last
    // decrypted byte v; 0 when v exceeds n). A trailing partial block is ignored.
    [[nodiscard]] std::size_t FinalUnseal(std::uint8_t* tail, std::size_t n);

  private:
    friend class SealContext;
    explicit SealStream(std::unique_ptr<BlockModeEngine> engine, bool encrypt);
    std::unique_ptr<BlockModeEngine> m_engine;
    bool m_encrypt;
};

class SealContext {
  public:
    // key: kBankKeySize bytes. ivText: the raw bytes of the header's IvText value (honouring
    // its length byte: usually empty). The key is copied into owned, zeroing memory.
    SealContext(std::uint16_t cipherCode, std::string_view ivText, const std::uint8_t* key,
                SealFailureHandler onFailure = {});
    SealContext(SealContext&&) noexcept;
    SealContext& operator=(SealContext&&) noexcept;
    ~SealContext();  // zeroes the key and the expanded schedule

    [[nodiscard]] CipherSelection Selection() const noexcept { return m_selection; }
    [[nodiscard]] bool Selects() const noexcept { return m_selection.family != CipherFamily::None; }

    // SealString / UnsealString of the component contract: Blowfish output is the printable
    // 64-character text encoding; DES output is raw bytes (a multiple of 8, 8 for "").
    [[nodiscard]] std::string SealString(std::string_view text) const;
    [[nodiscard]] std::string UnsealString(std::string_view sealed) const;
    [[nodiscard]] SecureString SealSecret(std::string_view text) const;
    [[nodiscard]] SecureString UnsealSecret(std::string_view sealed) const;
    // The text, only when `sealed` is exactly what SealString gives for it here: a sealed form
    // of a length sealing makes (Blowfish: the canonical text encoding of whole blocks), whose
    // padding is intact. nullopt otherwise: damage, or another key, cipher or mode (a wrong key
    // passes by chance about once in 256 texts). Empty input gives nullopt: it proves nothing.
    [[nodiscard]] std::optional<SecureString> UnsealExact(std::string_view sealed) const;

    // Length of the sealed form of a plaintext of n bytes (Blowfish: encoded characters).
    [[nodiscard]] std::size_t SealedLength(std::size_t n) const noexcept;

    // Fresh chains for sealing or unsealing one file's data. Requires Selects().
    [[nodiscard]] SealStream BeginSeal() const;
    [[nodiscard]] SealStream BeginUnseal() const;
    // An unseal stream that starts part-way into a file, with the chaining value of the block
    // before: the ciphertext of that block (CBC, CFB) or the key stream block it was
    // combined with (OFB). Block 0 starts from BeginUnseal's value; ECB ignores it.
    [[nodiscard]] SealStream BeginUnsealAt(const std::uint8_t chain[kBlockSize]) const;

  private:
    CipherSelection m_selection;
    std::unique_ptr<BlockModeEngine> m_prototype;  // keyed, chain at the IV
    SealFailureHandler m_onFailure;
};

// CheckPassword: true when unsealing the stored sealed password with SHA-1(typed) gives
// back exactly the typed text.
[[nodiscard]] bool CheckPassword(std::string_view typed, std::string_view sealedPassword,
                                 std::uint16_t cipherCode, std::string_view ivText);

// The bank key: SHA-1 of the password bytes, as typed.
[[nodiscard]] SecureBytes BankKeyFromPassword(std::string_view password);

}  // namespace cofferlane

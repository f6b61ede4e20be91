#pragma once
// An open bank: the bank header, the bank key and the sealing context built from them. The
// program and the CLI hold one Bank between operations; every engine routine takes it.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "bank/format/BankFormat.h"
#include "cipher/SealContext.h"
#include "cipher/SecureMemory.h"

namespace cofferlane {

// Why an open bank may only be read (found when it was opened).
enum class ReadOnly {
    No,
    FileNotWritable,    // the bank file (or its file system) cannot be written
    FolderNotWritable,  // no journal can be made beside it, so no change can be made safely
    HeaderDamaged,      // HeaderCrc fails and no journal explains it
};

class Bank {
  public:
    Bank() = default;
    Bank(Bank&&) noexcept = default;
    Bank& operator=(Bank&&) noexcept = default;
    ~Bank();  // zeroes the key (SecureBytes) and drops the sealing context

    BankHeader header;
    // Set by BankEngine::OpenBank; every engine routine that changes a bank refuses while it is
    // not No.
    ReadOnly readOnly = ReadOnly::No;

    // Sets the bank key to SHA-1 of the password (UTF-8, converted to the bank's single-byte
    // code page first) and drops the cached sealing context.
    void SetPassword(std::string_view passwordUtf8);
    // Sets the key directly (20 bytes).
    void SetKey(const std::uint8_t* key);
    [[nodiscard]] bool HasKey() const noexcept { return m_key.size() == kBankKeySize; }
    [[nodiscard]] const SecureBytes& Key() const noexcept { return m_key; }

    // The sealing context for the header's cipher code and IV text under the bank key; built
    // on first use and kept (the expanded key schedule is reused for every text of a listing).
    // Rebuilt when the key, the cipher code or the IV text changed.
    [[nodiscard]] const SealContext& Seal();

    // Prepares a new bank: zeroes the header, sets path, cipher code and key, and stores the
    // password sealed under its own key. Throws BankIoError (TooLong) when the sealed password
    // cannot fit its field.
    void InitNew(std::string_view path, std::uint16_t cipherCode, std::string_view passwordUtf8);

    // Sets the key from the password and stores the password sealed under it, with the
    // header's cipher code and IV text, in SealedPassword. Throws BankIoError (TooLong, named
    // after `operation`) when the sealed password cannot fit its field.
    void SealPassword(std::string_view passwordUtf8, std::string_view operation);

    // Forgets the header and the key (the program's ResetBankState).
    void Reset();

    [[nodiscard]] bool IsOpen() const noexcept { return !header.BankPath.empty(); }

  private:
    SecureBytes m_key;
    std::unique_ptr<SealContext> m_seal;
    std::uint16_t m_sealCode = 0;
    std::string m_sealIv;
};

}  // namespace cofferlane

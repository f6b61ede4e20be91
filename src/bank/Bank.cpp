/*
 * Keeps a bank's key and a cached SealContext consistent with its header. A key change drops the
 * cache, and Seal rebuilds it when the cipher code or IV text no longer match; the password paths
 * scrub their single-byte copies.
 */
#include "bank/Bank.h"

#include "bank/BankIoError.h"
#include "bank/format/Windows1252.h"

namespace cofferlane {

Bank::~Bank() = default;

void Bank::SetPassword(std::string_view passwordUtf8) {
    std::string ansi = Utf8ToWindows1252(passwordUtf8);
    SecureBytes key = BankKeyFromPassword(ansi);
    // The converted copy holds the password in clear, so it is scrubbed once the key is derived.
    SecureZero(ansi.data(), ansi.size());
    SetKey(key.data());
}

void Bank::SetKey(const std::uint8_t* key) {
    m_key.assign(key, key + kBankKeySize);
    m_seal.reset();
}

const SealContext& Bank::Seal() {
    const std::string iv(header.IvTextValue());
    // Key changes are caught by SetKey resetting m_seal; the code and IV are compared here because
    // header is public and can be edited directly.
    if (!m_seal || m_sealCode != header.CipherCode || m_sealIv != iv) {
        static const std::uint8_t kNoKey[kBankKeySize] = {};
        m_seal =
            std::make_unique<SealContext>(header.CipherCode, iv, HasKey() ? m_key.data() : kNoKey);
        m_sealCode = header.CipherCode;
        m_sealIv = iv;
    }
    return *m_seal;
}

void Bank::InitNew(std::string_view path, std::uint16_t cipherCode, std::string_view passwordUtf8) {
    // Starting from a fresh header carries over no field of an earlier bank.
    header = BankHeader{};
    readOnly = ReadOnly::No;
    header.BankPath = std::string(path);
    header.CipherCode = cipherCode;
    SealPassword(passwordUtf8, "Creating bank file");
}

void Bank::SealPassword(std::string_view passwordUtf8, std::string_view operation) {
    // The key is set first so that the Seal calls below build their context under the new
    // password.
    SetPassword(passwordUtf8);
    std::string ansi = Utf8ToWindows1252(passwordUtf8);
    if (!Seal().Selects() || !FitsSealed(Seal(), ansi.size(), header_width::SealedPassword)) {
        SecureZero(ansi.data(), ansi.size());
        throw BankIoError(
            IoErrorKind::TooLong, std::string(operation), header.BankPath,
            Seal().Selects() ? "The password is too long for this cipher" : "Unknown cipher code");
    }
    header.SealedPassword = Seal().SealString(ansi);
    SecureZero(ansi.data(), ansi.size());
}

void Bank::Reset() {
    header = BankHeader{};
    readOnly = ReadOnly::No;
    // Handing the buffer back zeroes it; clear() alone would leave the key in memory.
    SecureBytes().swap(m_key);
    m_seal.reset();
}

}  // namespace cofferlane

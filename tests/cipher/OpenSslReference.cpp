/*
 * Wraps OpenSSL's EVP interface so tests can check Blowfish, DES, SHA-1 and Base64 results against
 * an independent implementation. The cipher and digest functions first call LoadProviders, which
 * loads the legacy and default providers once per process and throws if either is missing; the
 * providers are unloaded when the process exits. OsslCrypt turns family and mode into an OpenSSL
 * cipher name and fetches that cipher. It sets the key length before applying the key, switches
 * padding off, and returns exactly the bytes OpenSSL produced. OsslBase64 needs no provider.
 */
#include "OpenSslReference.h"

#include <openssl/evp.h>
#include <openssl/provider.h>

#include <memory>
#include <stdexcept>

namespace cofferlane::test {

namespace {

// Blowfish and single DES live in the legacy provider. Unloaded at exit so the leak
// checker of the sanitizer build sees a clean process.
struct Providers {
    OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(nullptr, "legacy");
    // Once a provider is loaded explicitly, OpenSSL no longer loads the default provider by
    // itself, so SHA-1 and the fetches still need this second load.
    OSSL_PROVIDER* fallback = OSSL_PROVIDER_load(nullptr, "default");
    ~Providers() {
        if (legacy != nullptr) OSSL_PROVIDER_unload(legacy);
        if (fallback != nullptr) OSSL_PROVIDER_unload(fallback);
    }
};

void LoadProviders() {
    // A function-local static is built once, even across threads, so every later call reuses it.
    // If a load failed, the object is already built, and every call throws again instead of
    // retrying.
    static const Providers providers;
    if (providers.legacy == nullptr || providers.fallback == nullptr)
        throw std::runtime_error("OpenSSL legacy provider not available");
}

// Any family other than Blowfish, None included, gets a DES name. A mode outside the four cases
// reaches the empty name, which makes EVP_CIPHER_fetch fail so OsslCrypt throws.
const char* CipherName(CipherFamily family, ModeOfOperation mode) {
    const bool bf = family == CipherFamily::Blowfish;
    switch (mode) {
        case ModeOfOperation::ECB:
            return bf ? "BF-ECB" : "DES-ECB";
        case ModeOfOperation::CBC:
            return bf ? "BF-CBC" : "DES-CBC";
        case ModeOfOperation::CFB:
            return bf ? "BF-CFB" : "DES-CFB";
        case ModeOfOperation::OFB:
            return bf ? "BF-OFB" : "DES-OFB";
    }
    return "";
}

}  // namespace

std::string OsslCrypt(CipherFamily family, ModeOfOperation mode, bool encrypt,
                      const std::string& key, const std::string& iv, const std::string& data) {
    LoadProviders();
    std::unique_ptr<EVP_CIPHER, decltype(&EVP_CIPHER_free)> cipher(
        EVP_CIPHER_fetch(nullptr, CipherName(family, mode), nullptr), EVP_CIPHER_free);
    if (!cipher) throw std::runtime_error("EVP_CIPHER_fetch failed");
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                        EVP_CIPHER_CTX_free);
    const auto* ivp = reinterpret_cast<const unsigned char*>(iv.data());
    // The first init passes the cipher without a key so the key length can be set before the key
    // is applied; Blowfish takes any length this way, while DES rejects sizes other than 8. In the
    // second init, -1 keeps the direction set by the first, and ECB gets no IV.
    if (EVP_CipherInit_ex2(ctx.get(), cipher.get(), nullptr, nullptr, encrypt ? 1 : 0, nullptr) !=
            1 ||
        EVP_CIPHER_CTX_set_key_length(ctx.get(), int(key.size())) != 1 ||
        EVP_CipherInit_ex2(ctx.get(), nullptr, reinterpret_cast<const unsigned char*>(key.data()),
                           mode == ModeOfOperation::ECB ? nullptr : ivp, -1, nullptr) != 1)
        throw std::runtime_error("EVP_CipherInit failed");
    // With padding off, an ECB or CBC input that is not a multiple of 8 makes EVP_CipherFinal_ex
    // fail and the call throws; the output never gains a padding block.
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
    // EVP_CipherUpdate may write up to the input length plus one block less a byte, so 16 spare
    // bytes cover the 8-byte block size.
    std::string out(data.size() + 16, '\0');
    int n1 = 0, n2 = 0;
    if (EVP_CipherUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &n1,
                         reinterpret_cast<const unsigned char*>(data.data()),
                         int(data.size())) != 1 ||
        EVP_CipherFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(out.data()) + n1, &n2) != 1)
        throw std::runtime_error("EVP_Cipher failed");
    // The buffer is trimmed to what Update and Final actually wrote, n1 + n2.
    out.resize(std::size_t(n1 + n2));
    return out;
}

std::string OsslSha1(const std::string& data) {
    LoadProviders();
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_Digest(data.data(), data.size(), md, &len, EVP_sha1(), nullptr) != 1)
        throw std::runtime_error("EVP_Digest failed");
    return std::string(reinterpret_cast<char*>(md), len);
}

std::string OsslBase64(const std::string& data) {
    // Four characters per started group of 3 bytes, plus one for the terminating NUL that
    // EVP_EncodeBlock writes. For example, 5 bytes need 4*((5+2)/3)+1 = 9.
    std::string out(4 * ((data.size() + 2) / 3) + 1, '\0');
    const int n =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                        reinterpret_cast<const unsigned char*>(data.data()), int(data.size()));
    // The count n excludes the NUL. For 5 bytes it is 8 and ends in one '=', which the loop then
    // strips, leaving 7 characters.
    out.resize(std::size_t(n));
    while (!out.empty() && out.back() == '=') out.pop_back();
    return out;
}

}  // namespace cofferlane::test

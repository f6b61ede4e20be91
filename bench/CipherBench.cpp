// Throughput of our ciphers, CRC-32 and SHA-1 against the references (OpenSSL's EVP with
// the same key, IV and mode; zlib's crc32), on 16 KiB to 1 MiB buffers. Ends with one
// "ratio" line per comparison.

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/provider.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "RatioReporter.h"
#include "cipher/Crc32.h"
#include "cipher/DesCore.h"
#include "cipher/SealContext.h"
#include "cipher/TSHA.h"

namespace {

using namespace cofferlane;

// The IV text for our sealing; Reference XOR-folds it onto 8 bytes, and since it has exactly 8
// characters each one lands in its own slot, while a 10-character text would XOR its last two into
// slots 0 and 1.
constexpr const char* kIvText = "bench iv";

// Fills n bytes from a generator seeded with 42, so each run and both sides of a comparison see
// identical data for a given size; each byte is the low 8 bits of one draw.
std::vector<std::uint8_t> RandomBuffer(std::size_t n) {
    std::vector<std::uint8_t> v(n);
    std::mt19937 rng(42);
    for (auto& b : v) b = std::uint8_t(rng());
    return v;
}

// Derives the bank key once, on first call, from a fixed password; our sealing and the OpenSSL
// reference both read these same kBankKeySize bytes.
const std::uint8_t* BankKey() {
    static const SecureBytes key = BankKeyFromPassword("benchmark password");
    return key.data();
}

struct Case {
    const char* name;  // e.g. "bf-cbc-enc"
    // Cipher code handed to SealContext; Reference takes 101 and above as DES.
    std::uint16_t code;
    bool encrypt;
    const char* evp;
};

void Ours(benchmark::State& state, Case c) {
    const auto n = std::size_t(state.range(0));
    auto buf = RandomBuffer(n);
    const SealContext ctx(c.code, kIvText, BankKey());
    // The stream is made once, outside the timed loop, so setup is not timed and each iteration
    // continues the same stream over the same buffer.
    SealStream stream = c.encrypt ? ctx.BeginSeal() : ctx.BeginUnseal();
    for (auto _ : state) {
        stream.Update(buf.data(), n);
        benchmark::DoNotOptimize(buf.data());
        benchmark::ClobberMemory();
    }
    // Bytes per iteration times iterations becomes the bytes_per_second counter that RatioReporter
    // turns into MB/s.
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(n));
}

void Reference(benchmark::State& state, Case c) {
    const auto n = std::size_t(state.range(0));
    auto buf = RandomBuffer(n);
    const bool des = c.code >= 101;
    // The same key, IV and mode our sealing uses: Blowfish takes the 20-byte key, DES the
    // key folded onto 8 bytes.
    std::uint8_t key[kBankKeySize];
    std::size_t keyLen = kBankKeySize;
    std::memcpy(key, BankKey(), kBankKeySize);
    if (des) {
        DesCore::FoldKey(BankKey(), kBankKeySize, key);
        keyLen = 8;
    }
    std::uint8_t iv[8] = {};
    for (std::size_t i = 0; i < std::strlen(kIvText); ++i) iv[i % 8] ^= std::uint8_t(kIvText[i]);
    std::unique_ptr<EVP_CIPHER, decltype(&EVP_CIPHER_free)> cipher(
        EVP_CIPHER_fetch(nullptr, c.evp, nullptr), EVP_CIPHER_free);
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                        EVP_CIPHER_CTX_free);
    // The cipher is set first without a key so the key length can be changed before the second
    // init supplies key and IV; Blowfish's 20-byte length must be in place before it is keyed.
    if (!cipher ||
        EVP_CipherInit_ex2(ctx.get(), cipher.get(), nullptr, nullptr, c.encrypt, nullptr) != 1 ||
        EVP_CIPHER_CTX_set_key_length(ctx.get(), int(keyLen)) != 1 ||
        EVP_CipherInit_ex2(ctx.get(), nullptr, key, iv, -1, nullptr) != 1) {
        state.SkipWithError("OpenSSL cipher unavailable");
        return;
    }
    // Without padding, a decrypting Update hands back every block instead of holding the last one
    // for EVP_CipherFinal_ex, which is never called; every size run is a multiple of 8.
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
    std::vector<std::uint8_t> out(n + 16);
    for (auto _ : state) {
        int len = 0;
        EVP_CipherUpdate(ctx.get(), out.data(), &len, buf.data(), int(n));
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(n));
}

template <std::uint32_t (*Fn)(std::uint32_t, const void*, std::size_t)>
void Crc(benchmark::State& state) {
    const auto n = std::size_t(state.range(0));
    const auto buf = RandomBuffer(n);
    std::uint32_t crc = kCrcInit;
    // The result is fed back as the next call's running value, so the call cannot be dropped and
    // the iterations chain like one long stream.
    for (auto _ : state) benchmark::DoNotOptimize(crc = Fn(crc, buf.data(), n));
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(n));
}

std::uint32_t ZlibCrc(std::uint32_t running, const void* p, std::size_t n) {
    // zlib keeps the finished value between calls; convert to our running form and back.
    return std::uint32_t(crc32(running ^ 0xFFFFFFFFu, static_cast<const Bytef*>(p), uInt(n))) ^
           0xFFFFFFFFu;
}

void ShaOurs(benchmark::State& state) {
    const auto n = std::size_t(state.range(0));
    const auto buf = RandomBuffer(n);
    TSHA sha;
    std::uint8_t digest[20];
    for (auto _ : state) {
        // Init on every iteration makes each pass hash the whole buffer from scratch, matching the
        // one-shot EVP_Digest in ShaRef.
        sha.Init();
        sha.Update(buf.data(), n);
        sha.Final(digest);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(n));
}

void ShaRef(benchmark::State& state) {
    const auto n = std::size_t(state.range(0));
    const auto buf = RandomBuffer(n);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    for (auto _ : state) {
        EVP_Digest(buf.data(), n, digest, &len, EVP_sha1(), nullptr);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(n));
}

void Sizes(benchmark::internal::Benchmark* b) {
    // Multiplier 4 from 16 KiB to 1 MiB gives four sizes, 16384, 65536, 262144 and 1048576 bytes,
    // each run for at least 0.05 s.
    b->RangeMultiplier(4)->Range(16 << 10, 1 << 20)->MinTime(0.05);
}

// Each code appears twice, once encrypting and once decrypting, under the same EVP name.
const Case kCases[] = {
    {"bf-ecb-enc", 85, true, "BF-ECB"},    {"bf-ecb-dec", 85, false, "BF-ECB"},
    {"bf-cbc-enc", 88, true, "BF-CBC"},    {"bf-cbc-dec", 88, false, "BF-CBC"},
    {"bf-cfb-enc", 96, true, "BF-CFB"},    {"bf-cfb-dec", 96, false, "BF-CFB"},
    {"bf-ofb-enc", 98, true, "BF-OFB"},    {"bf-ofb-dec", 98, false, "BF-OFB"},
    {"des-ecb-enc", 101, true, "DES-ECB"}, {"des-ecb-dec", 101, false, "DES-ECB"},
    {"des-cbc-enc", 104, true, "DES-CBC"}, {"des-cbc-dec", 104, false, "DES-CBC"},
    {"des-cfb-enc", 112, true, "DES-CFB"}, {"des-cfb-dec", 112, false, "DES-CFB"},
    {"des-ofb-enc", 114, true, "DES-OFB"}, {"des-ofb-dec", 114, false, "DES-OFB"},
};

}  // namespace

int main(int argc, char** argv) {
    // Blowfish and single DES live in OpenSSL's legacy provider.
    OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(nullptr, "legacy");
    // Loading legacy explicitly stops OpenSSL from loading its default provider on its own, so
    // default is loaded too, which SHA-1 and the other non-legacy algorithms need.
    OSSL_PROVIDER* fallback = OSSL_PROVIDER_load(nullptr, "default");
    if (legacy == nullptr || fallback == nullptr) {
        std::fprintf(stderr, "OpenSSL legacy provider not available\n");
        return 1;
    }
    for (const Case& c : kCases) {
        // The benchmark library adds "/<size>" to each name, giving the
        // "<comparison>/<side>/<size>" form that RatioReporter splits.
        benchmark::RegisterBenchmark((std::string(c.name) + "/ours").c_str(), Ours, c)
            ->Apply(Sizes);
        benchmark::RegisterBenchmark((std::string(c.name) + "/ref").c_str(), Reference, c)
            ->Apply(Sizes);
    }
    benchmark::RegisterBenchmark("crc32/ours", Crc<Crc32Update>)->Apply(Sizes);
    // A side other than ours or ref is reported against ref under the label crc32-portable.
    benchmark::RegisterBenchmark("crc32/portable", Crc<Crc32UpdatePortable>)->Apply(Sizes);
    benchmark::RegisterBenchmark("crc32/ref", Crc<ZlibCrc>)->Apply(Sizes);
    benchmark::RegisterBenchmark("sha1/ours", ShaOurs)->Apply(Sizes);
    benchmark::RegisterBenchmark("sha1/ref", ShaRef)->Apply(Sizes);

    benchmark::Initialize(&argc, argv);
    // Flags are parsed after registration; any argument the library did not consume ends the
    // program with 1.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    cofferlane::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Ratios are printed only after every run, since each side's figure is a mean over all of its
    // sizes.
    reporter.PrintRatios();
    benchmark::Shutdown();
    OSSL_PROVIDER_unload(legacy);
    OSSL_PROVIDER_unload(fallback);
    return 0;
}

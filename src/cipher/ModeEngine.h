#pragma once
// The one mode engine behind both ciphers: ECB, CBC, CFB and OFB with full 64-bit feedback
// over whole 8-byte blocks, for any core that offers EncryptHalves/DecryptHalves (one block
// as two big-endian 32-bit halves) and EncryptBlocks/DecryptBlocks (ECB over many blocks).
//
//   ECB  C = E(P)                       P = D(C)
//   CBC  C = E(P ^ IV); IV = C          P = D(C) ^ IV; IV = C
//   CFB  IV = E(IV); C = P ^ IV; IV = C IV = E(IV); P = C ^ IV; IV = C
//   OFB  IV = E(IV); C = P ^ IV         IV = E(IV); P = C ^ IV
//
// Where blocks are independent (ECB both ways, CBC and CFB decryption) the work is handed
// to the core's many-block path in batches, so a core can interleave blocks.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "ByteOrder.h"
#include "CipherTypes.h"
#include "SecureMemory.h"

namespace cofferlane::modes {

// Blocks per batch on the parallel paths: 4 KiB of scratch on the stack.
inline constexpr std::size_t kBatchBlocks = 512;

inline void Xor8(std::uint8_t* dst, const std::uint8_t* a, const std::uint8_t* b) noexcept {
    std::uint64_t x, y;
    std::memcpy(&x, a, 8);
    std::memcpy(&y, b, 8);
    x ^= y;
    std::memcpy(dst, &x, 8);
}

// The serial modes (CBC, CFB and OFB encryption; OFB decryption is the same), one block
// after another through c.EncryptHalves. Cipher is a core, or a core's alternative round
// implementation.
template <class Cipher>
void SerialEncrypt(const Cipher& c, ModeOfOperation mode, std::uint8_t iv[8], std::uint8_t* data,
                   std::size_t blocks) noexcept {
    std::uint32_t l = LoadBE32(iv), r = LoadBE32(iv + 4);
    switch (mode) {
        case ModeOfOperation::CBC:
            for (std::size_t i = 0; i < blocks; ++i, data += 8) {
                l ^= LoadBE32(data);
                r ^= LoadBE32(data + 4);
                c.EncryptHalves(l, r);
                StoreBE32(data, l);
                StoreBE32(data + 4, r);
            }
            break;
        case ModeOfOperation::CFB:
            for (std::size_t i = 0; i < blocks; ++i, data += 8) {
                c.EncryptHalves(l, r);
                l ^= LoadBE32(data);
                r ^= LoadBE32(data + 4);
                StoreBE32(data, l);
                StoreBE32(data + 4, r);
            }
            break;
        case ModeOfOperation::OFB:
            for (std::size_t i = 0; i < blocks; ++i, data += 8) {
                c.EncryptHalves(l, r);
                StoreBE32(data, l ^ LoadBE32(data));
                StoreBE32(data + 4, r ^ LoadBE32(data + 4));
            }
            break;
        case ModeOfOperation::ECB:
            for (std::size_t i = 0; i < blocks; ++i, data += 8) {
                std::uint32_t bl = LoadBE32(data), br = LoadBE32(data + 4);
                c.EncryptHalves(bl, br);
                StoreBE32(data, bl);
                StoreBE32(data + 4, br);
            }
            return;  // the chaining value plays no part
    }
    StoreBE32(iv, l);
    StoreBE32(iv + 4, r);
}

// Encrypts blocks * 8 bytes of data in place, advancing the chaining value iv. A core may
// offer EncryptChain, its own (faster) run of SerialEncrypt.
template <class Core>
void EncryptBlocks(const Core& core, ModeOfOperation mode, std::uint8_t iv[8], std::uint8_t* data,
                   std::size_t blocks) noexcept {
    if (mode == ModeOfOperation::ECB) {
        core.EncryptBlocks(data, data, blocks);
    } else if constexpr (requires { core.EncryptChain(mode, iv, data, blocks); }) {
        core.EncryptChain(mode, iv, data, blocks);
    } else {
        SerialEncrypt(core, mode, iv, data, blocks);
    }
}

// Decrypts blocks * 8 bytes of data in place, advancing the chaining value iv.
template <class Core>
void DecryptBlocks(const Core& core, ModeOfOperation mode, std::uint8_t iv[8], std::uint8_t* data,
                   std::size_t blocks) noexcept {
    switch (mode) {
        case ModeOfOperation::ECB:
            core.DecryptBlocks(data, data, blocks);
            return;
        case ModeOfOperation::OFB:
            // OFB is its own inverse.
            EncryptBlocks(core, mode, iv, data, blocks);
            return;
        case ModeOfOperation::CBC: {
            alignas(64) std::uint8_t saved[kBatchBlocks * 8];
            while (blocks > 0) {
                const std::size_t n = blocks < kBatchBlocks ? blocks : kBatchBlocks;
                std::memcpy(saved, data, n * 8);
                core.DecryptBlocks(data, data, n);
                Xor8(data, data, iv);
                for (std::size_t i = 1; i < n; ++i)
                    Xor8(data + 8 * i, data + 8 * i, saved + 8 * (i - 1));
                std::memcpy(iv, saved + 8 * (n - 1), 8);
                data += 8 * n;
                blocks -= n;
            }
            SecureZero(saved, sizeof saved);
            return;
        }
        case ModeOfOperation::CFB: {
            // The keystream block for C[i] is E(C[i-1]) (E(IV) for the first): encrypt the
            // shifted ciphertext in one batch, then XOR.
            alignas(64) std::uint8_t stream[kBatchBlocks * 8];
            while (blocks > 0) {
                const std::size_t n = blocks < kBatchBlocks ? blocks : kBatchBlocks;
                std::memcpy(stream, iv, 8);
                std::memcpy(stream + 8, data, (n - 1) * 8);
                std::memcpy(iv, data + 8 * (n - 1), 8);
                core.EncryptBlocks(stream, stream, n);
                for (std::size_t i = 0; i < n; ++i)
                    Xor8(data + 8 * i, data + 8 * i, stream + 8 * i);
                data += 8 * n;
                blocks -= n;
            }
            SecureZero(stream, sizeof stream);
            return;
        }
    }
}

// PKCS#7-style padding on 8-byte blocks: n = 8 - (len mod 8) bytes of value n.
[[nodiscard]] inline std::size_t PadCount(std::size_t len) noexcept {
    return 8 - (len % 8);
}

}  // namespace cofferlane::modes

#pragma once
// A keyed cipher core together with a mode and a chaining value: what SealContext keeps
// and what each SealStream runs. The byte-level work is the shared mode engine.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "CipherTypes.h"
#include "ModeEngine.h"
#include "SecureMemory.h"

namespace cofferlane {

// Engines are made with `new` (SealContext, Clone), so their schedules live in the secure region.
class BlockModeEngine : public SecureHeapObject {
  public:
    BlockModeEngine(ModeOfOperation mode, const std::uint8_t iv[kBlockSize]) noexcept
        : m_mode(mode) {
        for (std::size_t i = 0; i < kBlockSize; ++i) m_iv[i] = iv[i];
    }
    virtual ~BlockModeEngine() { SecureZero(m_iv, sizeof m_iv); }
    BlockModeEngine(const BlockModeEngine&) = default;
    BlockModeEngine& operator=(const BlockModeEngine&) = delete;

    [[nodiscard]] virtual std::unique_ptr<BlockModeEngine> Clone() const = 0;
    // Run blocks * 8 bytes through the mode with an outside chaining value.
    virtual void EncryptWith(std::uint8_t iv[kBlockSize], std::uint8_t* data,
                             std::size_t blocks) const noexcept = 0;
    virtual void DecryptWith(std::uint8_t iv[kBlockSize], std::uint8_t* data,
                             std::size_t blocks) const noexcept = 0;

    // The same with the engine's own chaining value, which advances.
    void Encrypt(std::uint8_t* data, std::size_t blocks) noexcept {
        EncryptWith(m_iv, data, blocks);
    }
    void Decrypt(std::uint8_t* data, std::size_t blocks) noexcept {
        DecryptWith(m_iv, data, blocks);
    }

    [[nodiscard]] ModeOfOperation Mode() const noexcept { return m_mode; }
    [[nodiscard]] const std::uint8_t* ChainingValue() const noexcept { return m_iv; }
    void SetChainingValue(const std::uint8_t chain[kBlockSize]) noexcept {
        for (std::size_t i = 0; i < kBlockSize; ++i) m_iv[i] = chain[i];
    }

  protected:
    ModeOfOperation m_mode;
    std::uint8_t m_iv[kBlockSize];
};

template <class Core>
class KeyedEngine final : public BlockModeEngine {
  public:
    KeyedEngine(const Core& core, ModeOfOperation mode, const std::uint8_t iv[kBlockSize])
        : BlockModeEngine(mode, iv), m_core(core) {}
    KeyedEngine(const KeyedEngine&) = default;
    ~KeyedEngine() override { m_core.Burn(); }

    [[nodiscard]] std::unique_ptr<BlockModeEngine> Clone() const override {
        return std::make_unique<KeyedEngine>(*this);
    }
    void EncryptWith(std::uint8_t iv[kBlockSize], std::uint8_t* data,
                     std::size_t blocks) const noexcept override {
        modes::EncryptBlocks(m_core, m_mode, iv, data, blocks);
    }
    void DecryptWith(std::uint8_t iv[kBlockSize], std::uint8_t* data,
                     std::size_t blocks) const noexcept override {
        modes::DecryptBlocks(m_core, m_mode, iv, data, blocks);
    }

  private:
    Core m_core;
};

}  // namespace cofferlane

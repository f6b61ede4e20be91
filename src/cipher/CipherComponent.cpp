/*
 * Implements the cipher component shared by the Blowfish and DES cores: key scheduling, the
 * chaining value, padded strings, the work buffer and file streaming, all through the mode engine.
 * Each transforming entry point runs Check first, and the mode engine advances m_iv in place. The
 * file routines pass the input through m_buffer in chunks of at most kChunkSize. ReadChunk's
 * one-byte look-ahead marks the last chunk, so padding is added to or stripped from that chunk
 * alone.
 */
#include "CipherComponent.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <type_traits>

#include "BlowfishCore.h"
#include "CipherFileError.h"
#include "DesCore.h"
#include "ModeEngine.h"
#include "SecureMemory.h"

namespace cofferlane {

namespace {

// Copying is deleted and no move is declared, so OpenInput and CreateOutput return it as a
// prvalue, which C++17 builds in place; only one object ever closes a descriptor.
class FileHandle {
  public:
    FileHandle(int fd, std::string path) : m_fd(fd), m_path(std::move(path)) {}
    ~FileHandle() {
        // A negative descriptor marks a handle that Close has already released.
        if (m_fd >= 0) ::close(m_fd);
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;

    // Reads until n bytes or the end of the file; returns the count read.
    std::size_t ReadFull(std::uint8_t* p, std::size_t n) {
        std::size_t got = 0;
        while (got < n) {
            const ssize_t r = ::read(m_fd, p + got, n - got);
            // read returns 0 at end of file, so a short count is a normal result and not an error.
            if (r == 0) break;
            if (r < 0) {
                // A read interrupted by a signal is retried.
                if (errno == EINTR) continue;
                throw CipherFileError(errno, "Reading", m_path);
            }
            got += std::size_t(r);
        }
        return got;
    }

    // Writes n bytes; false when the device takes fewer (disk or quota full).
    bool WriteFull(const std::uint8_t* p, std::size_t n) {
        std::size_t put = 0;
        while (put < n) {
            const ssize_t w = ::write(m_fd, p + put, n - put);
            if (w == 0) return false;
            if (w < 0) {
                if (errno == EINTR) continue;
                // Full device, quota or file-size limit give false, which the callers turn into
                // result -5; any other error throws.
                if (errno == ENOSPC || errno == EDQUOT || errno == EFBIG) return false;
                throw CipherFileError(errno, "Writing", m_path);
            }
            put += std::size_t(w);
        }
        return true;
    }

    void Close() {
        // The descriptor is cleared before closing, so the destructor never closes it a second
        // time, even when this call throws.
        const int fd = m_fd;
        m_fd = -1;
        if (::close(fd) != 0 && errno != EINTR) throw CipherFileError(errno, "Closing", m_path);
    }

  private:
    int m_fd;
    std::string m_path;
};

FileHandle OpenInput(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw CipherFileError(errno, "Opening", path);
    return FileHandle(fd, path);
}

FileHandle CreateOutput(const std::string& path) {
    // O_TRUNC empties an existing output file; the mode 0666 is still reduced by the process
    // umask.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) throw CipherFileError(errno, "Creating", path);
    return FileHandle(fd, path);
}

// Reads the next chunk of up to chunk bytes. The file is at its end after this chunk when
// fewer bytes came, or when a one-byte look-ahead finds nothing; a byte found that way is
// kept in carry for the next chunk.
std::size_t ReadChunk(FileHandle& in, std::uint8_t* buf, std::size_t chunk, int& carry,
                      bool& atEnd) {
    std::size_t got = 0;
    // carry is the byte the previous call looked ahead at, or -1 when there is none.
    if (carry >= 0) {
        buf[got++] = std::uint8_t(carry);
        carry = -1;
    }
    got += in.ReadFull(buf + got, chunk - got);
    // Example: a file of 4096 bytes fills the first chunk, the look-ahead finds nothing, and that
    // chunk is final. A file of 4097 bytes carries its last byte into a second chunk of 1 byte.
    if (got < chunk) {
        atEnd = true;
    } else {
        std::uint8_t next;
        if (in.ReadFull(&next, 1) == 1)
            carry = next;
        else
            atEnd = true;
    }
    return got;
}

}  // namespace

template <class Core>
CipherComponent<Core>::~CipherComponent() {
    Burn();
    SecureZero(m_buffer, sizeof m_buffer);
}

template <class Core>
int CipherComponent<Core>::SetKey(const void* key, std::size_t length) noexcept {
    if (length == 0) return -2;
    SecureZero(m_temp, sizeof m_temp);
    SecureZero(m_block, sizeof m_block);
    // The DES schedule takes exactly 8 bytes, so the key is folded into 8 bytes first; Blowfish is
    // given the whole key.
    if constexpr (std::is_same_v<Core, DesCore>) {
        std::uint8_t k8[8];
        DesCore::FoldKey(static_cast<const std::uint8_t*>(key), length, k8);
        m_core.Schedule(k8);
        SecureZero(k8, sizeof k8);
    } else {
        m_core.Schedule(static_cast<const std::uint8_t*>(key), length);
    }
    m_keySet = true;
    return 0;
}

template <class Core>
void CipherComponent<Core>::SetIV(std::string_view text) noexcept {
    for (auto& b : m_iv) b = 0;
    // Example: with 10 bytes of text, bytes 8 and 9 are XORed into m_iv[0] and m_iv[1]. Empty text
    // leaves an all-zero value that still counts as set.
    for (std::size_t i = 0; i < text.size(); ++i) m_iv[i % kBlockSize] ^= std::uint8_t(text[i]);
    m_ivSet = true;
}

template <class Core>
void CipherComponent<Core>::Burn() noexcept {
    m_keySet = false;
    m_ivSet = false;
    SecureZero(m_iv, sizeof m_iv);
    SecureZero(m_temp, sizeof m_temp);
    SecureZero(m_block, sizeof m_block);
    m_core.Burn();
}

template <class Core>
int CipherComponent<Core>::Check() const noexcept {
    if (!m_keySet) return -1;
    // ECB uses no chaining value, so only the other modes need SetIV.
    if (m_mode != ModeOfOperation::ECB && !m_ivSet) return -4;
    return 0;
}

template <class Core>
int CipherComponent<Core>::EncryptBuffer(std::size_t count) noexcept {
    if (const int rc = Check(); rc != 0) return rc;
    if (count > kWorkBufferSize) return -5;
    // The division drops a trailing partial block: a count of 4100 transforms 512 blocks and
    // leaves the last 4 bytes unchanged.
    modes::EncryptBlocks(m_core, m_mode, m_iv, m_buffer, count / kBlockSize);
    return 0;
}

template <class Core>
int CipherComponent<Core>::DecryptBuffer(std::size_t count) noexcept {
    if (const int rc = Check(); rc != 0) return rc;
    if (count > kWorkBufferSize) return -5;
    modes::DecryptBlocks(m_core, m_mode, m_iv, m_buffer, count / kBlockSize);
    return 0;
}

template <class Core>
void CipherComponent<Core>::EncryptPadded(std::string_view in, std::string& out) noexcept {
    const std::size_t pad = modes::PadCount(in.size());
    out.resize(in.size() + pad);
    if (!in.empty()) std::memcpy(out.data(), in.data(), in.size());
    // Every padding byte holds the pad count, the value that DecryptUnpad and DecryptFile read
    // back from the last byte.
    std::memset(out.data() + in.size(), int(pad), pad);
    modes::EncryptBlocks(m_core, m_mode, m_iv, reinterpret_cast<std::uint8_t*>(out.data()),
                         out.size() / kBlockSize);
}

template <class Core>
void CipherComponent<Core>::DecryptUnpad(std::string_view in, std::string& out) noexcept {
    // Only whole blocks are kept: 19 input bytes give 16.
    out.resize(in.size() - in.size() % kBlockSize);
    if (!out.empty()) std::memcpy(out.data(), in.data(), out.size());
    modes::DecryptBlocks(m_core, m_mode, m_iv, reinterpret_cast<std::uint8_t*>(out.data()),
                         out.size() / kBlockSize);
    if (out.empty()) return;
    // Never more than the length: out holds at least one whole block here.
    const std::uint8_t v = std::uint8_t(out.back());
    // Example: a last byte of 5 drops 5 bytes, while 0 or 9 drops one.
    const std::size_t drop = v >= 1 && v <= 8 ? v : 1;
    out.erase(out.end() - std::ptrdiff_t(drop), out.end());
}

template <class Core>
int CipherComponent<Core>::EncryptFile(const std::string& inputPath,
                                       const std::string& outputPath) {
    if (const int rc = Check(); rc != 0) return rc;
    FileHandle in = OpenInput(inputPath);
    FileHandle out = CreateOutput(outputPath);
    int carry = -1;
    bool atEnd = false;
    while (!atEnd) {
        // A chunk fills at most kChunkSize bytes, which leaves kBlockSize spare bytes in m_buffer
        // for the padding.
        std::size_t count = ReadChunk(in, m_buffer, kChunkSize, carry, atEnd);
        if (atEnd) {
            const std::size_t pad = modes::PadCount(count);
            for (std::size_t i = 0; i < pad; ++i) m_buffer[count + i] = std::uint8_t(pad);
            count += pad;
        }
        if (const int rc = EncryptBuffer(count); rc != 0) return rc;
        // Returning here leaves the output holding the chunks already written; the destructors
        // close both descriptors.
        if (!out.WriteFull(m_buffer, count)) return -5;
    }
    // Explicit closes let a failure surface as CipherFileError once all data is written.
    out.Close();
    in.Close();
    return 0;
}

template <class Core>
int CipherComponent<Core>::DecryptFile(const std::string& inputPath,
                                       const std::string& outputPath) {
    if (const int rc = Check(); rc != 0) return rc;
    FileHandle in = OpenInput(inputPath);
    FileHandle out = CreateOutput(outputPath);
    int carry = -1;
    bool atEnd = false;
    while (!atEnd) {
        std::size_t count = ReadChunk(in, m_buffer, kChunkSize, carry, atEnd);
        // Example: 13 bytes left at end of file decrypt as one block of 8.
        count -= count % kBlockSize;  // a trailing partial block is not ciphertext
        if (const int rc = DecryptBuffer(count); rc != 0) return rc;
        if (atEnd && count > 0) {
            const std::size_t v = m_buffer[count - 1];
            // Example: a final chunk of 16 bytes ending in 4 writes 12 bytes, while one ending in
            // 200 writes nothing.
            count = v <= count ? count - v : 0;
        }
        if (!out.WriteFull(m_buffer, count)) return -5;
    }
    out.Close();
    in.Close();
    return 0;
}

// Explicit instantiations provide the member definitions in this file for both cores; any other
// Core type would not link.
template class CipherComponent<BlowfishCore>;
template class CipherComponent<DesCore>;

}  // namespace cofferlane

#pragma once
// Writes a long run of bytes on a second thread while the caller produces the next ones (an
// add encrypts while the previous megabyte goes to the page cache), and starts the disk
// writing each finished step at once. Without it the bytes wait in the page cache until the
// closing Sync, which then waits for all of them after the processor has finished; with it
// that Sync waits only for the last step.
//
// Bytes given to Write reach the file in order; nothing is durable before the caller's own
// Sync. A failed write is thrown again by the next Write or by Finish, on the caller's thread,
// as the file class threw it.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "File.h"

namespace cofferlane {

class WriteBehind {
  public:
    // Write-back is started up to each multiple of `step` (a multiple of the page size) that
    // the written bytes pass: a range that ends on such a boundary holds no page still being
    // filled, which would be written twice.
    static constexpr std::uint64_t kDefaultStep = std::uint64_t{8} << 20;
    // Consecutive writes are gathered into batches of this size, one write call each.
    static constexpr std::size_t kBatch = std::size_t{1} << 20;

    explicit WriteBehind(File& file, std::uint64_t step = kDefaultStep);
    // Stops the writer without writing what is still queued: on the way out of a failed or
    // cancelled operation, whose rollback must not race with it.
    ~WriteBehind();
    WriteBehind(const WriteBehind&) = delete;
    WriteBehind& operator=(const WriteBehind&) = delete;

    // Queues a copy of n bytes to be written at offset; returns once the copy is taken.
    void Write(std::uint64_t offset, const void* data, std::size_t n);
    // Returns when every queued byte is written and its write-back started, so that the
    // caller may use the file again.
    void Finish();

  private:
    struct Batch {
        std::uint64_t offset = 0;
        std::vector<std::uint8_t> bytes;
    };
    static constexpr std::size_t kBatches = 4;  // one being filled, the rest queued or written

    void Hand();     // queues the batch being filled; waits for a free one
    void Run();      // the writer thread
    void Rethrow();  // with m_lock held

    File& m_file;
    std::uint64_t m_step;
    // Writer thread only: write-back is started from m_started up to there; m_end follows
    // the last written byte, to tell a batch that does not continue the run before it.
    std::uint64_t m_started = 0;
    std::uint64_t m_end = 0;
    bool m_anyWritten = false;

    std::mutex m_lock;
    std::condition_variable m_changed;
    Batch m_batches[kBatches];
    std::size_t m_filling = 0;  // index of the batch the caller fills
    std::size_t m_next = 0;     // index of the next batch the writer takes
    std::size_t m_queued = 0;   // batches handed over and not yet written
    bool m_stop = false;
    std::exception_ptr m_failure;
    std::thread m_writer;
};

}  // namespace cofferlane

/*
 * Writes a stream of byte runs to a File from a background thread, through a ring of kBatches
 * buffers. Write appends to the batch being filled and hands it to the writer when the next run is
 * not contiguous or the batch is full; Hand then blocks while every batch is queued. Run writes
 * batches in ring order and starts write-back of each completed m_step-aligned stretch of a
 * contiguous run. A writer failure is stored and rethrown from Hand or Finish, and Finish waits
 * until every queued batch is written.
 */
#include "WriteBehind.h"

#include <algorithm>
#include <cstring>

namespace cofferlane {

WriteBehind::WriteBehind(File& file, std::uint64_t step)
    : m_file(file), m_step(step == 0 ? kDefaultStep : step) {
    for (Batch& b : m_batches) b.bytes.reserve(kBatch);
    m_writer = std::thread([this] { Run(); });
}

WriteBehind::~WriteBehind() {
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_stop = true;
    }
    m_changed.notify_all();
    m_writer.join();
}

void WriteBehind::Rethrow() {
    if (m_failure) std::rethrow_exception(m_failure);
}

void WriteBehind::Write(std::uint64_t offset, const void* data, std::size_t n) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    while (n > 0) {
        Batch& b = m_batches[m_filling];
        if (!b.bytes.empty() &&
            (offset != b.offset + b.bytes.size() || b.bytes.size() == kBatch))
            Hand();
        Batch& fill = m_batches[m_filling];
        if (fill.bytes.empty()) fill.offset = offset;
        const std::size_t take = std::min(n, kBatch - fill.bytes.size());
        fill.bytes.insert(fill.bytes.end(), p, p + take);
        p += take;
        offset += take;
        n -= take;
    }
}

void WriteBehind::Hand() {
    std::unique_lock<std::mutex> hold(m_lock);
    Rethrow();
    ++m_queued;
    m_filling = (m_filling + 1) % kBatches;
    m_changed.notify_all();
    m_changed.wait(hold, [this] { return m_queued < kBatches || m_failure; });
    Rethrow();
}

void WriteBehind::Finish() {
    if (!m_batches[m_filling].bytes.empty()) Hand();
    std::unique_lock<std::mutex> hold(m_lock);
    m_changed.wait(hold, [this] { return m_queued == 0 || m_failure; });
    Rethrow();
}

void WriteBehind::Run() {
    for (;;) {
        Batch* b = nullptr;
        {
            std::unique_lock<std::mutex> hold(m_lock);
            m_changed.wait(hold, [this] { return m_stop || (m_queued > 0 && !m_failure); });
            if (m_stop) return;
            b = &m_batches[m_next];
        }
        // The caller fills another batch meanwhile; this one is the writer's until handed back.
        try {
            m_file.WriteAt(b->offset, b->bytes.data(), b->bytes.size());
            // A batch that does not continue where the last one ended begins a new contiguous run.
            if (!m_anyWritten || b->offset != m_end) m_started = b->offset;
            m_anyWritten = true;
            const std::uint64_t end = b->offset + b->bytes.size();
            m_end = end;
            // Example: with m_step 8, m_started 0 and a batch ending at 20, boundary is 16, so
            // bytes 0 to 15 start write-back and m_started moves to 16.
            const std::uint64_t boundary = end / m_step * m_step;
            if (boundary > m_started) {
                m_file.StartWriteBack(m_started, boundary - m_started);
                m_started = boundary;
            }
        } catch (...) {
            std::lock_guard<std::mutex> hold(m_lock);
            m_failure = std::current_exception();
            m_changed.notify_all();
            continue;
        }
        b->bytes.clear();
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_next = (m_next + 1) % kBatches;
            --m_queued;
        }
        m_changed.notify_all();
    }
}

}  // namespace cofferlane

#include "SecureMemory.h"

#include <string.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define COFFERLANE_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define COFFERLANE_ASAN 1
#endif
#endif
#ifdef COFFERLANE_ASAN
#include <sanitizer/asan_interface.h>
#else
#define ASAN_POISON_MEMORY_REGION(addr, size) ((void)(addr), (void)(size))
#define ASAN_UNPOISON_MEMORY_REGION(addr, size) ((void)(addr), (void)(size))
#endif

namespace cofferlane {

void SecureZero(void* p, std::size_t n) noexcept {
    // glibc's explicit_bzero is documented never to be optimised away.
    if (p != nullptr && n != 0) explicit_bzero(p, n);
}

namespace {

// Room for the keys, schedules, passwords and chunk buffers of a few operations at once.
constexpr std::size_t kRegionSize = 256 * 1024;
constexpr std::size_t kGranule = 16;
// Larger requests (bulk buffers) go to the heap, so that a key always finds room.
constexpr std::size_t kLargestInRegion = kRegionSize / 4;
#ifdef COFFERLANE_ASAN
// Under AddressSanitizer each block is followed by poisoned bytes, so that running past its
// end is caught as it is on the heap.
constexpr std::size_t kRedZone = kGranule;
#else
constexpr std::size_t kRedZone = 0;
#endif

std::size_t Rounded(std::size_t n) {
    return (std::max<std::size_t>(n, 1) + kGranule - 1) / kGranule * kGranule + kRedZone;
}

// One mapping, handed out first fit in 16-byte granules. Free ranges are kept by offset so
// that a freed block merges with its free neighbours.
class Region {
  public:
    Region() {
        void* p = ::mmap(nullptr, kRegionSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                         -1, 0);
        if (p == MAP_FAILED) return;
        m_base = static_cast<std::uint8_t*>(p);
        m_state.size = kRegionSize;
        m_state.keptOutOfDumps = ::madvise(p, kRegionSize, MADV_DONTDUMP) == 0;
        m_state.locked = LockWhatIsAllowed();
        m_free.emplace(0, kRegionSize);
        ASAN_POISON_MEMORY_REGION(m_base, kRegionSize);
    }

    [[nodiscard]] const SecureRegionState& State() const { return m_state; }
    [[nodiscard]] bool Holds(const void* p) const {
        const auto* b = static_cast<const std::uint8_t*>(p);
        return m_base != nullptr && b >= m_base && b < m_base + kRegionSize;
    }

    // nullptr when the region has no room.
    void* Take(std::size_t n) {
        if (m_base == nullptr || n > kLargestInRegion) return nullptr;
        const std::size_t need = Rounded(n);
        const std::lock_guard lock(m_mutex);
        for (auto it = m_free.begin(); it != m_free.end(); ++it) {
            if (it->second < need) continue;
            const auto [offset, length] = *it;
            m_free.erase(it);
            if (length > need) m_free.emplace(offset + need, length - need);
            ASAN_UNPOISON_MEMORY_REGION(m_base + offset, n);
            return m_base + offset;
        }
        return nullptr;
    }

    void Give(void* p, std::size_t n) {
        const std::size_t need = Rounded(n);
        ASAN_UNPOISON_MEMORY_REGION(p, n);
        SecureZero(p, n);
        ASAN_POISON_MEMORY_REGION(p, need);
        const std::size_t offset = static_cast<std::size_t>(static_cast<std::uint8_t*>(p) - m_base);
        const std::lock_guard lock(m_mutex);
        auto it = m_free.emplace(offset, need).first;
        if (const auto next = std::next(it);
            next != m_free.end() && it->first + it->second == next->first) {
            it->second += next->second;
            m_free.erase(next);
        }
        if (it != m_free.begin()) {
            const auto prev = std::prev(it);
            if (prev->first + prev->second == it->first) {
                prev->second += it->second;
                m_free.erase(it);
            }
        }
    }

  private:
    // Locks as much of the region as RLIMIT_MEMLOCK leaves room for; what is handed out first
    // (the start of the region) is what gets locked when not all of it can be.
    std::size_t LockWhatIsAllowed() {
        const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
        std::size_t want = kRegionSize;
        rlimit limit{};
        if (::getrlimit(RLIMIT_MEMLOCK, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
            want = std::min<std::size_t>(want, limit.rlim_cur / page * page);
        // Other locked pages of the process count against the same limit.
        while (want >= page) {
            if (::mlock(m_base, want) == 0) return want;
            want = want / 2 / page * page;
        }
        return 0;
    }

    std::uint8_t* m_base = nullptr;
    SecureRegionState m_state;
    std::mutex m_mutex;
    std::map<std::size_t, std::size_t> m_free;  // offset -> length
};

// Never destroyed: buffers of static objects may be released after every destructor ran.
Region& TheRegion() {
    static Region* region = new Region();
    return *region;
}

}  // namespace

void* SecureAllocate(std::size_t n) {
    if (void* p = TheRegion().Take(n)) return p;
    return ::operator new(n);
}

void SecureRelease(void* p, std::size_t n) noexcept {
    if (p == nullptr) return;
    Region& region = TheRegion();
    if (region.Holds(p)) {
        region.Give(p, n);
    } else {
        SecureZero(p, n);
        ::operator delete(p);
    }
}

SecureRegionState SecureRegion() noexcept {
    return TheRegion().State();
}

bool InSecureRegion(const void* p) noexcept {
    return TheRegion().Holds(p);
}

}  // namespace cofferlane

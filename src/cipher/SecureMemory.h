#pragma once
// Zeroing that the optimiser may not drop, and buffers that zero themselves.
// Key material (bank keys, expanded schedules, digests, passwords) lives in these.
//
// Their memory comes from one region of pages that is kept out of core files
// (MADV_DONTDUMP) and, as far as RLIMIT_MEMLOCK allows, locked in RAM so that it is never
// written to swap. A request that does not fit (the region is full, or is never had because
// the system refused it) is served from the ordinary heap instead: the bytes are then as safe
// as any other memory of the process, and still zeroed when freed.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace cofferlane {

// Overwrites n bytes at p with zeros; never elided, even when p is about to be freed.
void SecureZero(void* p, std::size_t n) noexcept;

// n bytes, aligned for any type of at most 16 bytes' alignment, from the locked region when
// it has room. Throws std::bad_alloc when neither the region nor the heap has them.
[[nodiscard]] void* SecureAllocate(std::size_t n);
// Zeroes the n bytes that SecureAllocate(n) returned at p, then frees them.
void SecureRelease(void* p, std::size_t n) noexcept;

// What the system granted the region: its size, how many of its bytes are locked in RAM,
// and whether it is left out of core files. All zero when it could not be mapped at all.
struct SecureRegionState {
    std::size_t size = 0;
    std::size_t locked = 0;
    bool keptOutOfDumps = false;
};
[[nodiscard]] SecureRegionState SecureRegion() noexcept;
// Whether p points into the region (rather than at the heap fallback).
[[nodiscard]] bool InSecureRegion(const void* p) noexcept;

// Allocator of the secure region whose deallocate zeroes the block first, so growth and
// destruction leave no copy.
template <class T>
struct ZeroingAllocator {
    static_assert(alignof(T) <= 16, "the secure region hands out 16-byte aligned blocks");
    using value_type = T;
    ZeroingAllocator() = default;
    template <class U>
    ZeroingAllocator(const ZeroingAllocator<U>&) noexcept {}
    T* allocate(std::size_t n) { return static_cast<T*>(SecureAllocate(n * sizeof(T))); }
    void deallocate(T* p, std::size_t n) noexcept { SecureRelease(p, n * sizeof(T)); }
    template <class U>
    bool operator==(const ZeroingAllocator<U>&) const noexcept {
        return true;
    }
};

// For classes that hold key material in their own members (the expanded key schedules):
// `new` places them in the secure region, `delete` zeroes them there.
struct SecureHeapObject {
    static void* operator new(std::size_t n) { return SecureAllocate(n); }
    static void operator delete(void* p, std::size_t n) noexcept { SecureRelease(p, n); }
};

using SecureBytes = std::vector<std::uint8_t, ZeroingAllocator<std::uint8_t>>;
// A string for passwords. The allocator zeroes what lives on the heap; a short text lives in
// the string object itself, so the destructor zeroes that buffer too.
class SecureString
    : public std::basic_string<char, std::char_traits<char>, ZeroingAllocator<char>> {
    using Base = std::basic_string<char, std::char_traits<char>, ZeroingAllocator<char>>;

  public:
    using Base::Base;
    SecureString() = default;
    SecureString(const SecureString&) = default;
    SecureString(SecureString&&) noexcept = default;
    SecureString& operator=(const SecureString&) = default;
    SecureString& operator=(SecureString&&) noexcept = default;
    ~SecureString() { SecureZero(data(), capacity()); }
};

}  // namespace cofferlane

#pragma once
// Zeroing that the optimiser may not drop, and a byte buffer that zeroes itself.
// Key material (bank keys, expanded schedules, digests, passwords) lives in these.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace cofferlane {

// Overwrites n bytes at p with zeros; never elided, even when p is about to be freed.
void SecureZero(void* p, std::size_t n) noexcept;

// Allocator whose deallocate zeroes the block first, so growth and destruction leave no copy.
template <class T>
struct ZeroingAllocator {
    using value_type = T;
    ZeroingAllocator() = default;
    template <class U>
    ZeroingAllocator(const ZeroingAllocator<U>&) noexcept {}
    T* allocate(std::size_t n) { return std::allocator<T>{}.allocate(n); }
    void deallocate(T* p, std::size_t n) noexcept {
        SecureZero(p, n * sizeof(T));
        std::allocator<T>{}.deallocate(p, n);
    }
    template <class U>
    bool operator==(const ZeroingAllocator<U>&) const noexcept {
        return true;
    }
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

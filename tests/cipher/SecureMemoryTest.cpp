// Key material lives in the secure region: pages left out of core files and locked in RAM as
// far as the memory lock limit allows, handed out and taken back without losing room, with
// the heap behind it when the region cannot serve.

#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "cipher/BlowfishCore.h"
#include "cipher/SecureMemory.h"

using namespace cofferlane;

namespace {

// The VmFlags of the mapping that holds p, from /proc/self/smaps.
std::string VmFlagsOf(const void* p) {
    const auto at = reinterpret_cast<std::uintptr_t>(p);
    std::ifstream smaps("/proc/self/smaps");
    bool inside = false;
    for (std::string line; std::getline(smaps, line);) {
        std::uintptr_t from = 0, to = 0;
        char dash = 0;
        std::istringstream range(line);
        if (range >> std::hex >> from >> dash >> to && dash == '-' &&
            line.find(' ') > line.find('-')) {
            inside = at >= from && at < to;
        } else if (inside && line.rfind("VmFlags:", 0) == 0) {
            return line.substr(8) + " ";
        }
    }
    return {};
}

constexpr std::size_t kBig = 64 * 1024;  // the largest request the region serves

// AddressSanitizer turns mlock into a call that locks nothing (it cannot lock its shadow).
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kMlockWorks = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kMlockWorks = false;
#else
constexpr bool kMlockWorks = true;
#endif
#else
constexpr bool kMlockWorks = true;
#endif

}  // namespace

TEST(SecureMemory, KeyBuffersLiveInPagesLeftOutOfDumpsAndLocked) {
    SecureBytes key(20, 0x5a);
    SecureString password(100, 'p');  // long enough to leave the string object
    const auto schedule = std::make_unique<BlowfishCore>();
    for (const void* p :
         {static_cast<const void*>(key.data()), static_cast<const void*>(password.data()),
          static_cast<const void*>(schedule.get())}) {
        ASSERT_TRUE(InSecureRegion(p));
        EXPECT_NE(VmFlagsOf(p).find(" dd "), std::string::npos) << "not left out of core files";
    }
    const SecureRegionState region = SecureRegion();
    EXPECT_TRUE(region.keptOutOfDumps);
    if (!kMlockWorks) GTEST_SKIP() << "AddressSanitizer makes mlock lock nothing";
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_MEMLOCK, &limit), 0);
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < region.size)
        GTEST_SKIP() << "RLIMIT_MEMLOCK (" << limit.rlim_cur << " bytes) is below the region's "
                     << region.size << ": it is locked only in part";
    EXPECT_EQ(region.locked, region.size);
    EXPECT_NE(VmFlagsOf(key.data()).find(" lo "), std::string::npos) << "not locked";
}

TEST(SecureMemory, FreedBlocksJoinAgainAndTheHeapServesWhatDoesNotFit) {
    // Fill the region with blocks of every size, then free them out of order: all its room
    // must come back as one, so that the largest request fits again.
    std::vector<std::pair<void*, std::size_t>> blocks;
    for (std::size_t n = 1;; n = n % 5000 + 37) {
        void* p = SecureAllocate(n);
        if (!InSecureRegion(p)) {
            SecureRelease(p, n);
            break;
        }
        std::memset(p, 0xa5, n);
        blocks.emplace_back(p, n);
    }
    ASSERT_GT(blocks.size(), 10u);
    for (std::size_t i = 0; i < blocks.size(); i += 2)
        SecureRelease(blocks[i].first, blocks[i].second);
    for (std::size_t i = 1; i < blocks.size(); i += 2)
        SecureRelease(blocks[i].first, blocks[i].second);

    std::vector<void*> big;
    for (int i = 0; i < 3; ++i) {
        big.push_back(SecureAllocate(kBig));
        EXPECT_TRUE(InSecureRegion(big.back())) << "block " << i;
    }
    // Past the largest the region serves, the heap does: usable all the same.
    void* huge = SecureAllocate(kBig + 1);
    EXPECT_FALSE(InSecureRegion(huge));
    std::memset(huge, 1, kBig + 1);
    SecureRelease(huge, kBig + 1);
    for (void* p : big) SecureRelease(p, kBig);
}

TEST(SecureMemory, ThreadsShareTheRegionWithoutOverlap) {
    auto work = [](std::uint8_t tag) {
        for (int round = 0; round < 300; ++round) {
            std::vector<SecureBytes> held;
            for (std::size_t n = 8; n < 3000; n = n * 3 + 1) held.emplace_back(n, tag);
            for (const SecureBytes& b : held)
                for (std::uint8_t v : b) ASSERT_EQ(v, tag);
        }
    };
    std::vector<std::thread> threads;
    for (std::uint8_t t = 1; t <= 4; ++t) threads.emplace_back(work, t);
    for (auto& t : threads) t.join();
}

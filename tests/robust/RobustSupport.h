#pragma once
// Helpers of the robustness suite: the shared test support (tests/support) under the suite's
// own namespace, and the paths of the built tools and fixtures (set by CMake).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "support/Bytes.h"
#include "support/FaultyFileSystem.h"
#include "support/RecordingEvents.h"
#include "support/ScratchDir.h"

namespace cofferlane::robust {

using test::Bytes;
using test::Entries;
using test::FaultErrno;
using test::FaultOp;
using test::FaultOpName;
using test::FaultyFileSystem;
using test::kAllFaultOps;
using test::RandomBytes;
using test::ReadAll;
using test::RecordingEvents;
using test::ScratchDir;
using test::WriteAll;

// Locations filled in by tests/robust/CMakeLists.txt.
inline std::string CliPath() {
    return COFFERLANE_CLI_PATH;
}
inline std::string ShimPath() {
    return COFFERLANE_SHIM_PATH;
}
inline std::string HostileDir() {
    return COFFERLANE_HOSTILE_DIR;
}
inline std::string FuzzDataDir() {
    return COFFERLANE_FUZZ_DATA_DIR;
}
// A file or folder under the fuzz data. Joined as a path: GCC 12 at -O2 warns wrongly
// (-Warray-bounds) on a std::string built with operator+ from a short literal.
inline std::string FuzzData(std::string_view relative) {
    return (std::filesystem::path(COFFERLANE_FUZZ_DATA_DIR) / relative).string();
}

}  // namespace cofferlane::robust

#pragma once
// The folder a bank is mounted on: it must be an existing, empty folder. A mount left behind
// by a mount process that was killed ("Transport endpoint is not connected") is cleared
// first, but only when it is one of ours.

#include <stdexcept>
#include <string>

namespace cofferlane::mount {

// Thrown when a bank cannot be mounted; the text says why and, where it can, what to do.
struct MountError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The file-system type our mounts show in the mount table ("fuse." + subtype).
inline constexpr const char* kMountSubtype = "cofferlane";

// Checks the folder, clearing a stale mount of ours on it. Returns the absolute path to mount
// on. Throws MountError.
[[nodiscard]] std::string PrepareMountPoint(const std::string& folder);

// True when `folder` is the mount point of one of our mounts (live or stale).
[[nodiscard]] bool IsOurMount(const std::string& absoluteFolder);

// Detaches the mount at `absoluteFolder` (lazily: programs that still hold files in it keep
// them until they let go). False when that failed.
bool DetachMount(const std::string& absoluteFolder);

}  // namespace cofferlane::mount

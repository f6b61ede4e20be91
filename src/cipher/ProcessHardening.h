#pragma once
// Keeps what the process holds (bank keys, passwords, decrypted bytes) out of core files and
// out of reach of other processes of the same user.
//
// Both programs call HardenProcess first thing, before any password is read: the core file
// size limit goes to 0 and the process is marked not dumpable, which also means that its
// /proc/PID files belong to root, so that no process of the user can read its memory
// (/proc/PID/mem) or attach a debugger to it. A developer who needs a debugger or a core
// file keeps both with --allow-debugging or COFFERLANE_ALLOW_DEBUGGING=1.

namespace cofferlane {

inline constexpr const char* kAllowDebuggingOption = "--allow-debugging";
inline constexpr const char* kAllowDebuggingVariable = "COFFERLANE_ALLOW_DEBUGGING";

struct HardeningOutcome {
    bool coreDumpsOff = false;
    bool notDumpable = false;
};

// True when the environment asks to keep the process debuggable (the variable set to
// anything but "" or "0").
[[nodiscard]] bool DebuggingAllowedByEnvironment() noexcept;

// Does nothing when `allowDebugging` or the environment says so. What the system refuses is
// left as it is (the outcome says what was done); the program runs on either way.
HardeningOutcome HardenProcess(bool allowDebugging) noexcept;

}  // namespace cofferlane

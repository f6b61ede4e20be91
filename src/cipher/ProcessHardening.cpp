/*
 * Turns off core files and, on Linux, marks the process not dumpable, unless the caller's flag or
 * the environment variable keeps it debuggable; each step's success is reported on its own.
 */
#include "ProcessHardening.h"

#include <sys/resource.h>

#include <cstdlib>
#include <cstring>

#ifdef __linux__
#include <sys/prctl.h>
#endif

namespace cofferlane {

bool DebuggingAllowedByEnvironment() noexcept {
    const char* value = std::getenv(kAllowDebuggingVariable);
    return value != nullptr && *value != '\0' && std::strcmp(value, "0") != 0;
}

HardeningOutcome HardenProcess(bool allowDebugging) noexcept {
    HardeningOutcome outcome;
    // Opting out returns both fields false, the same as if every step had failed.
    if (allowDebugging || DebuggingAllowedByEnvironment()) return outcome;
    const rlimit none{0, 0};
    outcome.coreDumpsOff = ::setrlimit(RLIMIT_CORE, &none) == 0;
#ifdef __linux__
    outcome.notDumpable = ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0;
#endif
    return outcome;
}

}  // namespace cofferlane

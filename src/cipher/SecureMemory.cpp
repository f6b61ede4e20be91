#include "SecureMemory.h"

#include <string.h>

namespace cofferlane {

void SecureZero(void* p, std::size_t n) noexcept {
    // glibc's explicit_bzero is documented never to be optimised away.
    if (p != nullptr && n != 0) explicit_bzero(p, n);
}

}  // namespace cofferlane

#pragma once
// Failures of the program's own services (INI writes, settings ranges, the language file,
// the file association). They travel like the engine's errors: thrown, unwound through the
// running command and reported by the application's exception handler.

#include <stdexcept>
#include <string>

namespace cofferlane {

class AppError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

}  // namespace cofferlane

#pragma once
// A file error raised by a cipher component's file operations: what failed, on which path,
// and the operating system's reason (errno).

#include <string>
#include <system_error>

namespace cofferlane {

class CipherFileError : public std::system_error {
  public:
    CipherFileError(int error, std::string operation, std::string path)
        : std::system_error(error, std::generic_category(), operation + " '" + path + "'"),
          m_operation(std::move(operation)),
          m_path(std::move(path)) {}

    [[nodiscard]] const std::string& Operation() const noexcept { return m_operation; }
    [[nodiscard]] const std::string& Path() const noexcept { return m_path; }

  private:
    std::string m_operation;
    std::string m_path;
};

}  // namespace cofferlane

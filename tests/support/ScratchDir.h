#pragma once
// A private folder for one test, removed with everything in it when the test ends.

#include <filesystem>
#include <string>

namespace cofferlane::test {

class ScratchDir {
  public:
    // Made under parent (the system's temporary folder unless a test needs a particular file
    // system); throws when it cannot be made, which fails the test that wanted it.
    explicit ScratchDir(const std::string& parent = std::filesystem::temp_directory_path());
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    [[nodiscard]] std::string operator/(const std::string& name) const {
        return m_path + "/" + name;
    }
    [[nodiscard]] const std::string& Path() const { return m_path; }
    // A copy of the file at from, under its own name in this folder, for a test that may
    // change it (a committed fixture is never written to).
    std::string Copy(const std::string& from) const;

  private:
    std::string m_path;
};

}  // namespace cofferlane::test

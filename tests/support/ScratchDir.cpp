/*
 * Makes a uniquely named folder with mkdtemp, builds paths inside it, and on destruction removes
 * it with all its contents, ignoring errors.
 */
#include "ScratchDir.h"

#include <stdlib.h>

#include <cerrno>
#include <system_error>

namespace cofferlane::test {

ScratchDir::ScratchDir(const std::string& parent) {
    std::string tmpl = parent + "/cofferlane-test-XXXXXX";
    // mkdtemp replaces the XXXXXX in place in tmpl's buffer, so tmpl then holds the real path.
    if (::mkdtemp(tmpl.data()) == nullptr)
        throw std::system_error(errno, std::generic_category(), "mkdtemp in " + parent);
    m_path = tmpl;
}

ScratchDir::~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

// overwrite_existing lets a second copy of the same name replace the first.
std::string ScratchDir::Copy(const std::string& from) const {
    const std::string to = *this / std::filesystem::path(from).filename().string();
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
    return to;
}

}  // namespace cofferlane::test

/*
 * Creates a uniquely named directory and removes it on destruction; an empty path means that
 * creation failed and there is nothing to remove.
 */
#include "temp_dir.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string templ = std::string(base != nullptr ? base : "/tmp") + "/tarrowin-XXXXXX";
    // mkdtemp writes the final name over the X characters, so it needs a writable, null-terminated
    // copy.
    std::vector<char> buffer(templ.begin(), templ.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) != nullptr) {
        m_path = buffer.data();
    }
}

TempDir::~TempDir() {
    if (!m_path.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
}

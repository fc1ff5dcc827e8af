#include "german_locale.h"

#include <clocale>
#include <cstdlib>
#include <string>

#include <unistd.h>

namespace {

constexpr const char* kName = "de_DE.UTF-8";

} // namespace

const char* const GermanLocale::kMissingHint =
    "no de_DE.UTF-8 locale and none could be generated: install the locales package and run "
    "tests/support/ensure-locale.sh";

// Where the system lacks de_DE.UTF-8, it is generated into a private directory named by
// LOCPATH.
GermanLocale::GermanLocale() {
    if (std::setlocale(LC_ALL, kName) != nullptr) {
        m_active = true;
        return;
    }
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("tarrowin-locale-" + std::to_string(::getpid()));
    const std::string generate =
        "localedef -i de_DE -f UTF-8 '" + (dir / kName).string() + "' >/dev/null 2>&1";
    std::error_code failed;
    if (!std::filesystem::create_directories(dir, failed)) {
        return;
    }
    m_privateDir = dir;
    if (std::system(generate.c_str()) == 0) {
        ::setenv("LOCPATH", dir.c_str(), 1);
        m_active = std::setlocale(LC_ALL, kName) != nullptr;
    }
}

GermanLocale::~GermanLocale() {
    std::setlocale(LC_ALL, "C");
    if (!m_privateDir.empty()) {
        ::unsetenv("LOCPATH");
        std::error_code ignored;
        std::filesystem::remove_all(m_privateDir, ignored);
    }
}

#include "modem_test_app.h"

#include "app/version_line.h"

#include <cstdio>
#include <string_view>

wxIMPLEMENT_APP_NO_MAIN(CModemTestApp);

namespace {

int PrintVersion() {
    return std::fputs(VersionLine().c_str(), stdout) >= 0 && std::fflush(stdout) == 0 ? 0 : 1;
}

} // namespace

// The program takes no arguments but --version; not even the toolkit gets to see them.
int main(int argc, char** argv) {
    if (argc == 2 && std::string_view(argv[1]) == kVersionOption) {
        return PrintVersion();
    }
    int toolkitArgc = 1;
    return wxEntry(toolkitArgc, argv);
}

#include "modem_test_app.h"

#include "app/version_line.h"
#include "platform/win32/unique_handle.h"

#include <windows.h>

#include <string>
#include <string_view>

namespace {

bool WriteAll(HANDLE out, const std::string& text) {
    DWORD written = 0;
    return WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
           written == text.size();
}

// Line ends as every Windows program of ours writes them.
std::string WindowsLine(std::string line) {
    line.insert(line.size() - 1, "\r");
    return line;
}

// A GUI program gets no console: the line goes where the caller sent standard output (a pipe,
// a file), else into the console of the program that started it, else into a message box.
int PrintVersion() {
    const std::string line = WindowsLine(VersionLine());
    const HANDLE inherited = GetStdHandle(STD_OUTPUT_HANDLE);
    if (inherited != nullptr && inherited != INVALID_HANDLE_VALUE) {
        return WriteAll(inherited, line) ? 0 : 1;
    }
    if (AttachConsole(ATTACH_PARENT_PROCESS)) {
        const win32_platform::UniqueHandle console(CreateFileW(
            L"CONOUT$", GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
        return console.Valid() && WriteAll(console.Get(), line) ? 0 : 1;
    }
    const std::wstring text(line.begin(), line.end() - 2);
    return MessageBoxW(nullptr, text.c_str(), L"Tarrowin Test", MB_OK | MB_ICONINFORMATION) != 0
               ? 0
               : 1;
}

bool AsksForVersion(PCWSTR arguments) {
    static const std::wstring kOption(kVersionOption, kVersionOption + sizeof(kVersionOption) - 1);
    return arguments != nullptr && std::wstring_view(arguments) == kOption;
}

} // namespace

// The program takes no arguments but --version.
int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR arguments, int) {
    if (AsksForVersion(arguments)) {
        return PrintVersion();
    }
    CModemTestApp app;
    return app.Run();
}

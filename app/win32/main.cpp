#include "modem_test_app.h"

#include "app/dialog_arguments.h"
#include "app/version_line.h"
#include "platform/win32/text_encoding.h"
#include "platform/win32/unique_handle.h"

#include "trace_output.h"

#include <windows.h>

#include <shellapi.h>

#include <memory>
#include <string>
#include <vector>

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

struct ArgvDeleter {
    void operator()(LPWSTR* argv) const { LocalFree(argv); }
};

// The arguments after the program's name, as the C runtime would split them, in UTF-8.
std::vector<std::string> Arguments() {
    int count = 0;
    const std::unique_ptr<LPWSTR, ArgvDeleter> argv(CommandLineToArgvW(GetCommandLineW(), &count));
    std::vector<std::string> arguments;
    for (int at = 1; argv && at < count; ++at) {
        arguments.push_back(win32_platform::Utf8OfWide(argv.get()[at]));
    }
    return arguments;
}

// A window program has standard error only where its caller gave it one.
void Say(const std::string& line) {
    const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    if (error != nullptr && error != INVALID_HANDLE_VALUE) {
        WriteAll(error, WindowsLine("tarrowin-test: " + line + "\n"));
    }
}

} // namespace

// The program takes no arguments but --version and --trace. A trace that cannot be written is
// an output error, 5, whatever the dialog ended with.
int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    const DialogArguments arguments = ParseDialogArguments(Arguments());
    if (arguments.version) {
        return PrintVersion();
    }
    if (!arguments.error.empty()) {
        Say(arguments.error);
        return 1;
    }
    if (!arguments.traceFile.empty()) {
        StartTraceOutput(arguments.traceFile, VersionLine().substr(0, VersionLine().size() - 1));
    }
    const int status = CModemTestApp().Run();
    std::string error;
    if (!FinishTrace(error)) {
        Say(error);
        return 5;
    }
    return status;
}

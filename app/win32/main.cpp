#include "modem_test_app.h"

#include "app/dialog_command_line.h"
#include "platform/win32/common/text_encoding.h"
#include "platform/win32/common/unique_handle.h"

#include "trace_output.h"

#include <windows.h>

#include <shellapi.h>

#include <memory>
#include <string>
#include <vector>

namespace {

std::wstring WideOf(const std::string& text) {
    const int length =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                        length);
    return wide;
}

struct ArgvDeleter {
    void operator()(LPWSTR* argv) const { LocalFree(argv); }
};

// The command line as the system keeps it, in UTF-16: the ANSI code page would lose
// characters. Unpaired surrogates become U+FFFD, as malformed UTF-8 does on Linux.
std::vector<std::string> ProgramArguments() {
    int count = 0;
    const std::unique_ptr<LPWSTR, ArgvDeleter> argv(CommandLineToArgvW(GetCommandLineW(), &count));
    std::vector<std::string> arguments;
    for (int at = 1; argv && at < count; ++at) {
        arguments.push_back(win32_platform::Utf8OfWide(argv.get()[at]));
    }
    return arguments;
}

bool WriteAll(HANDLE out, const std::string& text) {
    DWORD written = 0;
    return WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
           written == text.size();
}

// Line ends as every Windows program of ours writes them.
std::string WindowsLines(const std::string& text) {
    std::string lines;
    for (const char c : text) {
        if (c == '\n') {
            lines += '\r';
        }
        lines += c;
    }
    return lines;
}

bool ShowInMessageBox(const CommandLineAnswer& answer) {
    const std::wstring text = WideOf(answer.text.substr(0, answer.text.size() - 1));
    const UINT icon = answer.toStandardError ? MB_ICONERROR : MB_ICONINFORMATION;
    return MessageBoxW(nullptr, text.c_str(), L"Tarrowin Test", MB_OK | icon) != 0;
}

// A GUI program gets no console: the text goes where the caller sent standard output or
// error (a pipe, a file), else into the console of the program that started it, else into a
// message box.
bool Show(const CommandLineAnswer& answer) {
    const std::string text = WindowsLines(answer.text);
    const HANDLE inherited =
        GetStdHandle(answer.toStandardError ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
    if (inherited != nullptr && inherited != INVALID_HANDLE_VALUE) {
        return WriteAll(inherited, text);
    }
    if (AttachConsole(ATTACH_PARENT_PROCESS)) {
        const win32_platform::UniqueHandle console(CreateFileW(
            L"CONOUT$", GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
        return console.Valid() && WriteAll(console.Get(), text);
    }
    return ShowInMessageBox(answer);
}

// A window program has standard error only where its caller gave it one.
void Say(const std::string& line) {
    const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    if (error != nullptr && error != INVALID_HANDLE_VALUE) {
        WriteAll(error, WindowsLines("tarrowin-test: " + line + "\n"));
    }
}

} // namespace

// A trace that cannot be written is an output error, 5, whatever the dialog ended with.
int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    const DialogCommandLine commandLine = ParseDialogCommandLine(ProgramArguments());
    if (const auto& answer = commandLine.answer) {
        return Show(*answer) || answer->exitStatus != 0 ? answer->exitStatus : 1;
    }
    if (!commandLine.traceFile.empty()) {
        StartTraceOutput(commandLine.traceFile, DialogProgramVersion());
    }
    const int status = CModemTestApp().Run();
    std::string error;
    if (!FinishTrace(error)) {
        Say(error);
        return 5;
    }
    return status;
}

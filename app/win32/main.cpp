#include "modem_test_app.h"

#include "app/dialog_command_line.h"

#include <windows.h>

#include <shellapi.h>

#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace {

struct HandleCloser {
    void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using OwnedHandle = std::unique_ptr<std::remove_pointer_t<HANDLE>, HandleCloser>;

struct LocalFreeDeleter {
    void operator()(wchar_t** arguments) const { LocalFree(arguments); }
};

// Unpaired surrogates become U+FFFD, as malformed UTF-8 does on Linux.
std::string Utf8Of(const wchar_t* argument) {
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, argument, -1, nullptr, 0, nullptr, nullptr);
    if (bytes <= 1) {
        return {};
    }
    std::string text(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, argument, -1, text.data(), bytes, nullptr, nullptr);
    text.pop_back(); // the terminator
    return text;
}

std::wstring WideOf(const std::string& text) {
    const int length =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                        length);
    return wide;
}

// The command line as the system keeps it, in UTF-16: the ANSI code page would lose characters.
std::vector<std::string> ProgramArguments() {
    int count = 0;
    const std::unique_ptr<wchar_t*, LocalFreeDeleter> arguments(
        CommandLineToArgvW(GetCommandLineW(), &count));
    std::vector<std::string> args;
    for (int i = 1; arguments && i < count; ++i) {
        args.push_back(Utf8Of(arguments.get()[i]));
    }
    return args;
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
        const HANDLE console = CreateFileW(L"CONOUT$", GENERIC_WRITE, FILE_SHARE_WRITE, nullptr,
                                           OPEN_EXISTING, 0, nullptr);
        if (console == INVALID_HANDLE_VALUE) {
            return false;
        }
        const OwnedHandle owned(console);
        return WriteAll(console, text);
    }
    return ShowInMessageBox(answer);
}

} // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    if (const auto answer = AnswerCommandLine(ProgramArguments())) {
        return Show(*answer) || answer->exitStatus != 0 ? answer->exitStatus : 1;
    }
    CModemTestApp app;
    return app.Run();
}

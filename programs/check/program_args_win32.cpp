#include "program_args.h"

#include <windows.h>

#include <shellapi.h>

#include <climits>
#include <memory>

namespace {

struct LocalFreeDeleter {
    void operator()(wchar_t** arguments) const { ::LocalFree(arguments); }
};

// Unpaired surrogates become U+FFFD, as malformed UTF-8 does on Linux.
std::string Utf8Of(const wchar_t* argument) {
    const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, argument, -1, nullptr, 0, nullptr, nullptr);
    if (bytes <= 1) {
        return {};
    }
    std::string text(static_cast<std::size_t>(bytes), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, argument, -1, text.data(), bytes, nullptr, nullptr);
    text.pop_back(); // the terminator
    return text;
}

} // namespace

std::vector<std::string> ProgramArguments(int, char**) {
    int count = 0;
    const std::unique_ptr<wchar_t*, LocalFreeDeleter> arguments(
        ::CommandLineToArgvW(::GetCommandLineW(), &count));
    std::vector<std::string> args;
    for (int i = 1; arguments && i < count; ++i) {
        args.push_back(Utf8Of(arguments.get()[i]));
    }
    return args;
}

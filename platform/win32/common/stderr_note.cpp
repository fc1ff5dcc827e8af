#include "platform/win32/common/stderr_note.h"

#include "platform/shared/note_once.h"

#include "platform/win32/common/text_encoding.h"

#include <windows.h>

namespace win32_platform {
namespace {

// The program's file name without its folder and ".exe", as the C runtime's messages name it.
std::string ProgramName() {
    wchar_t path[MAX_PATH];
    const DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring name(path, length < MAX_PATH ? length : 0);
    name.erase(0, name.find_last_of(L"\\/") + 1);
    const std::size_t dot = name.find_last_of(L'.');
    if (dot != std::wstring::npos && _wcsicmp(name.c_str() + dot, L".exe") == 0) {
        name.erase(dot);
    }
    return Utf8OfWide(name);
}

} // namespace

void NoteOnce(const std::string& note) {
    static const std::string kProgram = ProgramName();
    platform_shared::NoteOnce(kProgram, note);
}

} // namespace win32_platform

// Drives a dialog of another process through window messages, one command a line on
// standard input, one answer a line on standard output: "ok[ VALUE]" or "error WHY".
// Texts travel as UTF-8 with \r, \n, \t and \\ escaped.
//
//   find MS CAPTION      wait up to MS for a visible top-level window CAPTION; it becomes
//                        the window that the other commands act on
//   text ID              WM_GETTEXT of control ID (0: the window itself)
//   settext ID TEXT      WM_SETTEXT
//   click ID             BM_CLICK, which returns once the click's work is done
//   postclick ID         BM_CLICK posted, so that it returns at once
//   items ID             CB_GETCOUNT and CB_GETLBTEXT: the entries, tab-separated
//   selection ID         CB_GETCURSEL
//   icons                WM_GETICON: the big and the small icon's size, as WxH
//   focus ID             WM_NEXTDLGCTL: the dialog manager moves the focus to control ID
//   focused              the ID of the control with the focus (of a combo box's field: the
//                        combo box's)
//   rect ID              the control's left, top, width and height in the window's client
//                        area, in pixels (ID 0: the client area itself)
//   key VK               a key press and release posted to the control with the focus
//   altkey VK            the same with Alt held, as the system sends it
//   answers MS           whether the window answers a message within MS (WM_NULL)
//   hung                 whether the system takes the window for hung
//   statics              the texts of the window's static controls, tab-separated
//   close                the caption's close button (WM_SYSCOMMAND SC_CLOSE)
#include <windows.h>

#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr UINT kClickTimeoutMs = 120000;

std::string ToUtf8(const std::wstring& text) {
    if (text.empty()) {
        return std::string();
    }
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(), size,
                        nullptr, nullptr);
    return utf8;
}

std::wstring FromUtf8(const std::string& text) {
    if (text.empty()) {
        return std::wstring();
    }
    const int size =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
    return wide;
}

std::string Escape(const std::wstring& text) {
    std::string escaped;
    for (const char byte : ToUtf8(text)) {
        switch (byte) {
        case '\r':
            escaped += "\\r";
            break;
        case '\n':
            escaped += "\\n";
            break;
        case '\t':
            escaped += "\\t";
            break;
        case '\\':
            escaped += "\\\\";
            break;
        default:
            escaped += byte;
        }
    }
    return escaped;
}

std::wstring Unescape(const std::string& text) {
    std::string plain;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            plain += text[i];
            continue;
        }
        const char code = text[++i];
        plain += code == 'r' ? '\r' : code == 'n' ? '\n' : code == 't' ? '\t' : code;
    }
    return FromUtf8(plain);
}

std::wstring TextOf(HWND window) {
    DWORD_PTR length = 0;
    if (!SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, SMTO_NORMAL, kClickTimeoutMs,
                             &length)) {
        return std::wstring();
    }
    std::vector<wchar_t> buffer(length + 1);
    DWORD_PTR copied = 0;
    SendMessageTimeoutW(window, WM_GETTEXT, buffer.size(), reinterpret_cast<LPARAM>(buffer.data()),
                        SMTO_NORMAL, kClickTimeoutMs, &copied);
    return std::wstring(buffer.data(), copied);
}

std::string IconSize(HWND window, WPARAM which) {
    const auto icon = reinterpret_cast<HICON>(SendMessageW(window, WM_GETICON, which, 0));
    if (icon == nullptr) {
        return "none";
    }
    ICONINFO info{};
    if (!GetIconInfo(icon, &info)) {
        return "unreadable";
    }
    BITMAP mask{};
    GetObjectW(info.hbmMask, sizeof mask, &mask);
    const LONG height = info.hbmColor != nullptr ? mask.bmHeight : mask.bmHeight / 2;
    DeleteObject(info.hbmMask);
    if (info.hbmColor != nullptr) {
        DeleteObject(info.hbmColor);
    }
    return std::to_string(mask.bmWidth) + "x" + std::to_string(height);
}

std::string ClientRect(HWND window, HWND control) {
    RECT rect{};
    if (control == window) {
        GetClientRect(window, &rect);
    } else {
        GetWindowRect(control, &rect);
        MapWindowPoints(HWND_DESKTOP, window, reinterpret_cast<POINT*>(&rect), 2);
    }
    return std::to_string(rect.left) + " " + std::to_string(rect.top) + " " +
           std::to_string(rect.right - rect.left) + " " + std::to_string(rect.bottom - rect.top);
}

BOOL CALLBACK CollectStatic(HWND child, LPARAM found) {
    wchar_t className[32] = {};
    GetClassNameW(child, className, 32);
    if (lstrcmpiW(className, L"Static") == 0) {
        const std::wstring text = TextOf(child);
        if (!text.empty()) {
            reinterpret_cast<std::vector<std::wstring>*>(found)->push_back(text);
        }
    }
    return TRUE;
}

void PostKey(HWND target, UINT down, UINT up, WPARAM key, LPARAM flags) {
    PostMessageW(target, down, key, 1 | flags);
    PostMessageW(target, up, key, 1 | flags | (1u << 30) | (1u << 31));
}

class Driver {
  public:
    std::string Execute(const std::string& line);

  private:
    std::string Find(std::istringstream& arguments);
    std::string Items(HWND combo);
    std::string Key(std::istringstream& arguments, bool alt);
    HWND Control(int id) const { return id == 0 ? m_window : GetDlgItem(m_window, id); }
    HWND FocusedControl() const;

    HWND m_window = nullptr;
};

std::string Driver::Find(std::istringstream& arguments) {
    DWORD timeoutMs = 0;
    arguments >> timeoutMs;
    std::string caption;
    std::getline(arguments >> std::ws, caption);
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    do {
        const HWND window = FindWindowW(nullptr, Unescape(caption).c_str());
        if (window != nullptr && IsWindowVisible(window)) {
            m_window = window;
            return "ok";
        }
        Sleep(20);
    } while (GetTickCount64() < deadline);
    return "error no window " + caption;
}

std::string Driver::Items(HWND combo) {
    const LRESULT count = SendMessageW(combo, CB_GETCOUNT, 0, 0);
    std::string answer = "ok";
    for (LRESULT i = 0; i < count; ++i) {
        const LRESULT length = SendMessageW(combo, CB_GETLBTEXTLEN, i, 0);
        std::vector<wchar_t> entry(static_cast<std::size_t>(length > 0 ? length : 0) + 1);
        SendMessageW(combo, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(entry.data()));
        answer += (i == 0 ? " " : "\t") + Escape(entry.data());
    }
    return answer;
}

HWND Driver::FocusedControl() const {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    const DWORD thread = GetWindowThreadProcessId(m_window, nullptr);
    return GetGUIThreadInfo(thread, &info) && info.hwndFocus != nullptr ? info.hwndFocus : m_window;
}

std::string Driver::Key(std::istringstream& arguments, bool alt) {
    WPARAM key = 0;
    arguments >> key;
    if (alt) {
        PostKey(FocusedControl(), WM_SYSKEYDOWN, WM_SYSKEYUP, key, 1u << 29);
    } else {
        PostKey(FocusedControl(), WM_KEYDOWN, WM_KEYUP, key, 0);
    }
    return "ok";
}

std::string Driver::Execute(const std::string& line) {
    std::istringstream arguments(line);
    std::string command;
    arguments >> command;
    if (command == "find") {
        return Find(arguments);
    }
    if (m_window == nullptr || !IsWindow(m_window)) {
        return "error no window";
    }
    if (command == "icons") {
        return "ok " + IconSize(m_window, ICON_BIG) + " " + IconSize(m_window, ICON_SMALL);
    }
    if (command == "hung") {
        return IsHungAppWindow(m_window) ? "ok yes" : "ok no";
    }
    if (command == "statics") {
        std::vector<std::wstring> found;
        EnumChildWindows(m_window, CollectStatic, reinterpret_cast<LPARAM>(&found));
        std::string answer = "ok";
        for (std::size_t i = 0; i < found.size(); ++i) {
            answer += (i == 0 ? " " : "\t") + Escape(found[i]);
        }
        return answer;
    }
    if (command == "close") {
        PostMessageW(m_window, WM_SYSCOMMAND, SC_CLOSE, 0);
        return "ok";
    }
    if (command == "focused") {
        HWND focus = FocusedControl();
        while (focus != nullptr && GetParent(focus) != m_window) {
            focus = GetParent(focus);
        }
        return focus != nullptr ? "ok " + std::to_string(GetDlgCtrlID(focus)) : "ok none";
    }
    if (command == "key" || command == "altkey") {
        return Key(arguments, command == "altkey");
    }
    if (command == "answers") {
        UINT timeoutMs = 0;
        arguments >> timeoutMs;
        DWORD_PTR result = 0;
        return SendMessageTimeoutW(m_window, WM_NULL, 0, 0, SMTO_NORMAL, timeoutMs, &result)
                   ? "ok yes"
                   : "ok no";
    }
    int id = -1;
    arguments >> id;
    const HWND control = Control(id);
    if (control == nullptr) {
        return "error no control " + std::to_string(id);
    }
    if (command == "text") {
        return "ok " + Escape(TextOf(control));
    }
    if (command == "settext") {
        std::string text;
        std::getline(arguments.ignore(1), text);
        const std::wstring wide = Unescape(text);
        SendMessageW(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(wide.c_str()));
        return "ok";
    }
    if (command == "click") {
        DWORD_PTR result = 0;
        return SendMessageTimeoutW(control, BM_CLICK, 0, 0, SMTO_NORMAL, kClickTimeoutMs, &result)
                   ? "ok"
                   : "error the click did not return";
    }
    if (command == "postclick") {
        PostMessageW(control, BM_CLICK, 0, 0);
        return "ok";
    }
    if (command == "rect") {
        return "ok " + ClientRect(m_window, control);
    }
    if (command == "items") {
        return Items(control);
    }
    if (command == "selection") {
        return "ok " + std::to_string(SendMessageW(control, CB_GETCURSEL, 0, 0));
    }
    if (command == "focus") {
        SendMessageW(m_window, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(control), TRUE);
        return "ok";
    }
    return "error unknown command " + command;
}

} // namespace

int main() {
    Driver driver;
    std::string line;
    while (std::getline(std::cin, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        std::cout << driver.Execute(line) << '\n' << std::flush;
    }
    return 0;
}

#include "dialog_template_builder.h"

#include "res/dialog_template.h"

#include <cstddef>
#include <utility>

namespace {

// The system's predefined control classes, by atom.
constexpr WORD kButtonAtom = 0x0080;
constexpr WORD kEditAtom = 0x0081;
constexpr WORD kStaticAtom = 0x0082;
constexpr WORD kComboBoxAtom = 0x0085;
constexpr WORD kAtomMarker = 0xFFFF;

constexpr DWORD kDialogStyle =
    WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;
// Listed on the task bar, as the program's only window.
constexpr DWORD kDialogExtendedStyle = WS_EX_APPWINDOW;

class TemplateWriter {
  public:
    void Word(WORD value) { m_words.push_back(value); }
    void Dword(DWORD value) {
        Word(LOWORD(value));
        Word(HIWORD(value));
    }
    void Text(const wchar_t* text) {
        for (const wchar_t* unit = text; *unit != L'\0'; ++unit) {
            Word(static_cast<WORD>(*unit));
        }
        Word(0);
    }
    void Rect(const DialogRect& rect) {
        Word(static_cast<WORD>(rect.x));
        Word(static_cast<WORD>(rect.y));
        Word(static_cast<WORD>(rect.width));
        Word(static_cast<WORD>(rect.height));
    }
    void AlignToDword() {
        if (m_words.size() % 2 != 0) {
            Word(0);
        }
    }
    std::vector<WORD> Take() { return std::move(m_words); }

  private:
    std::vector<WORD> m_words;
};

WORD ClassAtom(ControlClass controlClass) {
    switch (controlClass) {
    case ControlClass::kStatic:
        return kStaticAtom;
    case ControlClass::kEdit:
        return kEditAtom;
    case ControlClass::kButton:
        return kButtonAtom;
    case ControlClass::kComboBox:
        return kComboBoxAtom;
    }
    return kStaticAtom;
}

// What each class always has, as the resource compiler gives it: a static label opens a
// group; the others are tab stops.
DWORD ClassStyle(const ControlTemplate& control) {
    switch (control.controlClass) {
    case ControlClass::kStatic:
        return WS_GROUP | SS_LEFT;
    case ControlClass::kEdit:
        // Wrapped lines need the absence of ES_AUTOHSCROLL; without ES_WANTRETURN, Enter
        // stays the dialog's.
        return WS_TABSTOP | ES_LEFT |
               ((control.style & kStyleMultiLine) ? ES_MULTILINE | ES_AUTOVSCROLL : 0);
    case ControlClass::kButton:
        return WS_TABSTOP | BS_PUSHBUTTON;
    case ControlClass::kComboBox:
        return WS_TABSTOP | ((control.style & kStyleDropDown) ? CBS_DROPDOWN : CBS_DROPDOWNLIST);
    }
    return 0;
}

DWORD ControlStyle(const ControlTemplate& control) {
    return WS_CHILD | WS_VISIBLE | ((control.style & kStyleBorder) ? WS_BORDER : 0) |
           ((control.style & kStyleVScroll) ? WS_VSCROLL : 0) | ClassStyle(control);
}

void WriteControl(TemplateWriter& writer, const ControlTemplate& control) {
    writer.AlignToDword();
    writer.Dword(ControlStyle(control));
    writer.Dword(0);
    writer.Rect(control.rect);
    writer.Word(static_cast<WORD>(control.id));
    writer.Word(kAtomMarker);
    writer.Word(ClassAtom(control.controlClass));
    writer.Text(control.text);
    writer.Word(0); // no creation data
}

} // namespace

std::vector<WORD> BuildDialogTemplate(const DialogTemplate& dialogTemplate) {
    TemplateWriter writer;
    writer.Dword(kDialogStyle);
    writer.Dword(kDialogExtendedStyle);
    writer.Word(static_cast<WORD>(dialogTemplate.controlCount));
    writer.Rect(dialogTemplate.rect);
    writer.Word(0); // no menu
    writer.Word(0); // the system's dialog class
    writer.Text(dialogTemplate.caption);
    writer.Word(static_cast<WORD>(dialogTemplate.fontPoints));
    writer.Text(dialogTemplate.fontFace);
    for (std::size_t i = 0; i < dialogTemplate.controlCount; ++i) {
        WriteControl(writer, dialogTemplate.controls[i]);
    }
    return writer.Take();
}

#include "resources.h"

#include "dialog_template_builder.h"

#include "res/string_table.h"
#include "res/test_dialog.h"

namespace {

const DialogTemplate* const kDialogTemplates[] = {&kTestDialog};

} // namespace

std::vector<WORD> LoadDialogTemplate(int templateId) {
    for (const DialogTemplate* dialogTemplate : kDialogTemplates) {
        if (dialogTemplate->id == templateId) {
            return BuildDialogTemplate(*dialogTemplate);
        }
    }
    return std::vector<WORD>();
}

std::wstring LoadStringResource(int stringId) {
    for (const StringResource& entry : kStringTable) {
        if (entry.id == stringId) {
            return entry.text;
        }
    }
    return std::wstring();
}

HICON LoadIconResource(int iconId, int pixels) {
    return static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(iconId),
                                         IMAGE_ICON, pixels, pixels, LR_SHARED));
}

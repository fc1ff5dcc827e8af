#include "resources.h"

#include "dialog_template.h"

#include "res/resource.h"
#include "res/string_table.h"
#include "res/test_dialog.h"

#include <wx/dialog.h>
#include <wx/imagbmp.h>
#include <wx/mstream.h>

#include <cstddef>

// The icon file, compiled in by embed_file.cmake.
extern const unsigned char kAppIcon[];
extern const std::size_t kAppIconSize;

namespace {

struct IconResource {
    int id;
    const unsigned char* data;
    const std::size_t& size;
};

const DialogTemplate* const kDialogTemplates[] = {&kTestDialog};

const IconResource kIcons[] = {{IDI_APP_ICON, kAppIcon, kAppIconSize}};

} // namespace

bool LoadDialogTemplate(wxDialog& window, int templateId) {
    for (const DialogTemplate* dialogTemplate : kDialogTemplates) {
        if (dialogTemplate->id == templateId) {
            return CreateDialogFromTemplate(window, *dialogTemplate);
        }
    }
    return false;
}

wxIconBundle LoadIconResource(int iconId) {
    for (const IconResource& icon : kIcons) {
        if (icon.id == iconId) {
            if (wxImage::FindHandler(wxBITMAP_TYPE_ICO) == nullptr) {
                // The toolkit owns the handlers it is given.
                wxImage::AddHandler(new wxICOHandler);
            }
            wxMemoryInputStream stream(icon.data, icon.size);
            return wxIconBundle(stream, wxBITMAP_TYPE_ICO);
        }
    }
    return wxIconBundle();
}

wxString LoadStringResource(int stringId) {
    for (const StringResource& entry : kStringTable) {
        if (entry.id == stringId) {
            return entry.text;
        }
    }
    return wxString();
}

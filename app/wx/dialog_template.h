#pragma once

class wxDialog;
struct DialogTemplate;

// Creates `window` and its controls from a dialog template, converting dialog units with
// the template's font, as the original system's dialog manager does.
bool CreateDialogFromTemplate(wxDialog& window, const DialogTemplate& dialogTemplate);

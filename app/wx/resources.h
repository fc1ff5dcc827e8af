#pragma once

#include <wx/iconbndl.h>
#include <wx/string.h>

class wxDialog;

// The program's compiled-in resources (res/), looked up by their identifiers.

// Creates `window` with its controls from dialog template `templateId`.
bool LoadDialogTemplate(wxDialog& window, int templateId);

// All images of icon `iconId`.
wxIconBundle LoadIconResource(int iconId);

// Text of string `stringId`; empty when the string table has no such entry.
wxString LoadStringResource(int stringId);

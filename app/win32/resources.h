#pragma once

#include <windows.h>

#include <string>
#include <vector>

// The program's resources, looked up by their identifiers: the dialog template and the
// string table are res/'s compiled-in data, the icon is in the executable's resources,
// compiled from res/app.ico.

// Dialog template `templateId` in memory, for DialogBoxIndirectParamW; empty when there is
// no such template.
std::vector<WORD> LoadDialogTemplate(int templateId);

// Text of string `stringId`; empty when the string table has no such entry.
std::wstring LoadStringResource(int stringId);

// The image of icon `iconId` nearest `pixels` square. Shared with the system: not to be
// destroyed. Null when the executable has no such icon.
HICON LoadIconResource(int iconId, int pixels);

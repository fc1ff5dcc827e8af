#pragma once

#include <windows.h>

#include <vector>

struct DialogTemplate;

// The dialog template in the standard in-memory form that DialogBoxIndirectParamW reads: a
// DLGTEMPLATE with its caption and font, then one DLGITEMTEMPLATE per control, each on a
// DWORD boundary. The buffer's start is aligned for a DWORD too.
std::vector<WORD> BuildDialogTemplate(const DialogTemplate& dialogTemplate);

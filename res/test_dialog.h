#pragma once

#include "dialog_template.h"
#include "resource.h"

// Dialog template IDD_TEST_DIALOG.

inline constexpr ControlTemplate kTestDialogControls[] = {
    {ControlClass::kStatic, -1, L"Result:", kStyleNone, {9, 6, 24, 8}},
    {ControlClass::kEdit,
     IDC_RESULT_EDIT,
     L"",
     kStyleBorder | kStyleVScroll | kStyleMultiLine,
     {6, 17, 166, 66}},
    {ControlClass::kButton, IDC_RS232_BUTTON, L"RS232", kStyleNone, {96, 87, 36, 12}},
    {ControlClass::kButton, IDC_SYNH_BUTTON, L"SYNH", kStyleNone, {135, 87, 36, 12}},
    {ControlClass::kComboBox, IDC_PORT_COMBO, L"", kStyleVScroll | kStyleDropDown, {7, 87, 48, 60}},
};

inline constexpr DialogTemplate kTestDialog = {
    IDD_TEST_DIALOG,
    L"Tarrowin Test",
    L"Tahoma",
    10,
    {0, 0, 179, 105},
    kTestDialogControls,
    sizeof kTestDialogControls / sizeof kTestDialogControls[0],
};

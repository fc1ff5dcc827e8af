#pragma once

// Identifiers of the program's resources: the dialog template, its controls, the icon and
// the string table.

constexpr int IDD_TEST_DIALOG = 102;
constexpr int IDS_SOCKETS_INIT_FAILED = 103;
constexpr int IDI_APP_ICON = 128;
constexpr int IDC_RESULT_EDIT = 1000;
constexpr int IDC_RS232_BUTTON = 1001;
constexpr int IDC_SYNH_BUTTON = 1002;
constexpr int IDC_PORT_COMBO = 1004;

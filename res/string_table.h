#pragma once

#include "resource.h"

// The program's own string table.
struct StringResource {
    int id;
    const wchar_t* text;
};

inline constexpr StringResource kStringTable[] = {
    {IDS_SOCKETS_INIT_FAILED, L"Windows sockets initialization failed."},
};

#pragma once

#include "port/com_port.h"

#include <string>
#include <vector>

// An owner for the modem tests without a window: it keeps every text it was asked to show.
struct TestOwner {
    CComPort m_port;
    std::wstring m_result;
    std::wstring m_portName;
    std::vector<std::wstring> shown;

    bool ReadControls() { return true; }
    bool UpdateControls() {
        shown.push_back(m_result);
        return true;
    }
};

#pragma once

#include "port/com_port.h"

#include <string>

// What a modem test works on in its owner: the port, the result text it writes and the port
// name it reads. Each owner adds ReadControls() and UpdateControls() (test_sequence.h).
struct OwnerFields {
    CComPort m_port;
    std::wstring m_result;
    std::wstring m_portName;
};

#include "open_failure.h"

#include "platform/system.h"
#include "port/com_port.h"

// The port layer refuses a name that does not fit its field and then opens no name at all.
std::string OpenFailureReason(const std::wstring& portName) {
    if (portName.size() >= static_cast<std::size_t>(CComPort::kNameUnits)) {
        return "the port name is longer than " + std::to_string(CComPort::kNameUnits - 1) +
               " characters";
    }
    return sys::LastFailureReason();
}

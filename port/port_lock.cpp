#include "port_lock.h"

CPortLock::CPortLock(const char16_t* name) : m_hMutex(sys::CreateNamedMutex(name)) {}

CPortLock::~CPortLock() {
    if (m_hMutex != sys::kNullHandle) {
        sys::CloseHandle(m_hMutex);
    }
}

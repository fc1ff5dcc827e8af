#pragma once

#include "platform/system.h"

// Scoped holder of the system-wide mutex named after a port. The owner waits on and
// releases m_hMutex itself; the destructor only closes the handle.
class CPortLock {
  public:
    explicit CPortLock(const char16_t* name);
    virtual ~CPortLock();
    CPortLock(const CPortLock&) = delete;
    CPortLock& operator=(const CPortLock&) = delete;

    sys::Handle m_hMutex;
};

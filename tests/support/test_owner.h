#pragma once

#include "modem/owner_fields.h"

#include <string>
#include <vector>

// An owner for the modem tests without a window: it keeps every text it was asked to show.
struct TestOwner : OwnerFields {
    std::vector<std::wstring> shown;

    bool ReadControls() { return true; }
    bool UpdateControls() {
        shown.push_back(m_result);
        return true;
    }
};

#pragma once

#include "modem/owner_fields.h"

#include <ostream>
#include <string>

// Runs a modem test without a window. It shows the progress texts on `progress` as they
// happen and leaves the final text in m_result for the caller to print.
class CheckOwner : public OwnerFields {
  public:
    explicit CheckOwner(std::ostream& progress) : m_progress(progress) {}

    bool ReadControls() { return true; }
    bool UpdateControls();

  private:
    std::ostream& m_progress;
};

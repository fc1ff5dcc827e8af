#pragma once

#include <cstdint>
#include <string>

enum class ModemCommand { kNone, kLinkCheck, kStatusQuery };

// Finds the two command frames in a byte stream; any other bytes are ignored.
class CommandMatcher {
  public:
    ModemCommand Feed(std::uint8_t byte);
    void Reset() { m_recent.clear(); }

  private:
    std::string m_recent; // the last bytes seen, at most one frame long
};

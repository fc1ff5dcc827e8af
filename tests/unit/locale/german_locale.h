#pragma once

#include <filesystem>

// Switches the whole process to a German locale, whose "%f" writes "12,300000", and back to
// "C" on destruction. How a German locale is had depends on the system.
class GermanLocale {
  public:
    static const char* const kMissingHint;

    GermanLocale();
    ~GermanLocale();
    GermanLocale(const GermanLocale&) = delete;
    GermanLocale& operator=(const GermanLocale&) = delete;

    bool Active() const { return m_active; }

  private:
    bool m_active = false;
    std::filesystem::path m_privateDir; // a locale generated for this run, removed at the end
};

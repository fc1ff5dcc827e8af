#pragma once

#include <string>

// A fresh directory under $TMPDIR (or /tmp), removed with everything in it at scope end.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& Path() const { return m_path; }

  private:
    std::string m_path;
};

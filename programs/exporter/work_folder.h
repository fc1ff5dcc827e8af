#pragma once

#include <string>

// The exporter's private folder for the tests' metrics files, removed at the end (its
// contents are the tests' own and go with them).
class WorkFolder {
  public:
    WorkFolder(); // in $RUNTIME_DIRECTORY, else $TMPDIR, else /tmp
    ~WorkFolder();
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;

    const std::string& Path() const { return m_path; } // empty when it could not be made
    const std::string& Error() const { return m_error; }

  private:
    std::string m_path;
    std::string m_error;
};

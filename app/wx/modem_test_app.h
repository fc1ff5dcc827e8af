#pragma once

#include <wx/app.h>

// The application: its whole working life is the modal run of the test dialog.
class CModemTestApp : public wxApp {
  public:
    // Runs the program; false means that no main loop is to follow.
    bool StartUp();

  private:
    void RunDialog();
    bool OnInit() override;
    int OnRun() override;

    bool m_mainLoopWanted = false;
    int m_exitStatus = 0;
};

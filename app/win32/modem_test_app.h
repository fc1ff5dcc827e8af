#pragma once

// The application: its whole working life is the modal run of the test dialog.
class CModemTestApp {
  public:
    // Runs the program; returns the process's exit status.
    int Run();

  private:
    void RunDialog();
};

// A fresh folder under the system's temporary directory for one test, removed with everything
// in it when the object goes.
#pragma once

#include <string>

// Death tests see the folder of the test that runs them: a forked child shares it, and a child
// that runs the test again (always so on Win32) finds the folder that its parent made at the
// same point of the same test, so that paths in expected messages agree. Only the process that
// made the folder removes it.
class TempFolder {
  public:
    // tag names the folder for whoever finds it left over: ostrel-TAG-...
    explicit TempFolder(const std::string& tag);
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& path() const { return path_; }
    // The path of name inside the folder, with the platform's separator.
    std::string File(const std::string& name) const;

  private:
    std::string path_;
    int owner_ = 0; // the id of the process that made the folder, 0 when it was found
};

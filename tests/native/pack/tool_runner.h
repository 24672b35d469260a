// Runs the built ostrel-pack as a user would, capturing its exit status and both output
// streams, in a scratch directory of its own per test.
// Calls: the C library (posix_spawn, pipes), the standard library.
#pragma once

#include <string>
#include <vector>

struct ToolRun {
    int status; // exit status, or -1 when the tool did not exit normally
    std::string out;
    std::string err;
};

ToolRun RunTool(const std::vector<std::string>& arguments);

// A fresh directory under the system's temporary directory, removed with everything in it.
class ScratchDir {
  public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    std::string operator/(const std::string& name) const { return path + "/" + name; }
    const std::string& Path() const { return path; }

  private:
    std::string path;
};

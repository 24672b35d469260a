// Runs the built ostrel-pack as a user would, capturing its exit status and both output
// streams; or starts it in the background, to be stopped by a signal.
#pragma once

#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

// The tool that the tests run: the native build, or the one OSTREL_PACK_UNDER_TEST names.
std::string ToolUnderTest();
// Whether it is the Windows build, which wine starts.
bool ToolRunsUnderWine();

struct ToolRun {
    int status; // exit status, or -1 when the tool did not exit normally
    std::string out;
    std::string err;
};

// environment: NAME=VALUE entries set on top of the test's own (TZ=..., for example).
ToolRun RunTool(const std::vector<std::string>& arguments,
                const std::vector<std::string>& environment = {});

// Starts the tool with its output streams on /dev/null and SIGINT, SIGTERM and SIGHUP at their
// default actions, whatever the test was started with.
pid_t StartTool(const std::vector<std::string>& arguments);
// Waits for a started tool: the signal that ended it, or 0 when it exited (with its status in
// *exitStatus when given).
int WaitForToolSignal(pid_t tool, int* exitStatus = nullptr);

// Runs the built ostrel-pack with its output streams on pipes, read by poll until both close.
// OSTREL_PACK_UNDER_TEST names another build of the tool to run; a Windows build
// (ostrel-pack.exe) is started by wine, in the Wine session of the test run.
#include "tests/native/pack/tool_runner.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

struct Command {
    std::vector<std::string> all;
    std::vector<std::string> environment;
    std::vector<char*> argv;
    std::vector<char*> envp;
};

void Prepare(Command& command, const std::vector<std::string>& arguments,
             const std::vector<std::string>& extra) {
    command.all = {ToolUnderTest()};
    if (ToolRunsUnderWine()) command.all.insert(command.all.begin(), "wine");
    command.all.insert(command.all.end(), arguments.begin(), arguments.end());
    for (std::string& argument : command.all) command.argv.push_back(argument.data());
    command.argv.push_back(nullptr);
    // The test's environment, with each extra NAME= replacing the test's own.
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        bool replaced = false;
        for (const std::string& added : extra)
            replaced = replaced ||
                       text.compare(0, added.find('=') + 1, added, 0, added.find('=') + 1) == 0;
        if (!replaced) command.environment.push_back(text);
    }
    command.environment.insert(command.environment.end(), extra.begin(), extra.end());
    for (std::string& entry : command.environment) command.envp.push_back(entry.data());
    command.envp.push_back(nullptr);
}

} // namespace

std::string ToolUnderTest() {
    const char* other = std::getenv("OSTREL_PACK_UNDER_TEST");
    return other && *other ? other : OSTREL_PACK_TOOL;
}

bool ToolRunsUnderWine() {
    const std::string tool = ToolUnderTest();
    return tool.size() > 4 && tool.compare(tool.size() - 4, 4, ".exe") == 0;
}

ToolRun RunTool(const std::vector<std::string>& arguments,
                const std::vector<std::string>& environment) {
    Command command;
    Prepare(command, arguments, environment);

    int out[2], err[2];
    // Close-on-exec, so that tools started at once from several threads get only their own.
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, err[0]);
    pid_t child = 0;
    const int spawned = posix_spawnp(&child, command.argv[0], &actions, nullptr,
                                     command.argv.data(), command.envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    close(err[1]);
    if (spawned != 0) throw std::runtime_error("cannot start " + command.all[0]);

    ToolRun run{-1, "", ""};
    pollfd streams[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* texts[2] = {&run.out, &run.err};
    for (int open = 2; open > 0;) {
        poll(streams, 2, -1);
        for (int i = 0; i < 2; ++i) {
            if (streams[i].fd < 0 || streams[i].revents == 0) continue;
            char buffer[4096];
            const ssize_t got = read(streams[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                texts[i]->append(buffer, static_cast<size_t>(got));
                continue;
            }
            close(streams[i].fd);
            streams[i].fd = -1;
            --open;
        }
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
    return run;
}

pid_t StartTool(const std::vector<std::string>& arguments) {
    Command command;
    Prepare(command, arguments, {});
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // A test started in the background has SIGINT ignored; the tool must see it as a user's.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, stopping;
    sigemptyset(&none);
    sigemptyset(&stopping);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&stopping, signal);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &stopping);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    pid_t child = 0;
    const int spawned = posix_spawnp(&child, command.argv[0], &actions, &attributes,
                                     command.argv.data(), command.envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0) throw std::runtime_error("cannot start " + command.all[0]);
    return child;
}

int WaitForToolSignal(pid_t tool, int* exitStatus) {
    int status = 0;
    if (waitpid(tool, &status, 0) != tool) return -1;
    if (exitStatus && WIFEXITED(status)) *exitStatus = WEXITSTATUS(status);
    return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

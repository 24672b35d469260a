// The installation engine's command line and its launch. The engine's full path goes to the
// system as the application name, so that blanks in TEMP cannot make it run a shorter name.
// Calls: loader/fatal, platform (process start).
#include "loader/engine_command.h"

#include "loader/fatal.h"
#include "platform/platform.h"

#include <cstring>

const char ENGINE_NAME[] = "KORVEXEC.EXE";

bool FormatEngineCommand(char* command, uint32_t size, const char* tempDir,
                         const char* sourceDir, const char* commandLine) {
    // Measured first: the formatter stops at 1024 characters, the command may be longer.
    size_t length = strlen(tempDir) + strlen(ENGINE_NAME) + strlen(" -s ") + strlen(sourceDir) +
                    1 + strlen(commandLine);
    PlatformFormat(command, size, "%s%s -s %s %s", tempDir, ENGINE_NAME, sourceDir, commandLine);
    return length <= size - 1;
}

void LaunchEngine(char* command, const char* application) {
    if (!command || !command[0]) return;
    if (!PlatformStartProcess(application, command))
        FatalError("%sWindows NT/95 refused to execute the command \"%s\".", ERROR_PREFIX,
                   command);
}

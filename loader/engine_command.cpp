// The installation engine's command line and its launch. The engine's full path goes to the
// system as the application name, so that blanks in TEMP cannot make it run a shorter name.
#include "loader/engine_command.h"

#include "library/record_rules.h"
#include "platform/platform.h"
#include "runtime/fatal.h"

bool FormatEngineCommand(char* command, uint32_t size, const char* tempDir, const char* sourceDir,
                         const char* commandLine) {
    // Joined piece by piece rather than through the formatter, which stops at 1024 characters
    // and would cut a longer command that still fits the buffer.
    const char* pieces[] = {tempDir, ENGINE_NAME, " -s ", sourceDir, " ", commandLine};
    uint32_t length = 0;
    bool fits = true;
    for (const char* piece : pieces) {
        for (const char* p = piece; *p; ++p) {
            if (length + 1 >= size) {
                fits = false;
                break;
            }
            command[length++] = *p;
        }
    }
    command[length] = 0;
    return fits;
}

void LaunchEngine(char* command, const char* application) {
    if (!command || !command[0]) return;
    if (!PlatformStartProcess(application, command))
        FatalError("%sWindows NT/95 refused to execute the command \"%s\".", ERROR_PREFIX, command);
}

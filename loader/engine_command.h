// The installation engine's command line and its launch.
#pragma once

#include <cstdint>

// "%sKORVEXEC.EXE -s %s %s" from the temporary directory, the source directory and the loader's
// own command line. false when it is longer than size - 1 characters; the buffer then holds
// the command as far as it fits.
bool FormatEngineCommand(char* command, uint32_t size, const char* tempDir, const char* sourceDir,
                         const char* commandLine);

// Starts application with command as its command line, maximised, not waited for. Nothing
// happens for a missing or empty command; a refusal ends the run.
void LaunchEngine(char* command, const char* application);

// The first half of the run, in the order the loader depends on: nothing is extracted before the
// environment has proved usable.
#include "loader/startup.h"

#include "library/record_rules.h"
#include "runtime/fatal.h"
#include "runtime/files.h"
#include "runtime/memory.h"
#include "splash/splash.h"

#include <cstdlib>
#include <cstring>

// Initialised data, so that a packer finds the text in the executable and can patch it.
FileCountSlotText FileCountSlot = FILE_COUNT_SLOT_INITIAL;

static const char MUTEX_NAME[] = "mutex.sfx";

static bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

bool SettleTempDir(const char* tempValue, char* tempDir, uint32_t size) {
    size_t length = strlen(tempValue);
    bool addSlash = length == 0 || tempValue[length - 1] != '\\';
    if (length + (addSlash ? 1 : 0) + 1 > size) return false;
    memcpy(tempDir, tempValue, length);
    if (addSlash) tempDir[length++] = '\\';
    tempDir[length] = 0;
    return true;
}

bool ExeDirFromModulePath(const char* modulePath, char* exeDir, uint32_t size) {
    // _splitpath's drive: a letter and a colon at the start; its directory: up to the last
    // separator.
    bool hasDrive = modulePath[0] && modulePath[1] == ':';
    const char* dirStart = modulePath + (hasDrive ? 2 : 0);
    const char* lastSeparator = nullptr;
    for (const char* p = dirStart; *p; ++p)
        if (IsSeparator(*p)) lastSeparator = p;
    size_t dirLength = lastSeparator ? static_cast<size_t>(lastSeparator - dirStart + 1) : 0;

    char directory[PATH_CHARS + 2];
    if (dirLength + 2 >= sizeof directory) return false;
    size_t length = 0;
    if (dirLength > 0) {
        // Starts with a separator, and one added in front is taken back for a relative path:
        // one whose first backslash is neither its first character nor right after the colon.
        bool addFront = !IsSeparator(dirStart[0]);
        const char* firstBackslash = strchr(modulePath, '\\');
        bool relative =
            !(firstBackslash == modulePath || (hasDrive && firstBackslash == modulePath + 2));
        if (addFront && !relative) directory[length++] = '\\';
        memcpy(directory + length, dirStart, dirLength);
        length += dirLength;
    }
    directory[length] = 0;

    if (!hasDrive) {
        // No drive letter (a network path): the directory as it stands, ending in a backslash.
        if (length == 0 || !IsSeparator(directory[length - 1])) directory[length++] = '\\';
        directory[length] = 0;
        if (length + 1 > size) return false;
        memcpy(exeDir, directory, length + 1);
        return true;
    }
    const char* slash = (length > 0 && IsSeparator(directory[length - 1])) ? "" : "\\";
    if (2 + length + strlen(slash) + 1 > size) return false;
    PlatformFormat(exeDir, size, "%c:%s%s", modulePath[0], directory, slash);
    return true;
}

static bool FileExists(const char* path) {
    return PlatformFileExists(path);
}

void ShowSplashOf(LoaderState* state) {
    PlatformScreenSize(&ScreenWidth, &ScreenHeight);
    ShowSplash(state->splashPath, state->instance);
    state->splashPending = false;
}

static void CheckSynchronisationFile(const LoaderState* state) {
    char mutexPath[PATH_CHARS];
    PlatformFormat(mutexPath, sizeof mutexPath, "%s%s", state->tempDir, MUTEX_NAME);
    PlatformRemoveFile(mutexPath);
    if (FileExists(mutexPath))
        FatalError("%sCannot remove file \"%s\".  This file is required for interprocess "
                   "sychronization.  Please set your TEMP environment variable to a drive and "
                   "directory where you have full write privileges and re-execute this program.",
                   ERROR_PREFIX, mutexPath);
    FileHandle mutex = NO_FILE;
    EOpenFH(&mutex, mutexPath, FH_NOINHERIT | FH_CREATE, 0x80, nullptr);
    if (mutex <= 0) {
        // Without TEMP the directory in use is the default one: quote that.
        const char* temp = PlatformGetEnv("TEMP");
        FatalError("%sYour TEMP enviroment variable, \"%s\", is not set to a location where a "
                   "file can be created.  Please set it to a drive and directory where you have "
                   "full write privileges and re-execute this program.",
                   ERROR_PREFIX, temp ? temp : state->tempValue);
    }
    ECloseFH(&mutex, mutexPath, "Unable to close mutex file");
    PlatformRemoveFile(mutexPath);
    if (FileExists(mutexPath))
        FatalError("%sCannot remove file \"%s\".  This file is required for interprocess "
                   "sychronization.",
                   ERROR_PREFIX, mutexPath);
}

void RunStartup(LoaderState* state, void* instance, void* previousInstance,
                const char* commandLine) {
    state->instance = instance;
    state->commandLine = commandLine;
    state->splashPending = true;
    state->libraryHandle = NO_FILE;
    state->engineCommand[0] = 0;
    state->outputPath[0] = 0;

    state->expectedFileCount = static_cast<int32_t>(atol(FileCountSlot.text));

    void* reserve = nullptr; // held until the process ends
    EMemCalloc(&reserve, 1, STARTUP_RESERVE_BYTES,
               "Insufficient memory to run this program.  Please ensure that you have at least "
               "1500K of free RAM under Windows.");

    if (previousInstance)
        FatalError("%sOnly one instance of this program may be run.", ERROR_PREFIX);

    PlatformCreateMainWindow(instance);
    PlatformSuppressCriticalErrorBoxes();

    const char* temp = PlatformGetEnv("TEMP");
    state->tempValue = temp ? temp : "c:\\";
    if (strlen(state->tempValue) < 3)
        FatalError("%sInvalid-format TEMP directory enviroment variable\"%s\".  The directory "
                   "should have both a drive and a path.",
                   ERROR_PREFIX, state->tempValue);
    // TempDir must leave room for "mutex.sfx" in a path buffer; record names are checked
    // against it one by one.
    if (!SettleTempDir(state->tempValue, state->tempDir, PATH_CHARS - (sizeof MUTEX_NAME - 1)))
        FatalError("%sThe TEMP environment variable \"%s\" names a directory whose path is too "
                   "long.  Please set it to a directory with a shorter path and re-execute this "
                   "program.",
                   ERROR_PREFIX, state->tempValue);

    CheckSynchronisationFile(state);

    if (PlatformModulePath(state->modulePath, sizeof state->modulePath) == 0 ||
        state->modulePath[0] == 0)
        FatalError("%sCould not find name of the currently executing file.", ERROR_PREFIX);
    if (!ExeDirFromModulePath(state->modulePath, state->exeDir,
                              PATH_CHARS - (sizeof SPLASH_NAME - 1)))
        FatalError("%sThe directory of \"%s\" is too long a path for this program.  Please move "
                   "it to a directory with a shorter path and re-execute it.",
                   ERROR_PREFIX, state->modulePath);

    PlatformFormat(state->splashPath, sizeof state->splashPath, "%s%s", state->exeDir, SPLASH_NAME);
    if (FileExists(state->splashPath)) ShowSplashOf(state);

    EOpenFH(&state->libraryHandle, state->modulePath, FH_BINARY, 0, "WinMain()");
}

// The loader's entry point: the whole job once, from top to bottom. It never returns; the run
// ends with exit status 0 after the launch, or 1 after a fatal box.
#include "loader/driver.h"
#include "loader/startup.h"

// The platform's own declaration lives in <windows.h>, which only platform/win32 includes; the
// handle types are opaque here.
struct HINSTANCE__;
extern "C" int __stdcall WinMain(HINSTANCE__* instance, HINSTANCE__* previousInstance,
                                 char* commandLine, int showState);

static LoaderState state;

int __stdcall WinMain(HINSTANCE__* instance, HINSTANCE__* previousInstance, char* commandLine,
                      int) {
    RunStartup(&state, instance, previousInstance, commandLine);
    RunDriver(&state);
}

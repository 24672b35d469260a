// Win32 user interface behind platform.h: the hidden main window and its procedure (the
// module's one export), message boxes, the screen size and the critical-error mode.
#include "platform/platform.h"

#include <windows.h>

static HWND mainWindow = nullptr;

extern "C" __declspec(dllexport) LRESULT CALLBACK
    WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcA(window, message, wParam, lParam);
}

static const char MAIN_CLASS[] = "Ostrel - Loader for Korvane";

static HINSTANCE mainInstance = nullptr;
static bool mainWindowWanted = false;

static void MakeMainWindow() {
    WNDCLASSA windowClass = {};
    windowClass.style = CS_VREDRAW | CS_HREDRAW | CS_BYTEALIGNCLIENT;
    windowClass.lpfnWndProc = WndProc;
    windowClass.hInstance = mainInstance;
    windowClass.hIcon = LoadIconA(nullptr, IDI_ASTERISK);
    windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    windowClass.lpszClassName = MAIN_CLASS;
    RegisterClassA(&windowClass);
    // Never shown: it only owns the boxes and the splash.
    mainWindow = CreateWindowExA(0, MAIN_CLASS, "Korvane - Ostrel", WS_OVERLAPPEDWINDOW,
                                 CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                                 nullptr, nullptr, mainInstance, nullptr);
}

void PlatformCreateMainWindow(void* instance) {
    mainInstance = static_cast<HINSTANCE>(instance);
    mainWindowWanted = true;
}

void PlatformDestroyMainWindow() {
    mainWindowWanted = false;
    if (!mainWindow) return;
    DestroyWindow(mainWindow);
    mainWindow = nullptr;
}

void* PlatformMainWindow() {
    if (mainWindowWanted && !mainWindow) MakeMainWindow();
    return mainWindow;
}

void PlatformScreenSize(int32_t* width, int32_t* height) {
    HDC display = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
    *width = GetDeviceCaps(display, HORZRES);
    *height = GetDeviceCaps(display, VERTRES);
    DeleteDC(display);
}

void PlatformSuppressCriticalErrorBoxes() {
    SetErrorMode(SEM_FAILCRITICALERRORS);
}

void PlatformMessageBox(const char* text, const char* caption, uint32_t style) {
    MessageBoxA(static_cast<HWND>(PlatformMainWindow()), text, caption, style);
}

// A small DLL that the sample setup carries, as installers carry their libraries.
#include <windows.h>

extern "C" __declspec(dllexport) int KorvaneSampleVersion() {
    return 1;
}

BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) {
    return TRUE;
}

// The splash as the loader sees it: show "flash.bmp" centred while the files unpack, close it
// before the engine starts. The window itself lives in splash/<target>/splash_window.cpp.
#pragma once

#include <cstdint>

// The display's size, measured by the loader at start; the splash is centred on it.
extern int32_t ScreenWidth;
extern int32_t ScreenHeight;

// path: a "flash.bmp" that exists. A bitmap that cannot be read ends the run.
void ShowSplash(const char* path, void* instance);
// Does nothing when no splash was shown.
void CloseSplash();

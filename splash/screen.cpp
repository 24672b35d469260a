// The display's size as the loader measured it at start; the splash is centred on it.
#include "splash/splash.h"

int32_t ScreenWidth = 0;
int32_t ScreenHeight = 0;

// Where the splash window goes and how an image that is not in memory is drawn in bands: plain
// decisions on sizes, tested natively; the window code only carries them out.
#pragma once

#include "splash/dib.h"

#include <cstdint>

struct SplashPlacement {
    int32_t left;
    int32_t top;
    int32_t width;
    int32_t height;
};
// The image's size (low 16 bits of width and rows), capped at the screen, centred, rounded down.
SplashPlacement PlaceSplash(const InfoHeader& header, int32_t screenWidth, int32_t screenHeight);

constexpr int32_t BAND_STEP_ROWS = 20;
constexpr int32_t BAND_MIN_ROWS = 50;
// The band height to try after tried failed, or 0 when there is none left. The first attempt is
// always the full height.
int32_t NextBandHeight(int32_t tried);

// Bands in the file's order: bottom of the window first for bottom-up images, top first for
// top-down ones.
struct BandWalk {
    int32_t height;     // rows of the image as drawn
    int32_t bandHeight; // rows per band
    bool topDown;
    int32_t walked; // rows already handed out
};
// The next band's top row in the window and its row count; false when every row is walked.
bool NextBand(BandWalk* walk, int32_t* top, int32_t* rows);

// Placement of the splash window and the band plan for drawing an image straight from its file.
#include "splash/layout.h"

SplashPlacement PlaceSplash(const InfoHeader& header, int32_t screenWidth, int32_t screenHeight) {
    SplashPlacement placement;
    placement.width = int32_t(uint32_t(header.biWidth) & 0xFFFF);
    placement.height = int32_t(ImageRows(header) & 0xFFFF);
    if (placement.width >= screenWidth) placement.width = screenWidth;
    if (placement.height >= screenHeight) placement.height = screenHeight;
    placement.left = (screenWidth - placement.width) / 2;
    placement.top = (screenHeight - placement.height) / 2;
    return placement;
}

int32_t NextBandHeight(int32_t tried) {
    int32_t next = tried - BAND_STEP_ROWS;
    return next >= BAND_MIN_ROWS ? next : 0;
}

bool NextBand(BandWalk* walk, int32_t* top, int32_t* rows) {
    int32_t remaining = walk->height - walk->walked;
    if (remaining <= 0 || walk->bandHeight <= 0) return false;
    *rows = remaining < walk->bandHeight ? remaining : walk->bandHeight;
    *top = walk->topDown ? walk->walked : remaining - *rows;
    walk->walked += *rows;
    return true;
}

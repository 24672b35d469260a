// The loader's PE image in its own file: where the image ends, which is where the packer appends
// the library, and the certificate table that a signer adds and names in the security directory.
#pragma once

#include "platform/platform.h"

#include <cstdint>

struct PeImage {
    // The end of the headers (SizeOfHeaders) or of the last section's raw data, whichever lies
    // further; 0 when the image has a COFF symbol table (it follows the sections) or headers or
    // sections that pass the end of the file.
    uint32_t end;
    // What the security directory (data directory entry 4) names, a file offset and a size; 0
    // and 0 when the optional header holds no such entry.
    uint32_t certificateOffset;
    uint32_t certificateSize;
};

// False for a file that is no PE image: no "MZ" and "PE\0\0", or an optional header that is
// neither PE32 nor PE32+. Leaves the file anywhere.
bool ReadPeImage(FileHandle handle, uint32_t fileSize, PeImage* image);

// Where a library may end when its records are not counted: the end of the file, or the
// certificate table that the PE header names.
#include "library/library_end.h"

#include "library/pe_image.h"
#include "runtime/files.h"

bool IsLibraryEnd(FileHandle handle, uint32_t position) {
    uint32_t fileSize = 0;
    if (ESeekFH(&fileSize, handle, 0, SEEK_FROM_END, nullptr, nullptr) != 0) return false;
    // Only a table that closes the file can have been added after the library.
    PeImage image;
    if (!ReadPeImage(handle, fileSize, &image) || image.certificateOffset == 0 ||
        image.certificateSize == 0 ||
        uint64_t{image.certificateOffset} + image.certificateSize != fileSize)
        return position == fileSize;
    const uint32_t table = image.certificateOffset;
    if (position > table || table - position > CERTIFICATE_PADDING_MAX) return false;
    uint8_t padding[CERTIFICATE_PADDING_MAX];
    const uint32_t length = table - position;
    if (length > 0 && (ESeekFH(nullptr, handle, position, SEEK_FROM_START, nullptr, nullptr) != 0 ||
                       EReadFH(nullptr, handle, padding, length, nullptr) != 0))
        return false;
    for (uint32_t i = 0; i < length; ++i)
        if (padding[i] != 0) return false;
    return true;
}

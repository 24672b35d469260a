// Where a library may end when its records are not counted. Records follow each other without a
// directory, so a walk that finds no further header has reached the end only where nothing but
// the end can be: the end of the file, or the certificate table of a setup signed after packing.
#pragma once

#include "platform/platform.h"

#include <cstdint>

// A signer pads the file to eight bytes before the certificate table.
constexpr uint32_t CERTIFICATE_PADDING_MAX = 7;

// Whether a walk that found no record header at position has reached the end of the library:
// the end of the file, or, when the PE header's security directory (data directory entry 4)
// names a certificate table that closes the file, that table's offset after at most
// CERTIFICATE_PADDING_MAX zero bytes. Anywhere else the walk has stopped at damage. Leaves the
// file anywhere.
bool IsLibraryEnd(FileHandle handle, uint32_t position);

// The PE checksum: where the field lies, and the sum over a whole file.
#pragma once

#include "pack/pe/pe_bytes.h"

#include <cstdint>
#include <optional>

// Where the PE checksum lies in the image, when it is a PE image with a checksum set.
std::optional<uint64_t> PeChecksumOffset(const ByteVector& image);
// The PE checksum of the whole of fd (length bytes), the field at checksumOffset read as zero.
uint32_t PeChecksum(int fd, uint64_t length, uint64_t checksumOffset);

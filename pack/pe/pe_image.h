// The PE image's layout as far as the packer needs it: its headers, its sections and where its
// data end.
#pragma once

#include <cstdint>
#include <optional>

// Where the PE image of the file's loader ends (the end of its last section's data), where the
// packer puts the library; nothing when the file is no PE image or has data the sections do not
// account for (a COFF symbol table).
std::optional<uint32_t> PeImageEnd(int descriptor, uint32_t fileSize);

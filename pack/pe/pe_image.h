// The PE image's layout as the packer reads it (library/pe_layout.h names the fields): its
// headers, its sections and data directories, and where its data end.
#pragma once

#include "library/pe_layout.h"
#include "pack/pe/pe_bytes.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The one optional-header field that the packer changes and the loader's end rule never reads.
constexpr uint32_t OPTIONAL_AT_SIZE_OF_INITIALIZED_DATA = 8;

struct PeSection {
    size_t headerOffset; // of its entry in the section table
    std::string name;
    uint32_t virtualSize, virtualAddress, rawSize, rawOffset;
};

// The headers of a PE32 image, as far as the resource section needs them.
struct PeLayout {
    size_t optionalHeader;
    uint32_t sectionAlignment, fileAlignment;
    uint32_t directoryCount;
    std::vector<PeSection> sections;

    // Where the data directory entry of that index lies in the image.
    size_t DirectoryOffset(uint32_t index) const {
        return optionalHeader + PE32_AT_NUMBER_OF_RVA_AND_SIZES + DATA_DIRECTORIES_AFTER_COUNT +
               DATA_DIRECTORY_SIZE * index;
    }
};

// The layout of a PE32 image whose sections lie inside it, with alignments that are powers of
// two and data directories up to the relocations; throws CliError saying what it is not.
PeLayout ReadPeLayout(const ByteVector& image);

struct DataDirectory {
    uint32_t address; // a virtual address; a file offset for the security directory
    uint32_t size;
};
DataDirectory ReadDataDirectory(const ByteVector& image, const PeLayout& layout, uint32_t index);

// Where the PE image of the file's loader ends (the end of its last section's data), where the
// packer puts the library; nothing when the file is no PE image or has data the sections do not
// account for (a COFF symbol table).
std::optional<uint32_t> PeImageEnd(int descriptor, uint32_t fileSize);

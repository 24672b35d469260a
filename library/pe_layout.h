// The PE image's headers, field by field, as the loader's end rules and the packer read them:
// the MS-DOS header, the signature, the COFF header, the optional header and the section table.
// Offsets only; the bytes are read with library/byte_order.h, never through a cast structure.
#pragma once

#include <cstdint>

// MS-DOS header, at the start of the file.
constexpr uint32_t DOS_HEADER_SIZE = 64;
constexpr uint8_t DOS_MAGIC[2] = {'M', 'Z'}; // e_magic
constexpr uint32_t DOS_AT_LFANEW = 0x3C;     // e_lfanew: the file offset of the PE signature

// At e_lfanew: the signature "PE\0\0", then the COFF header, then the optional header.
constexpr uint8_t PE_SIGNATURE[4] = {'P', 'E', 0, 0};
constexpr uint32_t PE_SIGNATURE_SIZE = 4;
constexpr uint32_t COFF_HEADER_SIZE = 20;
constexpr uint32_t COFF_HEADER_AT = PE_SIGNATURE_SIZE;
constexpr uint32_t OPTIONAL_HEADER_AT = PE_SIGNATURE_SIZE + COFF_HEADER_SIZE;

// COFF header fields, from the COFF header's start.
constexpr uint32_t COFF_AT_MACHINE = 0;
constexpr uint32_t COFF_AT_NUMBER_OF_SECTIONS = 2;
constexpr uint32_t COFF_AT_TIME_DATE_STAMP = 4;
constexpr uint32_t COFF_AT_POINTER_TO_SYMBOL_TABLE = 8;
constexpr uint32_t COFF_AT_NUMBER_OF_SYMBOLS = 12;
constexpr uint32_t COFF_AT_SIZE_OF_OPTIONAL_HEADER = 16;
constexpr uint32_t COFF_AT_CHARACTERISTICS = 18;

// Optional header fields, from the optional header's start. The two forms agree up to
// NumberOfRvaAndSizes, which PE32+ moves back by its wider stack and heap sizes.
constexpr uint16_t PE32_MAGIC = 0x10B;
constexpr uint16_t PE32_PLUS_MAGIC = 0x20B;
constexpr uint32_t OPTIONAL_AT_MAGIC = 0;
constexpr uint32_t OPTIONAL_AT_SECTION_ALIGNMENT = 32;
constexpr uint32_t OPTIONAL_AT_FILE_ALIGNMENT = 36;
constexpr uint32_t OPTIONAL_AT_SIZE_OF_IMAGE = 56;
constexpr uint32_t OPTIONAL_AT_SIZE_OF_HEADERS = 60;
constexpr uint32_t OPTIONAL_AT_CHECKSUM = 64;
constexpr uint32_t PE32_AT_NUMBER_OF_RVA_AND_SIZES = 92;
constexpr uint32_t PE32_PLUS_AT_NUMBER_OF_RVA_AND_SIZES = 108;
// The data directories follow their count directly.
constexpr uint32_t DATA_DIRECTORIES_AFTER_COUNT = 4;

// A data directory entry: an address (a file offset for the security directory, a virtual
// address for the others) and a size.
constexpr uint32_t DATA_DIRECTORY_SIZE = 8;
constexpr uint32_t DATA_DIRECTORY_AT_ADDRESS = 0;
constexpr uint32_t DATA_DIRECTORY_AT_SIZE = 4;
constexpr uint32_t DIRECTORY_RESOURCE = 2;
constexpr uint32_t DIRECTORY_SECURITY = 4; // the certificate table
constexpr uint32_t DIRECTORY_RELOCATIONS = 5;

// A section table entry; the table follows the optional header (SizeOfOptionalHeader bytes).
constexpr uint32_t SECTION_HEADER_SIZE = 40;
constexpr uint32_t SECTION_NAME_SIZE = 8;
constexpr uint32_t SECTION_AT_NAME = 0;
constexpr uint32_t SECTION_AT_VIRTUAL_SIZE = 8;
constexpr uint32_t SECTION_AT_VIRTUAL_ADDRESS = 12;
constexpr uint32_t SECTION_AT_SIZE_OF_RAW_DATA = 16;
constexpr uint32_t SECTION_AT_POINTER_TO_RAW_DATA = 20;
constexpr uint32_t SECTION_AT_POINTER_TO_RELOCATIONS = 24;
constexpr uint32_t SECTION_AT_CHARACTERISTICS = 36;

inline bool IsPeSignature(const uint8_t* bytes) {
    return bytes[0] == PE_SIGNATURE[0] && bytes[1] == PE_SIGNATURE[1] &&
           bytes[2] == PE_SIGNATURE[2] && bytes[3] == PE_SIGNATURE[3];
}

// Where NumberOfRvaAndSizes stands in an optional header of the given magic.
inline uint32_t NumberOfRvaAndSizesAt(uint16_t magic) {
    return magic == PE32_PLUS_MAGIC ? PE32_PLUS_AT_NUMBER_OF_RVA_AND_SIZES
                                    : PE32_AT_NUMBER_OF_RVA_AND_SIZES;
}

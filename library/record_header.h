// The 41-byte record header that starts every record of the library, its parsed form, and the
// two readers: the probe behind a found signature and the full read at a record's signature.
#pragma once

#include "platform/platform.h"
#include "runtime/files.h"

#include <cstdint>

constexpr uint32_t RECORD_HEADER_SIZE = 41;
constexpr uint8_t RECORD_TYPE_FILE = 1;
constexpr uint16_t METHOD_STORED = 1;
constexpr uint16_t METHOD_DELETED = 9;
constexpr uint16_t METHOD_COMPRESSED = 11;
constexpr uint32_t RECORD_NAME_CHARS = 13;
extern const char LIBRARY_MAGIC[2]; // "RR"

enum HeaderResult : uint32_t {
    HEADER_OK = 0,           // a complete, valid header; the file stands at the record's data
    HEADER_END = 1,          // nothing could be read there (a failed or short first read)
    HEADER_NONE = 2,         // the bytes there are not a record header
    HEADER_BAD_CRC = 3,      // a whole header whose CRC-16 does not check
    HEADER_CUT_SHORT = 4,    // signature and length, then the end of the file
    HEADER_UNKNOWN_TYPE = 5, // a whole header of a type other than 1 (in recordType)
};

struct RecordInfo {
    uint8_t recordType;
    uint8_t headerLength;
    uint32_t fileTime;
    uint32_t packedSize;
    uint32_t originalSize;
    uint16_t reservedA;
    uint16_t dataCrc;
    uint16_t reservedB;
    uint16_t reservedC;
    uint16_t method;
    char name[RECORD_NAME_CHARS + 1];
};

// Called with the file just behind two signature bytes. 0 only for a complete, valid header.
uint32_t ProbeRecordHeader(FileHandle handle);
// Called with the file at a record's signature. See HeaderResult; the tests come in the order
// signature and length, completeness, type, CRC. The reader reports nothing itself.
uint32_t ReadRecordHeader(FileHandle handle, RecordInfo* info);

// The on-disk form of a header, with the signature, the type, the length and headerCrc set
// (the packer and the tests' library writer use it).
void EncodeRecordHeader(const RecordInfo& info, uint8_t out[RECORD_HEADER_SIZE]);

// The record header: its on-disk layout, the probe behind a found signature and the full read at
// a record's signature, each checked by the CRC-16 of bytes 2..40. Also the writer of the layout.
#include "library/record_header.h"

#include "library/byte_order.h"
#include "library/crc16.h"

const char LIBRARY_MAGIC[2] = {'R', 'R'};

namespace {

// Byte offsets inside the 41-byte header.
constexpr uint32_t AT_TYPE = 2;
constexpr uint32_t AT_LENGTH = 3;
constexpr uint32_t AT_FILE_TIME = 4;
constexpr uint32_t AT_PACKED_SIZE = 8;
constexpr uint32_t AT_ORIGINAL_SIZE = 12;
constexpr uint32_t AT_RESERVED_A = 16;
constexpr uint32_t AT_DATA_CRC = 18;
constexpr uint32_t AT_RESERVED_B = 20;
constexpr uint32_t AT_RESERVED_C = 22;
constexpr uint32_t AT_METHOD = 24;
constexpr uint32_t AT_NAME = 26;
constexpr uint32_t AT_HEADER_CRC = 39;

void ClearHeader(uint8_t* header) {
    for (uint32_t i = 0; i < RECORD_HEADER_SIZE; ++i) header[i] = 0;
}

// headerCrc follows the bytes it covers, most significant byte first, so an intact header
// continues the CRC to 0.
bool HeaderCrcChecks(const uint8_t* header) {
    uint16_t crc = CRC_INIT;
    Crc16Update(&crc, header + AT_TYPE, RECORD_HEADER_SIZE - AT_TYPE);
    return crc == 0;
}

} // namespace

uint32_t ProbeRecordHeader(FileHandle handle) {
    uint8_t header[RECORD_HEADER_SIZE];
    ClearHeader(header);
    header[0] = LIBRARY_MAGIC[0];
    header[1] = LIBRARY_MAGIC[1];
    if (EReadFH(nullptr, handle, header + AT_TYPE, 2, nullptr) != 0) return HEADER_END;
    if (header[AT_LENGTH] != RECORD_HEADER_SIZE) return HEADER_NONE;
    if (EReadFH(nullptr, handle, header + AT_FILE_TIME, RECORD_HEADER_SIZE - AT_FILE_TIME,
                nullptr) != 0)
        return HEADER_END;
    if (header[AT_TYPE] != RECORD_TYPE_FILE) return HEADER_NONE;
    if (!HeaderCrcChecks(header)) return HEADER_NONE;
    return HEADER_OK;
}

uint32_t ReadRecordHeader(FileHandle handle, RecordInfo* info) {
    uint8_t header[RECORD_HEADER_SIZE];
    ClearHeader(header);
    if (EReadFH(nullptr, handle, header, 4, nullptr) != 0) return HEADER_END;

    // Set before the tests, so that a caller that gets HEADER_NONE sees them too.
    info->recordType = header[AT_TYPE];
    info->headerLength = header[AT_LENGTH];
    if (header[AT_LENGTH] != RECORD_HEADER_SIZE || header[0] != LIBRARY_MAGIC[0] ||
        header[1] != LIBRARY_MAGIC[1])
        return HEADER_NONE;

    if (EReadFH(nullptr, handle, header + AT_FILE_TIME, RECORD_HEADER_SIZE - AT_FILE_TIME,
                nullptr) != 0)
        return HEADER_CUT_SHORT;
    if (info->recordType != RECORD_TYPE_FILE) return HEADER_UNKNOWN_TYPE;
    if (!HeaderCrcChecks(header)) return HEADER_BAD_CRC;

    info->fileTime = ReadLe32(header + AT_FILE_TIME);
    info->packedSize = ReadLe32(header + AT_PACKED_SIZE);
    info->originalSize = ReadLe32(header + AT_ORIGINAL_SIZE);
    info->reservedA = ReadLe16(header + AT_RESERVED_A);
    info->dataCrc = ReadLe16(header + AT_DATA_CRC);
    info->reservedB = ReadLe16(header + AT_RESERVED_B);
    info->reservedC = ReadLe16(header + AT_RESERVED_C);
    info->method = ReadLe16(header + AT_METHOD);
    uint32_t length = 0;
    while (length < RECORD_NAME_CHARS && header[AT_NAME + length] != 0) {
        info->name[length] = static_cast<char>(header[AT_NAME + length]);
        ++length;
    }
    info->name[length] = '\0';
    return HEADER_OK;
}

void EncodeRecordHeader(const RecordInfo& info, uint8_t out[RECORD_HEADER_SIZE]) {
    ClearHeader(out);
    out[0] = LIBRARY_MAGIC[0];
    out[1] = LIBRARY_MAGIC[1];
    out[AT_TYPE] = RECORD_TYPE_FILE;
    out[AT_LENGTH] = RECORD_HEADER_SIZE;
    WriteLe32(out + AT_FILE_TIME, info.fileTime);
    WriteLe32(out + AT_PACKED_SIZE, info.packedSize);
    WriteLe32(out + AT_ORIGINAL_SIZE, info.originalSize);
    WriteLe16(out + AT_RESERVED_A, info.reservedA);
    WriteLe16(out + AT_DATA_CRC, info.dataCrc);
    WriteLe16(out + AT_RESERVED_B, info.reservedB);
    WriteLe16(out + AT_RESERVED_C, info.reservedC);
    WriteLe16(out + AT_METHOD, info.method);
    for (uint32_t i = 0; i < RECORD_NAME_CHARS && info.name[i] != '\0'; ++i)
        out[AT_NAME + i] = static_cast<uint8_t>(info.name[i]);
    uint16_t crc = CRC_INIT;
    Crc16Update(&crc, out + AT_TYPE, AT_HEADER_CRC - AT_TYPE);
    out[AT_HEADER_CRC] = static_cast<uint8_t>(crc >> 8);
    out[AT_HEADER_CRC + 1] = static_cast<uint8_t>(crc);
}

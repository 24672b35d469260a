// A record is written behind a placeholder header, which is written over once the data's size,
// CRC and method are known, so that the data goes out as it is read.
#include "pack/commands/record_writer.h"

#include "library/crc16.h"
#include "library/record_header.h"
#include "pack/base/cli_error.h"
#include "pack/base/wording.h"
#include "pack/commands/input_file.h"

#include <climits>
#include <cstring>

namespace {

// What was read of the file while it was written.
struct DataRead {
    uint64_t size = 0;
    uint16_t crc = CRC_INIT;
};

CliError Changed(const Input& input) {
    return CliError(QuotedPath(input.path) + " changed while it was packed");
}

// The file through the encoder and its check blocks. True when the result is smaller than the
// file; else the sink is cut back to dataStart.
bool WriteCompressed(const Input& input, PressLevel level, OutputSink& sink, Progress& progress,
                     DataRead& read) {
    const uint64_t dataStart = sink.Offset();
    CheckBlockWriter checked(sink);
    PressEncoder encoder(level, checked);
    read.size = InputFile(input.path).ReadAll([&](const uint8_t* data, size_t size) {
        Crc16Update(&read.crc, data, static_cast<uint32_t>(size));
        encoder.Write(data, size);
        progress.Add(size);
    });
    encoder.Finish();
    checked.Finish();
    if (sink.Offset() - dataStart < read.size) return true;
    sink.CutBackTo(dataStart);
    return false;
}

// The file's bytes as they are. again: the file was read once already (for a compression that
// was not smaller), so the progress has counted it and the bytes must be those read then.
void WriteStored(const Input& input, OutputSink& sink, Progress& progress, DataRead& read,
                 bool again) {
    DataRead stored;
    stored.size = InputFile(input.path).ReadAll([&](const uint8_t* data, size_t size) {
        Crc16Update(&stored.crc, data, static_cast<uint32_t>(size));
        sink.Put(data, size);
        if (!again) progress.Add(size);
    });
    if (again && (stored.size != read.size || stored.crc != read.crc)) throw Changed(input);
    read = stored;
}

void WriteHeader(const Input& input, uint64_t recordStart, uint32_t packedSize, uint16_t crc,
                 uint16_t method, OutputSink& sink) {
    RecordInfo info{};
    info.fileTime = input.fileTime;
    info.packedSize = packedSize;
    info.originalSize = input.size;
    info.reservedA = 0xFFFF;
    info.dataCrc = crc;
    info.reservedB = 0;
    info.reservedC = 1;
    info.method = method;
    std::strncpy(info.name, input.name.c_str(), sizeof info.name - 1);
    uint8_t header[RECORD_HEADER_SIZE];
    EncodeRecordHeader(info, header);
    sink.WriteAt(recordStart, header, sizeof header);
}

} // namespace

RecordResult WriteRecord(const Input& input, std::optional<PressLevel> level, OutputSink& sink,
                         Progress& progress) {
    const uint64_t recordStart = sink.Offset();
    const uint8_t placeholder[RECORD_HEADER_SIZE] = {};
    sink.Put(placeholder, sizeof placeholder);
    const uint64_t dataStart = sink.Offset();

    DataRead read;
    uint16_t method = METHOD_STORED;
    if (level && WriteCompressed(input, *level, sink, progress, read)) method = METHOD_COMPRESSED;
    if (method == METHOD_STORED) WriteStored(input, sink, progress, read, level.has_value());
    if (read.size != input.size) throw Changed(input);
    if (sink.Offset() > INT32_MAX)
        throw CliError("the setup would be 2 GiB or more with " + QuotedPath(input.path) +
                       ": the loader's file offsets are 32-bit signed");
    const auto packedSize = static_cast<uint32_t>(sink.Offset() - dataStart);
    WriteHeader(input, recordStart, packedSize, read.crc, method, sink);
    return {packedSize, method};
}

// A record is written behind a placeholder header, which is written over once the data's size,
// CRC and method are known, so that the data goes out as it is read.
#include "pack/commands/record_writer.h"

#include "library/record_header.h"
#include "pack/base/cli_error.h"
#include "pack/base/wording.h"
#include "pack/commands/input_file.h"

#include <climits>
#include <cstring>

namespace {

CliError Changed(const Input& input) {
    return CliError(QuotedPath(input.path) + " changed while it was packed");
}

// The file's bytes as they are. again: the file was read once already (for a compression that
// was not smaller), so the progress has counted it and the bytes must be those read then.
void WriteStored(const Input& input, OutputSink& sink, Progress* progress, RecordData& read,
                 bool again) {
    RecordData stored;
    stored.size = InputFile(input.path).ReadAll([&](const uint8_t* data, size_t size) {
        Crc16Update(&stored.crc, data, static_cast<uint32_t>(size));
        sink.Put(data, size);
        if (!again && progress != nullptr) progress->Add(size);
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

// Puts the placeholder header; gives the record's start.
uint64_t BeginRecord(OutputSink& sink) {
    const uint64_t recordStart = sink.Offset();
    const uint8_t placeholder[RECORD_HEADER_SIZE] = {};
    sink.Put(placeholder, sizeof placeholder);
    return recordStart;
}

// After the compressed data (compressed) or none: the stored data, the checks and the header.
// readBefore: read holds a compression's reading of the file.
RecordResult FinishRecord(const Input& input, uint64_t recordStart, RecordData read,
                          bool compressed, bool readBefore, OutputSink& sink, Progress* progress) {
    const uint64_t dataStart = recordStart + RECORD_HEADER_SIZE;
    if (!compressed) WriteStored(input, sink, progress, read, readBefore);
    if (read.size != input.size) throw Changed(input);
    if (sink.Offset() > INT32_MAX)
        throw CliError("the setup would be 2 GiB or more with " + QuotedPath(input.path) +
                       ": the loader's file offsets are 32-bit signed");
    const auto packedSize = static_cast<uint32_t>(sink.Offset() - dataStart);
    const uint16_t method = compressed ? METHOD_COMPRESSED : METHOD_STORED;
    WriteHeader(input, recordStart, packedSize, read.crc, method, sink);
    return {packedSize, method};
}

} // namespace

RecordData CompressRecord(const Input& input, PressLevel level, const LoaderWindow* window,
                          LoaderWindow* after, ByteSink& out, Progress* progress) {
    RecordData read;
    CheckBlockWriter checked(out);
    const bool carried = window != nullptr && input.size <= CARRIED_RECORD_MAX;
    PressEncoder encoder(level, checked, carried ? window : nullptr);
    if (window != nullptr) {
        *after = *window;
        after->StartRecord(input.name.c_str(), true);
    }
    InputFile(input.path).ReadAll([&](const uint8_t* data, size_t size) {
        Crc16Update(&read.crc, data, static_cast<uint32_t>(size));
        encoder.Write(data, size);
        if (window != nullptr) after->Put(read.size, data, size);
        read.size += size;
        if (progress != nullptr) progress->Add(size);
    });
    encoder.Finish();
    checked.Finish();
    read.packed = checked.BytesWritten();
    return read;
}

RecordResult WriteRecord(const Input& input, std::optional<PressLevel> level, LoaderWindow* window,
                         OutputSink& sink, Progress* progress) {
    const uint64_t recordStart = BeginRecord(sink);
    RecordData read;
    bool compressed = false;
    if (level) {
        LoaderWindow after;
        read = CompressRecord(input, *level, window, &after, sink, progress);
        compressed = read.Smaller();
        // Not smaller: store the file's bytes instead.
        if (!compressed) sink.CutBackTo(recordStart + RECORD_HEADER_SIZE);
        if (window != nullptr && compressed) *window = after;
    }
    if (window != nullptr && !compressed) window->StartRecord(input.name.c_str(), false);
    return FinishRecord(input, recordStart, read, compressed, level.has_value(), sink, progress);
}

RecordResult PlaceRecord(const Input& input, const RecordData& read,
                         const std::function<void(ByteSink&)>& putData, OutputSink& sink) {
    const uint64_t recordStart = BeginRecord(sink);
    if (read.Smaller()) putData(sink);
    return FinishRecord(input, recordStart, read, read.Smaller(), true, sink, nullptr);
}

// The two decoders that the decode benchmarks pair, each expanding a file into another through
// the same platform calls: the press engine from a record (as the loader calls it) and zlib's
// inflate from a gzip stream (4096-byte reads, 8192-byte writes). Built for both targets.
#pragma once

#include "platform/platform.h"
#include "press/decode/control.h"

#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <vector>

inline FileHandle CreateOutputFile(const char* path) {
    FILE* created = fopen(path, "wb");
    if (created != nullptr) fclose(created);
    return PlatformOpenFile(path, ACCESS_WRITE, true);
}

inline bool ExpandPress(const char* record, const char* output, uint32_t originalSize) {
    FileHandle input = PlatformOpenFile(record, ACCESS_READ, false);
    FileHandle out = CreateOutputFile(output);
    if (input == NO_FILE || out == NO_FILE) return false;
    uint32_t packedSize = PlatformSeekFile(input, 0, 2);
    PlatformSeekFile(input, 0, 0);
    PressControl(PressSetupRequest());
    int32_t result = PressControl(PressRecordRequest(input, out, packedSize, originalSize));
    PressControl(PressTeardownRequest());
    PlatformCloseFile(out);
    PlatformCloseFile(input);
    return result == 0;
}

inline bool ExpandGzip(const char* gz, const char* output) {
    FileHandle input = PlatformOpenFile(gz, ACCESS_READ, false);
    FileHandle out = CreateOutputFile(output);
    if (input == NO_FILE || out == NO_FILE) return false;
    z_stream stream = {};
    if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) return false;
    std::vector<unsigned char> in(4096), chunk(8192);
    int status = Z_OK;
    while (status != Z_STREAM_END) {
        uint32_t got = 0;
        if (!PlatformReadFile(input, in.data(), 4096, &got) || got == 0) break;
        stream.next_in = in.data();
        stream.avail_in = got;
        do {
            stream.next_out = chunk.data();
            stream.avail_out = 8192;
            status = inflate(&stream, Z_NO_FLUSH);
            if (status != Z_OK && status != Z_STREAM_END) return false;
            uint32_t have = 8192 - stream.avail_out, done = 0;
            if (have != 0 && !PlatformWriteFile(out, chunk.data(), have, &done)) return false;
        } while (stream.avail_out == 0);
    }
    inflateEnd(&stream);
    PlatformCloseFile(out);
    PlatformCloseFile(input);
    return status == Z_STREAM_END;
}

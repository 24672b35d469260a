// The decode benchmark's tool: wraps jlha's lh5 member into a checked record, and expands a
// record from file to file through PressControl exactly as the loader's driver calls it, its
// writes gathered into 64 KB ones as the driver gathers them.
#include "platform/platform.h"
#include "press/decode/control.h"
#include "runtime/files.h"
#include "runtime/memory.h"
#include "tests/fixtures/checked_stream.h"
#include "tests/fixtures/lzh_reader.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

size_t allocatedBytes = 0;
size_t allocatedBlocks = 0;

// Counts every allocation behind EMemCalloc, the registry's entries included.
void* CountingCalloc(size_t count, size_t size) {
    allocatedBytes += count * size;
    allocatedBlocks++;
    return calloc(count, size);
}

int MakeRecord(const char* archive, const char* record) {
    fixtures::LzhMember member;
    if (!fixtures::ReadFirstLzhMemberFile(archive, &member) || member.method != "-lh5-") {
        fprintf(stderr, "%s: no lh5 member\n", archive);
        return 1;
    }
    // One padding byte: the engine's reader asks two bytes past a peer's stream.
    std::vector<uint8_t> packed = fixtures::MakeCheckedStream(member.data, 0);
    FILE* out = fopen(record, "wb");
    if (out == nullptr || fwrite(packed.data(), 1, packed.size(), out) != packed.size()) return 1;
    fclose(out);
    printf("%lu %u\n", static_cast<unsigned long>(packed.size()), member.originalSize);
    return 0;
}

int Expand(const char* record, const char* output, uint32_t originalSize, bool showMemory) {
    if (showMemory) MemorySetRawAllocator(CountingCalloc);
    FileHandle input = PlatformOpenFile(record, ACCESS_READ, false);
    FILE* created = fopen(output, "wb");
    if (input == NO_FILE || created == nullptr) {
        fprintf(stderr, "cannot open %s or %s\n", record, output);
        return 1;
    }
    fclose(created);
    FileHandle out = PlatformOpenFile(output, ACCESS_WRITE, true);
    uint32_t packedSize = PlatformSeekFile(input, 0, 2);
    PlatformSeekFile(input, 0, 0);

    PressControl(PressSetupRequest());
    EGatherWrites(out);
    int32_t result = PressControl(PressRecordRequest(input, out, packedSize, originalSize));
    if (EWriteGathered() != 0) {
        fprintf(stderr, "cannot write %s\n", output);
        result = 1;
    }
    if (showMemory) {
        fprintf(stderr, "engine allocations: %lu bytes in %lu blocks (registry entries included)\n",
                static_cast<unsigned long>(allocatedBytes),
                static_cast<unsigned long>(allocatedBlocks));
    }

    PressControl(PressTeardownRequest());
    PlatformCloseFile(out);
    PlatformCloseFile(input);
    return result == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 4 && strcmp(argv[1], "--make-record") == 0) return MakeRecord(argv[2], argv[3]);
    bool memory = argc == 5 && strcmp(argv[1], "--memory") == 0;
    if (argc == 4 || memory) {
        char** args = argv + (memory ? 2 : 1);
        return Expand(args[0], args[1], static_cast<uint32_t>(strtoul(args[2], nullptr, 10)),
                      memory);
    }
    fprintf(stderr, "usage: press_decode --make-record ARCHIVE.lzh RECORD\n"
                    "       press_decode [--memory] RECORD OUTPUT ORIGINAL_SIZE\n");
    return 2;
}

// The splash judge: the load sequence over the caller's reader, with heap blocks, a palette that
// is made whenever the sequence asks, and the platform's rule for what its bitmap call draws.
#include "splash/judge.h"

#include "splash/load.h"

#include <algorithm>
#include <cstring>

namespace {

struct Judged {
    ImageReader reader;
    uint32_t start;
};

// Each open of the sequence starts the file again where the bitmap starts.
bool OpenJudged(void* context, const char*, ImageReader* reader) {
    Judged* judged = static_cast<Judged*>(context);
    *reader = judged->reader;
    return reader->seek(reader->context, judged->start);
}
void CloseJudged(const ImageReader&) {}

void* GrowWithinLimit(void* block, uint32_t bytes) {
    return bytes > JUDGE_BLOCK_LIMIT ? nullptr : HeapGrowBlock(block, bytes);
}

bool PaletteMade(const uint8_t*) {
    return true;
}
bool BitmapMade(void*, const InfoHeader& header) {
    return BitmapCallDraws(header);
}

uint32_t ReadMemory(void* context, void* buffer, uint32_t count) {
    MemoryImage* image = static_cast<MemoryImage*>(context);
    uint32_t left = image->position < image->size ? image->size - image->position : 0;
    uint32_t done = std::min(count, left);
    if (done) memcpy(buffer, image->data + image->position, done);
    image->position += done;
    return done;
}
bool SeekMemory(void* context, uint32_t position) {
    if (position > 0x7FFFFFFF) return false; // _llseek takes a signed 32-bit distance
    static_cast<MemoryImage*>(context)->position = position;
    return true;
}
uint32_t TellMemory(void* context) {
    return static_cast<MemoryImage*>(context)->position;
}

} // namespace

SplashResult JudgeSplashBitmap(const ImageReader& reader) {
    Judged judged{reader, reader.tell(reader.context)};
    const SplashTarget target = {&judged,         OpenJudged,    CloseJudged,   HeapAllocBlock,
                                 GrowWithinLimit, HeapFreeBlock, HeapLockBlock, HeapUnlockBlock,
                                 PaletteMade,     BitmapMade};
    SplashLoad load;
    SplashResult result = LoadSplashSequence(target, "", &load);
    if (result == SPLASH_OK && load.imageBlock == nullptr) {
        // Drawn in bands from the file: the rows must be there, and the band call must take them.
        InfoHeader header;
        HeaderCopyFromBytes(HeapLockBlock(load.headerBlock), INFO_HEADER_BYTES, &header);
        uint32_t pixels = 0;
        PixelBytes(header, &pixels);
        uint64_t end = uint64_t(load.bitsOffset) + pixels;
        uint8_t last;
        bool rowsThere =
            pixels == 0 || (end <= 0xFFFFFFFFu && reader.seek(reader.context, uint32_t(end - 1)) &&
                            reader.read(reader.context, &last, 1) == 1);
        load.complete = load.complete && rowsThere;
        if (!BitmapCallDraws(header)) result = SPLASH_BITMAP_REFUSED;
    }
    if (result == SPLASH_OK && !load.complete) result = SPLASH_FILE_SHORT;
    FreeSplashLoad(target, &load);
    return result;
}

ImageReader MemoryImageReader(MemoryImage* image) {
    return ImageReader{image, ReadMemory, SeekMemory, TellMemory};
}

SplashResult JudgeSplashBitmap(const uint8_t* bytes, uint32_t size) {
    MemoryImage image{bytes, size, 0};
    return JudgeSplashBitmap(MemoryImageReader(&image));
}

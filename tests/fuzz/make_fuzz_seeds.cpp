// make_fuzz_seeds OUT: writes the seed corpora of the fuzz targets into OUT/NAME/, each a few
// inputs made by the tests' own writers: the encoder's streams, the fixture library writer's
// setups and the splash tests' bitmaps.
// Calls: press/encode, tests/fixtures (library writer, checked stream), tests/native/splash.
#include "press/encode/encode.h"
#include "tests/fixtures/checked_stream.h"
#include "tests/fixtures/library_writer.h"
#include "tests/native/splash/bitmap_writer.h"
#include "tests/support/test_data.h"

#include <cstdio>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;
using fixtures::Bytes;

namespace {

class VectorSink : public ByteSink {
  public:
    void Put(const uint8_t* data, size_t size) override {
        bytes.insert(bytes.end(), data, data + size);
    }
    Bytes bytes;
};

// The raw lh5 stream of data, with the padding byte the engine's read-ahead needs.
Bytes Compress(const Bytes& data) {
    VectorSink sink;
    PressEncoder encoder(PressLevel::Normal, sink);
    encoder.Write(data.data(), data.size());
    encoder.Finish();
    return sink.bytes;
}

Bytes Text(size_t size) {
    const std::string line = "Korvane setup: copying files into the installation folder.\r\n";
    Bytes bytes;
    for (size_t i = 0; bytes.size() < size; ++i) {
        bytes.insert(bytes.end(), line.begin(), line.end());
        bytes.push_back(uint8_t('0' + i % 10));
    }
    bytes.resize(size);
    return bytes;
}

// Text, then noise, then a long run: literals, matches and the window's wrap, in one stream.
Bytes Mixed(size_t size) {
    Bytes bytes = Text(size / 3);
    Bytes noise = Noise(size / 3, 7);
    bytes.insert(bytes.end(), noise.begin(), noise.end());
    bytes.resize(size, 0);
    return bytes;
}

void Save(const fs::path& folder, const std::string& name, const Bytes& bytes) {
    fs::create_directories(folder);
    if (!fixtures::WriteFileBytes((folder / name).string(), bytes)) {
        std::fprintf(stderr, "make_fuzz_seeds: cannot write %s\n", (folder / name).c_str());
        std::exit(1);
    }
}

// The press target's frame: flags, then the original size in three bytes.
Bytes Frame(uint8_t flags, uint32_t originalSize, const Bytes& data) {
    Bytes bytes = {flags, uint8_t(originalSize), uint8_t(originalSize >> 8),
                   uint8_t(originalSize >> 16)};
    bytes.insert(bytes.end(), data.begin(), data.end());
    return bytes;
}

void PressSeeds(const fs::path& folder) {
    struct Case {
        const char* name;
        Bytes data;
    } cases[] = {{"text", Text(3000)},
                 {"mixed", Mixed(12000)},
                 {"zeros", Bytes(9000, 0)},
                 {"noise", Noise(9000, 1)},
                 {"byte", Bytes(1, 'A')}};
    for (const Case& c : cases) {
        const uint32_t size = uint32_t(c.data.size());
        const Bytes raw = Compress(c.data);
        Save(folder, std::string(c.name) + "-raw", Frame(1, size, raw));
        Save(folder, std::string(c.name) + "-checked",
             Frame(0, size, fixtures::MakeCheckedStream(raw)));
    }
    // Two runs under one setup, and a record with the next one's header behind it.
    const Bytes text = Text(5000);
    Save(folder, "text-twice", Frame(1 | 2, 5000, Compress(text)));
    Bytes behind = fixtures::MakeCheckedStream(Compress(text));
    Bytes next = fixtures::BuildHeader(fixtures::StoredRecord("readme.txt", Bytes(32, 'r')));
    next.resize(48, 0);
    behind.insert(behind.end(), next.begin(), next.end());
    Save(folder, "text-behind", Frame(3 << 2, 5000, behind));
}

void BitmapSeeds(const fs::path& folder) {
    using namespace bitmap_writer;
    auto gradient = [](int32_t x, int32_t y) { return uint32_t((x * 37 + y * 11) & 0xFF); };
    auto save = [&](const char* name, TestBitmap picture) {
        Save(folder, name, WriteBitmap(picture));
    };

    TestBitmap indexed;
    indexed.width = 5;
    indexed.height = 3;
    for (uint32_t i = 0; i < 16; ++i) indexed.colors.push_back(i * 0x0F0F0F);
    indexed.bitCount = 4;
    indexed.pixels = IndexedPixels(5, 3, 4, [](int32_t x, int32_t y) { return (x + y) % 16; });
    save("indexed4", indexed);

    TestBitmap eight = indexed;
    eight.bitCount = 8;
    eight.clrUsed = 16;
    eight.pixels = IndexedPixels(5, 3, 8, [](int32_t x, int32_t) { return x; });
    eight.gapBeforeBits = 6;
    save("indexed8-gap", eight);

    TestBitmap topDown = eight;
    topDown.height = -3;
    topDown.fileHeader = false;
    save("indexed8-topdown-bare", topDown);

    TestBitmap core;
    core.headerSize = 12;
    core.width = 9;
    core.height = 2;
    core.bitCount = 1;
    core.colors = {0x000000, 0xFFFFFF};
    core.pixels = IndexedPixels(9, 2, 1, [](int32_t x, int32_t) { return x % 2; });
    save("core1", core);

    TestBitmap truecolor;
    truecolor.width = 6;
    truecolor.height = 70; // taller than the smallest band
    truecolor.bitCount = 24;
    truecolor.pixels = TrueColorPixels(6, 70, gradient);
    save("truecolor24", truecolor);

    TestBitmap rle;
    rle.width = 4;
    rle.height = 2;
    rle.compression = 1;
    rle.colors = {0xFF0000, 0x00FF00};
    rle.pixels = {4, 1, 0, 0, 4, 0, 0, 1};
    rle.sizeImage = uint32_t(rle.pixels.size());
    save("rle8", rle);

    TestBitmap masks;
    masks.width = 3;
    masks.height = 2;
    masks.bitCount = 16;
    masks.compression = 3;
    masks.colors = {0xF800, 0x07E0, 0x001F};
    masks.pixels = Bytes(Stride(3, 16) * 2, 0x5A);
    save("bitfields16", masks);
}

// A stand-in loader image: some code bytes and the file-count slot in its data.
Bytes LoaderImage() {
    Bytes image = fixtures::BytesOf("MZ");
    image.resize(300, 0x90);
    image.insert(image.end(), fixtures::FILE_COUNT_SLOT,
                 fixtures::FILE_COUNT_SLOT + fixtures::FILE_COUNT_SLOT_BYTES);
    image.resize(400, 0);
    return image;
}

fixtures::RecordSpec Compressed(const std::string& name, const Bytes& data) {
    fixtures::RecordSpec spec = fixtures::CompressedRecord(
        name, fixtures::MakeCheckedStream(Compress(data)), uint32_t(data.size()));
    spec.dataCrc = fixtures::Crc16Of(data);
    return spec;
}

Bytes Setup(const std::vector<fixtures::RecordSpec>& records, const char* count) {
    Bytes image = LoaderImage();
    fixtures::AppendRecords(image, records);
    if (count) fixtures::PatchFileCountSlot(image, count);
    return image;
}

// The setup reader's inputs start with a mode byte (1: header CRCs are repaired).
void SetupSeeds(const fs::path& folder, bool modeByte) {
    auto save = [&](const std::string& name, Bytes image) {
        if (modeByte) image.insert(image.begin(), uint8_t(1));
        Save(folder, name, image);
    };
    const Bytes engine = Noise(700, 3);
    const auto engineRecord = fixtures::StoredRecord("w32.exe", engine);
    const auto readme = fixtures::StoredRecord("readme.txt", Text(300));
    save("three-records", Setup({readme, Compressed("data.bin", Mixed(6000)), engineRecord}, "3"));
    save("three-records-no-count",
         Setup({engineRecord, readme, Compressed("data.bin", Text(5000))}, nullptr));
    save("skipped-record", Setup({fixtures::StoredRecord("i.exe", Bytes(50, 'i')), engineRecord,
                                  fixtures::StoredRecord("w16.exe", Bytes(40, 'w'))},
                                 "3"));
    Bytes trailer = Setup({engineRecord}, "1");
    Bytes certificate = Noise(200, 9);
    trailer.insert(trailer.end(), certificate.begin(), certificate.end());
    save("signed", trailer);
    save("empty-library", LoaderImage());
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_fuzz_seeds OUT\n");
        return 2;
    }
    const fs::path out = argv[1];
    PressSeeds(out / "fuzz_press");
    BitmapSeeds(out / "fuzz_bitmap");
    SetupSeeds(out / "fuzz_library_readers", false);
    SetupSeeds(out / "fuzz_setup_reader", true);
    return 0;
}

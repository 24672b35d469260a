// The signature search over chunks and the loop that probes hits and passes over "i.exe"
// records, on synthetic executables; the chunk sizes under a memory shortage.
#include "library/find_library.h"
#include "runtime/fatal.h"
#include "runtime/memory.h"
#include "tests/native/library/library_test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

using fixtures::Bytes;
using fixtures::RecordSpec;
using fixtures::StoredRecord;
using librarytest::TempLibrary;

namespace {

// Executable-like filler without a single 'R'.
Bytes Filler(size_t size) {
    Bytes bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>("MZ\x90\x00PE\x01Q"[i % 8]);
    return bytes;
}

void Put(Bytes& image, size_t at, const std::string& text) {
    for (size_t i = 0; i < text.size(); ++i) image.at(at + i) = static_cast<uint8_t>(text[i]);
}

// The raw allocator of the checked blocks, limited and watched.
size_t allocationLimit = SIZE_MAX;
std::vector<size_t> blockRequests; // requests of 512 bytes or more (registry entries are smaller)

void* LimitedCalloc(size_t count, size_t size) {
    const size_t bytes = count * size;
    if (bytes >= 512) blockRequests.push_back(bytes);
    return bytes > allocationLimit ? nullptr : calloc(count, size);
}

class ShortMemory {
  public:
    explicit ShortMemory(size_t limit) {
        allocationLimit = limit;
        blockRequests.clear();
        MemorySetRawAllocator(LimitedCalloc);
    }
    ~ShortMemory() {
        MemorySetRawAllocator(nullptr);
        allocationLimit = SIZE_MAX;
    }
};

struct SearchCase {
    const char* what;
    Bytes file;
    int32_t end;      // -1: the file's length
    uint32_t startAt; // where the file stands when the search is called
    uint32_t result;  // 0 hit, 1 none
    int32_t offset;   // the hit, or the start on none
};

Bytes FillerWith(size_t size, std::initializer_list<std::pair<size_t, const char*>> pieces) {
    Bytes bytes = Filler(size);
    for (const auto& [at, text] : pieces) Put(bytes, at, text);
    return bytes;
}

} // namespace

TEST(FindLibraryStart, FindsTheFirstPairFromTheCurrentPosition) {
    const SearchCase cases[] = {
        {"pair at the first byte", FillerWith(100, {{0, "RR"}}), -1, 0, 0, 0},
        {"pair split across the first two chunks", FillerWith(70000, {{30719, "RR"}}), -1, 0, 0,
         30719},
        {"split pair wins over a later pair in the second chunk",
         FillerWith(70000, {{30719, "RR"}, {30725, "RR"}}), -1, 0, 0, 30719},
        {"lone R at a chunk's end, pair later", FillerWith(70000, {{30719, "R"}, {40000, "RR"}}),
         -1, 0, 0, 40000},
        {"R at a chunk's end, the next chunk starts with x then R",
         FillerWith(70000, {{30719, "R"}, {30721, "R"}, {50000, "RR"}}), -1, 0, 0, 50000},
        {"lone R as the file's last byte", FillerWith(1000, {{999, "R"}}), -1, 0, 1, 0},
        {"three R: the first two are the hit", FillerWith(100, {{10, "RRR"}}), -1, 0, 0, 10},
        {"search begins behind a pair", FillerWith(100, {{10, "RR"}, {50, "RR"}}), -1, 11, 0, 50},
        {"search begins on the second R of a pair", FillerWith(100, {{10, "RR"}}), -1, 11, 1, 11},
        {"the end offset cuts a pair in two", FillerWith(100, {{49, "RR"}}), 50, 0, 1, 0},
        {"start at the end offset", FillerWith(100, {{60, "RR"}}), 50, 50, 1, 50},
        {"start beyond the end offset", FillerWith(100, {{60, "RR"}}), 50, 70, 1, 70},
        {"no R at all", Filler(100000), -1, 0, 1, 0},
        {"empty file", Bytes{}, -1, 0, 1, 0},
    };
    for (const SearchCase& c : cases) {
        SCOPED_TRACE(c.what);
        TempLibrary file(c.file);
        file.SeekTo(c.startAt);
        int32_t offset = -7;
        const int32_t end = c.end < 0 ? static_cast<int32_t>(c.file.size()) : c.end;
        EXPECT_EQ(FindLibraryStart(file.handle(), end, &offset, nullptr), c.result);
        EXPECT_EQ(offset, c.offset);
        if (c.result == 0) {
            EXPECT_EQ(file.Position(), static_cast<uint32_t>(c.offset));
        }
    }
}

TEST(FindLibraryStart, ChunkSizeHalvesWhenMemoryIsShort) {
    struct MemoryCase {
        size_t limit;
        std::vector<size_t> attempts;
        uint32_t chunk;
    };
    const MemoryCase cases[] = {
        {SIZE_MAX, {30720}, 30720},
        {4000, {30720, 15360, 7680, 3840}, 3840},
        {1000, {30720, 15360, 7680, 3840, 1920, 960}, 960},
        {600, {30720, 15360, 7680, 3840, 1920, 960, 512}, 512},
    };
    for (const MemoryCase& c : cases) {
        SCOPED_TRACE("limit " + std::to_string(c.limit));
        // A pair split across the first two chunks of the size granted.
        TempLibrary file(FillerWith(40000, {{c.chunk - 1, "RR"}}));
        int32_t offset = 0;
        {
            ShortMemory memory(c.limit);
            EXPECT_EQ(FindLibraryStart(file.handle(), 40000, &offset, nullptr), 0u);
            EXPECT_EQ(blockRequests, c.attempts);
        }
        EXPECT_EQ(offset, static_cast<int32_t>(c.chunk - 1));
    }
}

TEST(FindLibraryStart, AShortReadComesBackWithTheChunkAndTheOffsetReached) {
    // An end offset behind the real end of a 50000-byte file: the read at 30720 comes up short.
    struct ShortReadCase {
        size_t limit;
        SearchRead read;
    };
    const ShortReadCase cases[] = {{SIZE_MAX, {30720, 19280, 50000}}, {1000, {960, 80, 50000}}};
    for (const ShortReadCase& c : cases) {
        TempLibrary file(Filler(50000));
        ShortMemory memory(c.limit);
        int32_t offset = 0;
        SearchRead read{};
        EXPECT_EQ(FindLibraryStart(file.handle(), 70000, &offset, &read), SEARCH_READ_FAILED);
        EXPECT_EQ(read.asked, c.read.asked);
        EXPECT_EQ(read.got, c.read.got);
        EXPECT_EQ(read.reached, c.read.reached);
    }
}

TEST(FindLibraryStart, NotEven512BytesComesBack) {
    TempLibrary file(Filler(100));
    ShortMemory memory(511);
    int32_t offset = 0;
    EXPECT_EQ(FindLibraryStart(file.handle(), 100, &offset, nullptr), SEARCH_NO_MEMORY);
}

namespace {

struct LocateCase {
    const char* what;
    Bytes image;
    int32_t start;
    const char* name;
};

// A loader image with a library behind it, gives the offset of the first record.
int32_t Append(Bytes& image, const std::vector<RecordSpec>& records) {
    return static_cast<int32_t>(fixtures::AppendRecords(image, records)[0]);
}

} // namespace

TEST(LocateLibrary, TheWorkedExample) {
    // 263491 bytes, a stray "RR" at 40116 followed by zeros, the library at 63488 (0xF800).
    Bytes image = Filler(63488);
    Put(image, 40116, std::string("RR\0\0\0\0", 6));
    RecordSpec w32 = fixtures::CompressedRecord("W32.EXE", Filler(199962), 568320);
    ASSERT_EQ(Append(image, {w32}), 63488);
    ASSERT_EQ(image.size(), 263491u);

    TempLibrary file(image);
    LibraryLocation location;
    ShortMemory watch(SIZE_MAX);
    EXPECT_EQ(LocateLibrary(file.handle(), file.path().c_str(), &location), LOCATE_FOUND);
    EXPECT_EQ(location.start, 63488);
    EXPECT_STREQ(location.first.name, "W32.EXE");
    EXPECT_EQ(location.first.originalSize, 568320u);
    // Two searches: the one that reports the stray pair, and the one that finds the library.
    EXPECT_EQ(blockRequests, (std::vector<size_t>{30720, 30720}));
    // The loop leaves the file at the record's first data byte.
    EXPECT_EQ(file.Position(), 63488u + 41u);
}

TEST(LocateLibrary, PassesOverFalseHitsAndIexeRecords) {
    std::vector<LocateCase> cases;
    {
        Bytes image = Filler(300);
        Put(image, 299, "R"); // the pair "RR" at 299 is false, the header starts at 300
        const int32_t start = Append(image, {StoredRecord("A.TXT", Filler(5))});
        cases.push_back({"RRR before a valid header", image, start, "A.TXT"});
    }
    {
        Bytes image = Filler(1000);
        Put(image, 100, "RRxx");
        Put(image, 200, "RR\x01\x29"); // right type and length, then no valid CRC
        Put(image, 400, "RR");
        Put(image, 998, "RR"); // just before the library
        int32_t start = Append(image, {StoredRecord("SETUP.INI", Filler(20))});
        cases.push_back({"stray pairs before the library", image, start, "SETUP.INI"});
    }
    {
        Bytes image = Filler(500);
        const size_t first = image.size();
        Append(image, {StoredRecord("I.eXe", Filler(3000)), StoredRecord("W32.EXE", Filler(10))});
        cases.push_back({"i.exe in mixed case, first in the library", image,
                         static_cast<int32_t>(first + 41 + 3000), "W32.EXE"});
    }
    {
        Bytes image = Filler(500);
        const size_t first = image.size();
        Append(image, {StoredRecord("i.exe", Filler(100)), StoredRecord("I.EXE", Filler(0)),
                       StoredRecord("w32.exe", Filler(10))});
        cases.push_back({"two i.exe records, the second empty", image,
                         static_cast<int32_t>(first + 41 + 100 + 41), "w32.exe"});
    }
    {
        // A stray pair in the 41 bytes that the search reads again after an i.exe record.
        Bytes image = Filler(500);
        Bytes data = Filler(100);
        Put(data, 80, "RR");
        Append(image, {StoredRecord("i.exe", data), StoredRecord("B.DAT", Filler(1))});
        cases.push_back({"false hit in the re-read tail of i.exe", image,
                         static_cast<int32_t>(500 + 41 + 100), "B.DAT"});
    }
    {
        Bytes image;
        const int32_t start = Append(image, {StoredRecord("X", Filler(1))});
        cases.push_back({"library at offset 0", image, start, "X"});
    }
    {
        // An i.exe whose packed size is 0 although data follow: the search resumes behind the
        // hit and finds the next record.
        Bytes image = Filler(64);
        RecordSpec empty = StoredRecord("i.exe", Filler(0));
        Append(image, {empty, StoredRecord("NEXT", Filler(4))});
        cases.push_back({"i.exe with packed size 0", image, 64 + 41, "NEXT"});
    }
    for (const LocateCase& c : cases) {
        SCOPED_TRACE(c.what);
        TempLibrary file(c.image);
        LibraryLocation location;
        EXPECT_EQ(LocateLibrary(file.handle(), file.path().c_str(), &location), LOCATE_FOUND);
        EXPECT_EQ(location.start, c.start);
        EXPECT_STREQ(location.first.name, c.name);
    }
}

TEST(LocateLibrary, NoRecordToExtractComesBack) {
    std::vector<std::pair<const char*, Bytes>> cases;
    cases.push_back({"no library at all", Filler(70000)});
    {
        Bytes image = Filler(70000);
        Put(image, 100, "RR");
        Put(image, 30719, "RR");
        Put(image, 69999, "R");
        cases.push_back({"only false hits", image});
    }
    {
        Bytes image = Filler(100);
        Append(image, {StoredRecord("i.exe", Filler(50))});
        cases.push_back({"only an i.exe record", image});
    }
    {
        // A packed size that would wrap the next search start back before the hit.
        Bytes image = Filler(100);
        RecordSpec hostile = StoredRecord("i.exe", Filler(50));
        hostile.packedSize = 0xFFFFFFFF;
        Append(image, {hostile});
        cases.push_back({"i.exe with a wrapping packed size", image});
    }
    for (const auto& [what, image] : cases) {
        SCOPED_TRACE(what);
        TempLibrary file(image);
        LibraryLocation location;
        EXPECT_EQ(LocateLibrary(file.handle(), file.path().c_str(), &location), LOCATE_NOT_FOUND);
    }
}

namespace {

struct AppendedCase {
    const char* what;
    Bytes image;
    uint32_t result;
    int32_t start;     // LibraryStart, or where the library must begin
    int32_t elsewhere; // LOCATE_DAMAGED_START: the record that the search accepted
    const char* name;  // the record read: at start, or the one elsewhere
};

constexpr size_t LOADER_BYTES = 4096;

RecordSpec Damaged(RecordSpec spec) {
    spec.badHeaderCrc = true;
    return spec;
}

// A whole setup: the loader's image with records behind it.
Bytes SetupImage(const std::vector<RecordSpec>& records, std::vector<uint32_t>* at = nullptr) {
    Bytes image = fixtures::PeImage(LOADER_BYTES);
    const std::vector<uint32_t> offsets = fixtures::AppendRecords(image, records);
    if (at) *at = offsets;
    return image;
}

} // namespace

// In a PE image the library begins where the image ends, and records after "i.exe" follow it
// directly: a header that checks anywhere else is no start of the library.
TEST(LocateLibrary, InAPeImageTheLibraryBeginsWhereTheImageEnds) {
    std::vector<AppendedCase> cases;
    const RecordSpec engine = StoredRecord("W32.EXE", Filler(30));
    const RecordSpec text = StoredRecord("A.TXT", Filler(20));
    {
        // A header that checks inside the loader's own image comes before the library.
        Bytes image = fixtures::PeImage(LOADER_BYTES);
        const Bytes stray = fixtures::BuildRecord(StoredRecord("STRAY", Filler(3)));
        std::copy(stray.begin(), stray.end(), image.begin() + 1000);
        Append(image, {engine});
        cases.push_back(
            {"a valid header inside the image", image, LOCATE_FOUND, LOADER_BYTES, 0, "W32.EXE"});
    }
    {
        std::vector<uint32_t> at;
        const Bytes image = SetupImage({Damaged(engine), text}, &at);
        cases.push_back({"first header damaged", image, LOCATE_DAMAGED_START, LOADER_BYTES,
                         static_cast<int32_t>(at[1]), "A.TXT"});
    }
    {
        std::vector<uint32_t> at;
        const Bytes image =
            SetupImage({StoredRecord("i.exe", Filler(100)), Damaged(engine), text}, &at);
        cases.push_back({"damaged header right after i.exe", image, LOCATE_DAMAGED_START,
                         static_cast<int32_t>(at[1]), static_cast<int32_t>(at[2]), "A.TXT"});
    }
    {
        std::vector<uint32_t> at;
        const Bytes image = SetupImage(
            {StoredRecord("I.EXE", Filler(10)), StoredRecord("i.exe", {}), Damaged(engine), text},
            &at);
        cases.push_back({"damaged header after two i.exe", image, LOCATE_DAMAGED_START,
                         static_cast<int32_t>(at[2]), static_cast<int32_t>(at[3]), "A.TXT"});
    }
    {
        // A stored record that is a setup of its own: its records are no part of this library.
        std::vector<uint32_t> inner;
        const Bytes nested = SetupImage({StoredRecord("w32.exe", Filler(40))}, &inner);
        const RecordSpec setup = StoredRecord("INNER.EXE", nested);
        cases.push_back({"nested setup", SetupImage({setup, engine}), LOCATE_FOUND, LOADER_BYTES, 0,
                         "INNER.EXE"});
        const int32_t innerEngine = static_cast<int32_t>(LOADER_BYTES + 41 + inner[0]);
        cases.push_back({"nested setup, outer first header damaged",
                         SetupImage({Damaged(setup), engine}), LOCATE_DAMAGED_START, LOADER_BYTES,
                         innerEngine, "w32.exe"});
    }
    {
        // Signed before the library was appended: the table stands where the image ends.
        Bytes image = fixtures::PeImage(LOADER_BYTES);
        fixtures::AppendCertificate(image, 0);
        const int32_t behind = static_cast<int32_t>(image.size());
        Append(image, {engine});
        cases.push_back({"behind a certificate table", image, LOCATE_FOUND, behind, 0, "W32.EXE"});
    }
    cases.push_back(
        {"only a damaged record", SetupImage({Damaged(engine)}), LOCATE_NOT_FOUND, 0, 0, nullptr});
    cases.push_back({"only i.exe records", SetupImage({StoredRecord("i.exe", Filler(5))}),
                     LOCATE_NOT_FOUND, 0, 0, nullptr});
    cases.push_back(
        {"the image alone", fixtures::PeImage(LOADER_BYTES), LOCATE_NOT_FOUND, 0, 0, nullptr});
    for (const AppendedCase& c : cases) {
        SCOPED_TRACE(c.what);
        TempLibrary file(c.image);
        LibraryLocation location;
        const uint32_t result = LocateLibrary(file.handle(), file.path().c_str(), &location);
        EXPECT_EQ(result, c.result);
        if (result != c.result || c.result == LOCATE_NOT_FOUND) continue;
        EXPECT_EQ(location.start, c.start);
        if (c.result == LOCATE_DAMAGED_START) {
            EXPECT_EQ(location.elsewhere, c.elsewhere);
        }
        EXPECT_STREQ(location.first.name, c.name);
    }
}

// libFuzzer target: the packer's reading of a setup executable. An input is a mode byte and a
// setup file; with bit 0 of the mode set, every header CRC is repaired first, so that mutations of
// sizes, methods and names reach the readers behind the check. The setup is listed (text and JSON),
// tested and extracted into a temporary folder. A command may refuse the file with its message,
// nothing else: no other exception, no file outside the folder, no file of the tool's own left
// behind. And when test says OK, extract must write every record, each with its header's size and
// data CRC. Calls: pack (inspect, extract, setup_reader), library (crc16, record_name), tests/fuzz.
#include "library/crc16.h"
#include "library/record_name.h"
#include "pack/base/cli_error.h"
#include "pack/commands/extract.h"
#include "pack/commands/list.h"
#include "pack/commands/test.h"
#include "pack/setup/loader_failure.h"
#include "pack/setup/setup_reader.h"
#include "tests/fixtures/library_writer.h"
#include "tests/fuzz/fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <unistd.h>

namespace fs = std::filesystem;
using fuzz::Finding;

namespace {

fs::path workFolder;
constexpr uint32_t LARGEST_OUTPUT = 1u << 20;

// The command's exit status; a refusal (CliError) is status 1 as in ostrel-pack's main.
template <class Command> int Run(Command command) {
    try {
        return command();
    } catch (const CliError&) {
        return 1;
    } catch (const LoaderFailure& failure) {
        Finding(std::string("a fatal report of the loader's code escaped: ") + failure.what());
    } catch (const std::exception& failure) {
        Finding(std::string("an exception escaped: ") + failure.what());
    }
}

std::string Lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return text;
}

// The records the walk finds, the first of each name (without regard to case), as extract
// keeps them.
std::map<std::string, RecordInfo> FirstOfEachName(const std::string& setupPath) {
    std::map<std::string, RecordInfo> records;
    SetupFile setup(setupPath);
    for (const LibraryRecord& record : setup.Walk().records)
        records.emplace(Lower(record.info.name), record.info);
    return records;
}

void CheckExtraction(const fs::path& folder, const std::string& setupPath) {
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(".ostrel-pack.", 0) == 0) Finding("extract left " + name + " behind");
        if (!IsSafeRecordName(name.c_str())) Finding("extract wrote a file named " + name);
        if (!entry.is_regular_file()) Finding("extract made " + name + ", not a file");
    }
    for (const auto& [lowerName, info] : FirstOfEachName(setupPath)) {
        const fs::path path = folder / info.name;
        fixtures::Bytes bytes;
        if (!fixtures::ReadFileBytes(path.string(), &bytes))
            Finding(std::string("test said OK but extract did not write ") + info.name);
        uint16_t crc = CRC_INIT;
        Crc16Update(&crc, bytes.data(), uint32_t(bytes.size()));
        if (bytes.size() != info.originalSize || crc != info.dataCrc)
            Finding(std::string("test said OK but ") + info.name + " extracted wrongly");
    }
}

// Gives every complete header ("RR", type 1, length 41) the CRC that its bytes call for.
void RepairHeaderCrcs(fixtures::Bytes& image) {
    for (size_t at = 0; at + RECORD_HEADER_SIZE <= image.size(); ++at) {
        if (image[at] != 'R' || image[at + 1] != 'R' || image[at + 2] != RECORD_TYPE_FILE ||
            image[at + 3] != RECORD_HEADER_SIZE)
            continue;
        uint16_t crc = CRC_INIT;
        Crc16Update(&crc, image.data() + at + 2, RECORD_HEADER_SIZE - 4);
        image[at + RECORD_HEADER_SIZE - 2] = uint8_t(crc >> 8);
        image[at + RECORD_HEADER_SIZE - 1] = uint8_t(crc);
    }
}

// A record may claim up to 4 GiB of output, and a stream whose literal code has one symbol makes
// any length of it from a few bytes: the commands would be right to spend minutes on it.
bool ClaimsLargeOutput(const std::string& setupPath) {
    try {
        SetupFile setup(setupPath);
        for (const LibraryRecord& record : setup.Walk().records)
            if (record.info.originalSize > LARGEST_OUTPUT) return true;
    } catch (const CliError&) {
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The commands' own output is not the point here; libFuzzer reports on stderr, not stdout.
    if (!std::freopen("/dev/null", "w", stdout)) return 1;
    std::cout.rdbuf(nullptr);
    std::cerr.rdbuf(nullptr);
    const char* temp = std::getenv("TMPDIR");
    workFolder = fs::path(temp ? temp : "/tmp") / ("ostrel-fuzz-setup-" + std::to_string(getpid()));
    fs::remove_all(workFolder);
    fs::create_directories(workFolder);
    std::atexit([] { fs::remove_all(workFolder); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string setupPath = (workFolder / "setup.exe").string();
    const fs::path outFolder = workFolder / "out";
    fs::remove_all(outFolder);
    if (size == 0) return 0;
    fixtures::Bytes image(data + 1, data + size);
    if (data[0] & 1) RepairHeaderCrcs(image);
    if (!fixtures::WriteFileBytes(setupPath, image)) Finding("cannot write the setup file");
    if (ClaimsLargeOutput(setupPath)) return 0;

    Run([&] { return RunList({setupPath, false, false}); });
    Run([&] { return RunList({setupPath, true, false}); });
    const int tested = Run([&] { return RunTest({setupPath, true}); });
    ExtractOptions extract;
    extract.setup = setupPath;
    extract.directory = outFolder.string();
    extract.quiet = true;
    const int extracted = Run([&] { return RunExtract(extract); });

    for (const fs::directory_entry& entry : fs::directory_iterator(workFolder)) {
        const std::string name = entry.path().filename().string();
        if (name != "setup.exe" && name != "out") Finding("a file outside the folder: " + name);
    }
    if (fs::exists(outFolder)) {
        if (tested == 0) CheckExtraction(outFolder, setupPath);
    } else if (extracted == 0) {
        Finding("extract succeeded without making its folder");
    }
    if (tested == 0 && !fs::exists(outFolder)) Finding("test said OK but extract made nothing");
    return 0;
}

// list and test over the loader's own readers: the library search, the header walk, the stored
// copy and the press engine. Problems go to standard error, one line each.
// Calls: pack/setup_reader, pack/progress, library/record_name.
#include "pack/inspect.h"

#include "library/record_name.h"
#include "pack/cli_error.h"
#include "pack/progress.h"
#include "pack/setup_reader.h"

#include <cstdio>
#include <iostream>
#include <nlohmann/json.hpp>
#include <vector>

namespace {

std::string CountSlotSummary(const std::optional<CountSlot>& slot) {
    if (!slot) return "count slot not found";
    if (!slot->recorded) return "count slot \"" + slot->text + "\" (count not recorded)";
    return "count slot \"" + slot->text + "\" (" + std::to_string(slot->count) + " records)";
}

// What the loader would make of a count that does not match the records.
std::optional<std::string> CountProblem(const std::optional<CountSlot>& slot, size_t records) {
    if (!slot || !slot->recorded || slot->count == records) return std::nullopt;
    const std::string says = "the count slot says " + std::to_string(slot->count) +
                             " records, the library holds " + std::to_string(records);
    if (slot->count > records)
        return says + ": the loader would stop with \"appears to be corrupted\"";
    return says + ": the loader would not extract the records from index " +
           std::to_string(slot->count) + " on";
}

void ReportProblem(const std::string& setup, const std::string& problem) {
    std::cerr << "ostrel-pack: " << setup << ": " << problem << "\n";
}

nlohmann::json ListJson(const SetupFile& setup, const LibraryWalk& walk,
                        const std::optional<CountSlot>& slot) {
    nlohmann::json records = nlohmann::json::array();
    for (const LibraryRecord& record : walk.records) {
        const RecordInfo& info = record.info;
        nlohmann::json ratio = nullptr;
        if (info.originalSize != 0)
            ratio = static_cast<double>(info.packedSize) / static_cast<double>(info.originalSize);
        records.push_back({{"index", record.index},
                           {"offset", record.offset},
                           {"name", info.name},
                           {"method", MethodName(info.method)},
                           {"methodCode", info.method},
                           {"packedSize", info.packedSize},
                           {"originalSize", info.originalSize},
                           {"ratio", ratio},
                           {"time", DosTimeText(info.fileTime, 'T')},
                           {"fileTime", info.fileTime},
                           {"dataCrc", info.dataCrc}});
    }
    nlohmann::json slotJson = nullptr;
    if (slot)
        slotJson = {{"offset", slot->offset},
                    {"text", slot->text},
                    {"recorded", slot->recorded},
                    {"count", slot->recorded ? nlohmann::json(slot->count) : nullptr}};
    return {{"file", setup.Path()},
            {"libraryOffset", walk.libraryStart},
            {"countSlot", slotJson},
            {"records", records},
            {"trailingBytes", walk.trailingBytes},
            {"problem", walk.problem ? nlohmann::json(*walk.problem) : nullptr}};
}

void ListText(const SetupFile& setup, const LibraryWalk& walk,
              const std::optional<CountSlot>& slot) {
    std::printf("%s: library at offset %d, %s\n", setup.Path().c_str(), walk.libraryStart,
                CountSlotSummary(slot).c_str());
    std::printf("%5s  %-13s %-10s %10s %10s %6s  %-19s  %s\n", "index", "name", "method", "packed",
                "original", "ratio", "time", "data CRC");
    uint64_t packed = 0;
    uint64_t original = 0;
    for (const LibraryRecord& record : walk.records) {
        const RecordInfo& info = record.info;
        std::printf("%5u  %-13s %-10s %10u %10u %6s  %-19s  0x%04X\n", record.index, info.name,
                    MethodName(info.method).c_str(), info.packedSize, info.originalSize,
                    PercentText(info.packedSize, info.originalSize).c_str(),
                    DosTimeText(info.fileTime, ' ').c_str(), info.dataCrc);
        packed += info.packedSize;
        original += info.originalSize;
    }
    std::printf("%zu records, %llu bytes packed, %llu bytes original", walk.records.size(),
                static_cast<unsigned long long>(packed), static_cast<unsigned long long>(original));
    if (original != 0)
        std::printf(" (%.1f%%)",
                    100.0 * static_cast<double>(packed) / static_cast<double>(original));
    if (walk.trailingBytes != 0) std::printf("; %u bytes of other data follow", walk.trailingBytes);
    std::printf("\n");
}

} // namespace

std::string DosTimeText(uint32_t fileTime, char separator) {
    const uint32_t time = fileTime & 0xFFFF;
    const uint32_t date = fileTime >> 16;
    char text[32];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u%c%02u:%02u:%02u", 1980 + (date >> 9),
                  (date >> 5) & 15, date & 31, separator, time >> 11, (time >> 5) & 63,
                  (time & 31) * 2);
    return text;
}

int RunList(const ListOptions& options) {
    SetupFile setup(options.setup);
    const LibraryWalk walk = setup.Walk();
    const std::optional<CountSlot> slot = setup.FindCountSlot(walk.libraryStart);
    if (options.json)
        // Names are bytes of a Windows code page, not UTF-8: a byte that JSON cannot carry
        // becomes U+FFFD instead of failing the listing.
        std::cout << ListJson(setup, walk, slot)
                         .dump(2, ' ', false, nlohmann::json::error_handler_t::replace)
                  << "\n";
    else
        ListText(setup, walk, slot);
    std::cout.flush();
    if (!walk.problem) return 0;
    ReportProblem(setup.Path(), *walk.problem);
    return 1;
}

int RunTest(const TestOptions& options) {
    SetupFile setup(options.setup);
    const LibraryWalk walk = setup.Walk();
    uint64_t total = 0;
    for (const LibraryRecord& record : walk.records) total += record.info.originalSize;

    std::vector<std::string> problems;
    {
        RecordDecoder decoder;
        Progress progress(total, options.quiet);
        for (const LibraryRecord& record : walk.records) {
            if (!record.dataComplete) continue; // the walk's problem names it
            progress.SetLabel(record.info.name);
            std::optional<std::string> reason;
            if (!IsSafeRecordName(record.info.name))
                reason = "a name that the loader refuses to write";
            else
                reason = decoder.Decode(setup, record, -1, &progress);
            if (reason) problems.push_back(RecordLabel(record) + ": " + *reason);
        }
    }
    if (walk.problem) problems.push_back(*walk.problem);
    if (auto problem = CountProblem(setup.FindCountSlot(walk.libraryStart), walk.records.size()))
        problems.push_back(*problem);

    for (const std::string& problem : problems) ReportProblem(setup.Path(), problem);
    if (!problems.empty()) return 1;
    if (!options.quiet) std::cout << setup.Path() << ": " << walk.records.size() << " records OK\n";
    return 0;
}

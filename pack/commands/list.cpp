// list: what a setup's library holds, read with the loader's own readers, as a table or as
// JSON. Names and messages reach the terminal escaped, and list --json reports every failure
// as an "error" object.
#include "pack/commands/list.h"

#include "pack/base/os/os.h"
#include "pack/base/progress.h"
#include "pack/base/wording.h"
#include "pack/commands/setup_problems.h"
#include "pack/pe/pe_resources.h"
#include "pack/setup/dos_time.h"
#include "pack/setup/record_labels.h"
#include "pack/setup/setup_reader.h"

#include <cstdio>
#include <iostream>
#include <nlohmann/json.hpp>

namespace {

// The slot's text and what it tells the loader.
std::string CountSlotSummary(const std::optional<CountSlot>& slot) {
    if (!slot) return "count slot not found";
    const std::string text = "count slot \"" + EscapedName(slot->text) + "\": ";
    if (!slot->recorded) return text + "the setup does not record how many files it holds";
    return text + RecordedCountText(*slot);
}

// The resources of the loader part of the setup (the bytes before the library).
std::optional<ResourceSummary> LoaderResources(const SetupFile& setup, int32_t libraryStart) {
    ByteVector loader(libraryStart > 0 ? static_cast<size_t>(libraryStart) : 0);
    if (loader.empty() || OsReadAt(setup.Descriptor(), loader.data(), loader.size(), 0) !=
                              static_cast<ssize_t>(loader.size()))
        return std::nullopt;
    return DescribeResources(loader);
}

nlohmann::json ResourcesJson(const std::optional<ResourceSummary>& resources) {
    if (!resources) return nullptr;
    nlohmann::json version = nlohmann::json::object();
    for (const auto& [key, value] : resources->versionStrings) version[key] = value;
    const auto optional = [](const auto& value) {
        return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
    };
    return {{"icons", resources->icons},
            {"manifestBytes", optional(resources->manifestBytes)},
            {"executionLevel", resources->executionLevel},
            {"fileVersion", optional(resources->fileVersion)},
            {"productVersion", optional(resources->productVersion)},
            {"versionStrings", version}};
}

// "resources: icon 32x32, 4 bits; manifest of 996 bytes, execution level asInvoker; file
// version 1.0.0.0, product version 1.0.0.0", then one line per version string.
void ResourcesText(const std::optional<ResourceSummary>& resources) {
    if (!resources) {
        std::printf("resources: none\n");
        return;
    }
    std::string line;
    const auto add = [&line](const std::string& part) {
        line += (line.empty() ? "" : "; ") + part;
    };
    if (!resources->icons.empty()) {
        std::string icons;
        for (const std::string& icon : resources->icons)
            icons += (icons.empty() ? "" : " + ") + icon;
        add("icon " + icons);
    }
    if (resources->manifestBytes)
        add("manifest of " + std::to_string(*resources->manifestBytes) + " bytes, " +
            (resources->executionLevel.empty()
                 ? std::string("no execution level")
                 : "execution level " + TerminalSafe(resources->executionLevel)));
    if (resources->fileVersion)
        add("file version " + *resources->fileVersion + ", product version " +
            *resources->productVersion);
    std::printf("resources: %s\n", line.empty() ? "none" : line.c_str());
    for (const auto& [key, value] : resources->versionStrings)
        std::printf("  %s: %s\n", TerminalSafe(key).c_str(), TerminalSafe(value).c_str());
}

nlohmann::json ErrorJson(const std::string& message) {
    return {{"message", message}};
}

// The walk's problem, with the record's index and offset where they are known.
nlohmann::json ErrorJson(const WalkProblem& problem) {
    nlohmann::json error = ErrorJson(problem.text);
    if (problem.index) error["index"] = *problem.index;
    if (problem.offset) error["offset"] = *problem.offset;
    return error;
}

nlohmann::json FileTimeJson(uint32_t fileTime) {
    const DosTimeFields fields = DecodeDosTime(fileTime);
    return {{"year", fields.year},
            {"month", fields.month},
            {"day", fields.day},
            {"hour", fields.hour},
            {"minute", fields.minute},
            {"second", fields.second},
            {"valid", IsValidDosTime(fileTime)}};
}

// Invalid UTF-8 in a path becomes U+FFFD rather than a failure to print.
void PrintJson(const nlohmann::json& value) {
    std::cout << value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
}

nlohmann::json ListJson(const SetupFile& setup, const LibraryWalk& walk,
                        const std::optional<CountSlot>& slot) {
    nlohmann::json records = nlohmann::json::array();
    for (const LibraryRecord& record : walk.records) {
        const RecordInfo& info = record.info;
        nlohmann::json ratio = nullptr;
        if (info.originalSize != 0)
            ratio = static_cast<double>(info.packedSize) / static_cast<double>(info.originalSize);
        const std::optional<std::string> time = DosTimeIso8601(info.fileTime);
        records.push_back({{"index", record.index},
                           {"offset", record.offset},
                           {"name", EscapedName(info.name)},
                           {"method", MethodName(info.method)},
                           {"methodCode", info.method},
                           {"packedSize", info.packedSize},
                           {"originalSize", info.originalSize},
                           {"ratio", ratio},
                           {"time", time ? nlohmann::json(*time) : nullptr},
                           {"fileTime", info.fileTime},
                           {"fileTimeDecoded", FileTimeJson(info.fileTime)},
                           {"dataCrc", info.dataCrc}});
    }
    nlohmann::json slotJson = nullptr;
    if (slot)
        slotJson = {{"offset", slot->offset},
                    {"text", EscapedName(slot->text)},
                    {"recorded", slot->recorded},
                    {"count", slot->recorded ? nlohmann::json(slot->count) : nullptr}};
    return {{"file", setup.Path()},
            {"libraryOffset", walk.libraryStart},
            {"recordsFrom", walk.recordsFrom ? nlohmann::json(*walk.recordsFrom) : nullptr},
            {"countSlot", slotJson},
            {"resources", ResourcesJson(LoaderResources(setup, walk.libraryStart))},
            {"records", records},
            {"trailingBytes", walk.trailingBytes},
            {"error", walk.problem ? ErrorJson(*walk.problem) : nlohmann::json(nullptr)}};
}

// The keys of every listing, so that a reader need not tell a failed one apart: nothing is
// known of the file but its name.
nlohmann::json FailedListJson(const std::string& path, const std::string& message) {
    return {{"file", path},
            {"libraryOffset", nullptr},
            {"recordsFrom", nullptr},
            {"countSlot", nullptr},
            {"resources", nullptr},
            {"records", nlohmann::json::array()},
            {"trailingBytes", nullptr},
            {"error", ErrorJson(message)}};
}

void ListText(const SetupFile& setup, const LibraryWalk& walk,
              const std::optional<CountSlot>& slot) {
    std::printf("%s: library at offset %d, %s\n", TerminalSafe(setup.Path()).c_str(),
                walk.libraryStart, CountSlotSummary(slot).c_str());
    ResourcesText(LoaderResources(setup, walk.libraryStart));
    if (walk.recordsFrom)
        std::printf("the library's first header is damaged; below are the records from offset %u "
                    "on, where the loader's search finds the next header, counted from 0 there\n",
                    *walk.recordsFrom);
    std::printf("%5s  %-13s %-10s %10s %10s %6s  %-19s  %s\n", "index", "name", "method", "packed",
                "original", "ratio", "time", "data CRC");
    uint64_t packed = 0;
    uint64_t original = 0;
    for (const LibraryRecord& record : walk.records) {
        const RecordInfo& info = record.info;
        std::printf("%5u  %-13s %-10s %10u %10u %6s  %-19s  0x%04X\n", record.index,
                    EscapedName(info.name).c_str(), MethodName(info.method).c_str(),
                    info.packedSize, info.originalSize,
                    PercentText(info.packedSize, info.originalSize).c_str(),
                    DosTimeText(info.fileTime, ' ').c_str(), info.dataCrc);
        packed += info.packedSize;
        original += info.originalSize;
    }
    std::printf("%s, %s packed, %s original", Counted(walk.records.size(), "record").c_str(),
                Counted(packed, "byte").c_str(), Counted(original, "byte").c_str());
    if (original != 0) std::printf(" (%s)", PercentText(packed, original).c_str());
    if (walk.trailingBytes != 0)
        std::printf("; %s of other data %s", Counted(walk.trailingBytes, "byte").c_str(),
                    walk.trailingBytes == 1 ? "follows" : "follow");
    std::printf("\n");
}

} // namespace

int RunList(const ListOptions& options) {
    try {
        SetupFile setup(options.setup);
        const LibraryWalk walk = setup.Walk();
        const std::optional<CountSlot> slot = setup.FindCountSlot(walk.libraryStart);
        // -q silences the table; JSON is asked for by name, so it is printed all the same.
        if (options.json)
            PrintJson(ListJson(setup, walk, slot));
        else if (!options.quiet)
            ListText(setup, walk, slot);
        std::cout.flush();
        if (!walk.problem) return 0;
        ReportProblem(setup.Path(), walk.problem->text);
        return 1;
    } catch (const std::exception& failure) {
        if (!options.json) throw;
        // Whatever stopped the listing, a reader of the JSON gets it as JSON.
        PrintJson(FailedListJson(options.setup, failure.what()));
        std::cout.flush();
        std::cerr << "ostrel-pack: " << TerminalSafe(failure.what()) << "\n";
        return 1;
    }
}

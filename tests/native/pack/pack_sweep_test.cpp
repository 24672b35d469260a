// The damage sweep: a setup of three records (the engine, a stored file, a compressed file) built
// by create over the real loader, then every bit of every record header flipped and the file cut
// at every byte of every header (record boundaries among them). For each copy, extract, list and
// test either fail, naming the record and its offset, or the copy extracts byte-exact.
#include "tests/native/pack/pack_cli_fixture.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <thread>
#include <tuple>

namespace packtest {
namespace {

constexpr size_t HEADER_BYTES = 41;

struct DamageCase {
    std::string label;
    Bytes image;
};

struct SweepTally {
    std::atomic<size_t> cases{0};
    std::atomic<size_t> extractFailed{0};
    std::atomic<size_t> listFailed{0};
    std::atomic<size_t> testFailed{0};
    std::atomic<size_t> whole{0};
    std::mutex lock;
    std::vector<std::string> faults;

    void Fault(const std::string& label, const std::string& what) {
        std::lock_guard<std::mutex> held(lock);
        faults.push_back(label + ": " + what);
    }
};

// A failure that names where it is: "record N (... at offset M)".
bool NamesRecordAndOffset(const std::string& err) {
    return Contains(err, "record ") && Contains(err, "offset ");
}

TEST(DamageSweep, EveryHeaderFlipOrCutFailsNamingTheRecordOrExtractsWhole) {
    std::ifstream real(OSTREL_WIN32_LOADER, std::ios::binary);
    if (!real) GTEST_SKIP() << "no Win32 build at " << OSTREL_WIN32_LOADER;
    TempFolder dir{"pack"};
    const std::vector<std::pair<std::string, Bytes>> files = {
        {"w32.exe", Program(6000, 1)}, {"noise.bin", Noise(700, 2)}, {"text.txt", Prose(5000, 3)}};
    std::vector<std::string> arguments = {
        "create", "-q", "-o", dir.File("setup.exe"), "--loader", OSTREL_WIN32_LOADER};
    for (const auto& [name, bytes] : files) {
        ASSERT_TRUE(fixtures::WriteFileBytes(dir.File("in-" + name), bytes));
        arguments.push_back(dir.File("in-" + name) + "=" + name);
    }
    const ToolRun created = RunTool(arguments);
    ASSERT_EQ(created.status, 0) << created.err;
    const json listing = json::parse(RunTool({"list", "--json", dir.File("setup.exe")}).out);
    const json& records = listing["records"];
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0]["method"], "compressed");
    EXPECT_EQ(records[1]["method"], "stored");
    EXPECT_EQ(records[2]["method"], "compressed");
    Bytes image;
    ASSERT_TRUE(fixtures::ReadFileBytes(dir.File("setup.exe"), &image));

    std::vector<DamageCase> cases;
    for (size_t r = 0; r < records.size(); ++r) {
        const size_t header = records[r]["offset"].get<size_t>();
        for (size_t byte = 0; byte < HEADER_BYTES; ++byte) {
            for (int bit = 0; bit < 8; ++bit) {
                Bytes flipped = image;
                flipped[header + byte] ^= static_cast<uint8_t>(1u << bit);
                cases.push_back({"record " + std::to_string(r) + " header byte " +
                                     std::to_string(byte) + " bit " + std::to_string(bit),
                                 std::move(flipped)});
            }
            // Cut at the header's start (a record boundary, the loader alone for record 0)
            // and inside it.
            cases.push_back(
                {"cut at record " + std::to_string(r) + " header byte " + std::to_string(byte),
                 Bytes(image.begin(), image.begin() + static_cast<long>(header + byte))});
        }
    }

    // Under Wine every run starts a Windows process: every cut, and one flip of each header
    // byte, the bit turning from byte to byte, so that every field is still hit.
    if (ToolRunsUnderWine()) {
        std::vector<DamageCase> sample;
        for (size_t i = 0; i < cases.size(); ++i)
            if (i % 9 == 8 || i % 9 == (i / 9) % 8) sample.push_back(std::move(cases[i]));
        cases = std::move(sample);
    }
    SweepTally tally;
    std::atomic<size_t> next{0};
    const auto work = [&] {
        for (size_t i = next++; i < cases.size(); i = next++) {
            const DamageCase& damage = cases[i];
            const std::string copy = dir.File("case" + std::to_string(i) + ".exe");
            const std::string out = dir.File("out" + std::to_string(i));
            if (!fixtures::WriteFileBytes(copy, damage.image)) {
                tally.Fault(damage.label, "cannot write the copy");
                continue;
            }
            const ToolRun extracted = RunTool({"extract", "-q", copy, "-C", out});
            const ToolRun listed = RunTool({"list", copy});
            const ToolRun listedJson = RunTool({"list", "--json", copy});
            const ToolRun tested = RunTool({"test", "-q", copy});
            bool whole = true;
            for (const auto& [name, bytes] : files) {
                Bytes got;
                whole = whole && fixtures::ReadFileBytes(out + "/" + name, &got) && got == bytes;
            }
            ++tally.cases;
            if (whole) ++tally.whole;
            for (const auto& [what, run, counter] :
                 {std::tuple{"extract", &extracted, &tally.extractFailed},
                  std::tuple{"list", &listed, &tally.listFailed},
                  std::tuple{"test", &tested, &tally.testFailed}}) {
                if (run->status != 0 && run->status != 1)
                    tally.Fault(damage.label, std::string(what) + " exited with " +
                                                  std::to_string(run->status) + ": " + run->err);
                if (run->status != 0) ++*counter;
                if (run->status == 0 && !whole)
                    tally.Fault(damage.label,
                                std::string(what) + " exited 0 on a setup that is not whole");
                if (run->status != 0 && !NamesRecordAndOffset(run->err))
                    tally.Fault(damage.label,
                                std::string(what) +
                                    " does not name the record and offset: " + run->err);
            }
            if (listedJson.status != listed.status)
                tally.Fault(damage.label, "list --json exited with " +
                                              std::to_string(listedJson.status) + ", list with " +
                                              std::to_string(listed.status));
            const json parsed = json::parse(listedJson.out, nullptr, false);
            const bool errorObject = parsed.is_object() && parsed.contains("error") &&
                                     parsed["error"].is_object() &&
                                     parsed["error"].contains("message");
            if (listedJson.status != 0 && !errorObject)
                tally.Fault(damage.label, "list --json gives no error object: " + listedJson.out);
            std::filesystem::remove_all(out);
            std::filesystem::remove(copy);
        }
    };
    const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 2u, 8u);
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads; ++t) workers.emplace_back(work);
    for (std::thread& worker : workers) worker.join();

    std::cout << "damage sweep: " << tally.cases << " cases; extract failed " << tally.extractFailed
              << ", list failed " << tally.listFailed << ", test failed " << tally.testFailed
              << "; extracted whole " << tally.whole << "\n";
    EXPECT_EQ(tally.cases.load(), cases.size());
    for (size_t i = 0; i < std::min<size_t>(tally.faults.size(), 20); ++i)
        ADD_FAILURE() << tally.faults[i];
    EXPECT_EQ(tally.faults.size(), 0u);
}

} // namespace
} // namespace packtest

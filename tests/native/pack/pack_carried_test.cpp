// create's records take the window that the loader's engine keeps from the records before as
// their history: the setup comes out byte for byte the same for every number of jobs, the
// loader's own driver writes every file as it was, and records the loader never expands (stored,
// passed over) never feed the window. --independent-records gives records that decode alone.
#include "tests/native/pack/pack_cli_fixture.h"

#include <filesystem>
#include <map>

namespace {

using namespace packtest;
namespace fs = std::filesystem;

// Random nibbles: data that compresses to about half, so that a job's output of a large file
// passes what it holds in memory and waits in a temporary file.
Bytes Nibbles(size_t size, uint32_t seed) {
    Bytes bytes = Noise(size, seed);
    for (uint8_t& b : bytes) b &= 0x0F;
    return bytes;
}

Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

Bytes Slice(const Bytes& data, size_t from, size_t size) {
    return Bytes(data.begin() + static_cast<ptrdiff_t>(from),
                 data.begin() + static_cast<ptrdiff_t>(from + size));
}

// Records in library order. Later ones repeat the bytes of records kept out of the window (the
// passed-over ones compressed, all unique) at the distance where a packer that took them for
// history would copy them; the .bin files are noise, stored, some in the middle of a run of jobs.
std::vector<std::pair<std::string, Bytes>> Records() {
    const Bytes passedOver = Nibbles(3000, 1);
    const Bytes skipped = Nibbles(2500, 2);
    const Bytes stored = Noise(4000, 3);
    const Bytes longer = Join({Prose(20000, 4), Noise(1500, 5)});
    std::vector<std::pair<std::string, Bytes>> records = {
        {"i.exe", passedOver},
        {"first.txt", Join({passedOver, Prose(3000, 6)})},
        {"w32.exe", Program(9000, 7)},
        {"w16.exe", skipped},
        {"stored.bin", stored},
        {"second.txt", Join({skipped, Slice(stored, 2500, 1500), Prose(3000, 6)})},
        {"long.txt", longer},
        {"tail.txt", Join({Slice(longer, 20000, 1500), Prose(200, 8)})},
    };
    for (uint32_t i = 0; i < 24; ++i) {
        // Short texts that repeat each other, and now and then a file that does not compress.
        std::string name = "t";
        name += std::to_string(i);
        name += i % 7 == 3 ? ".bin" : ".txt";
        records.push_back({name, i % 7 == 3
                                     ? Noise(1000 + 300 * i, 10 + i)
                                     : Join({Prose(2000, 6), Prose(500 + 100 * i, 20 + i)})});
    }
    records.push_back({"big.txt", Prose(40000, 9)}); // longer than a carried record may be
    records.push_back({"last.txt", Join({Prose(2000, 6), Slice(longer, 0, 3000)})});
    return records;
}

TEST_F(PackCli, CarriedRecordsAreTheSameForEveryJobCountAndTheLoaderWritesThemExactly) {
    std::vector<std::string> inputs;
    for (const auto& [name, bytes] : Records()) inputs.push_back(Write(name, bytes) + "=" + name);
    for (const std::string level : {"fast", "normal", "best"}) {
        SCOPED_TRACE(level);
        std::map<std::string, Bytes> made;
        for (const std::string form : {"carried", "independent"}) {
            for (const std::string jobs : {"1", "2", "3", "8"}) {
                SCOPED_TRACE(form + " -j " + jobs);
                setup = dir.File(level + "-" + form + "-" + jobs + ".exe");
                std::vector<std::string> options = {"-q", "--level", level,       "-j",
                                                    jobs, "--mtime", "2026-01-01"};
                if (form == "independent") options.push_back("--independent-records");
                const ToolRun run = Create(inputs, options);
                ASSERT_EQ(run.status, 0) << run.err;
                const Bytes bytes = FileBytes(setup);
                if (made.count(form) == 0) made[form] = bytes;
                EXPECT_TRUE(bytes == made[form]) << "other bytes than with -j 1";
            }
            const json listing = List(setup);
            for (const json& record : listing["records"]) {
                const std::string name = record["name"];
                EXPECT_EQ(record["method"], name.ends_with(".bin") ? "stored" : "compressed")
                    << name;
            }
            std::map<std::string, Bytes> expected;
            for (const auto& [name, bytes] : Records())
                if (name != "i.exe" && name != "w16.exe")
                    expected[name == "w32.exe" ? "KORVEXEC.EXE" : name] = bytes;
            EXPECT_TRUE(LoaderWrites(setup, dir.File(level + "-" + form + "-temp")) == expected);
            const ToolRun tested = RunTool({"test", "-q", setup});
            EXPECT_EQ(tested.status, 0) << tested.err;
        }
        EXPECT_LT(made["carried"].size(), made["independent"].size());
    }
}

TEST_F(PackCli, ALargeRecordWaitsInATemporaryFileThatGoesAfterwards) {
    std::vector<std::string> inputs = {Write("engine.bin", Program(9000, 1)) + "=w32.exe",
                                       Write("large.bin", Nibbles(3 << 20, 2)),
                                       Write("after.txt", Prose(5000, 3))};
    Bytes first;
    for (const std::string jobs : {"1", "4"}) {
        SCOPED_TRACE("-j " + jobs);
        const ToolRun run = Create(inputs, {"-q", "--level", "fast", "-j", jobs});
        ASSERT_EQ(run.status, 0) << run.err;
        if (first.empty()) first = FileBytes(setup);
        EXPECT_TRUE(FileBytes(setup) == first);
        EXPECT_GT(List(setup)["records"][1]["packedSize"].get<uint64_t>(), uint64_t{1} << 20);
        for (const auto& [name, bytes] : Contents(dir.path()))
            EXPECT_FALSE(name.starts_with("setup.exe.")) << name << " left behind";
    }
    EXPECT_EQ(LoaderWrites(setup, dir.File("temp"))["large.bin"], Nibbles(3 << 20, 2));
}

} // namespace

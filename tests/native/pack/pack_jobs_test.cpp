// extract and test work on several records at once (-j): the messages, the exit status and the
// files written are those of one record after the other, a record whose data reach back into
// what the record before it left in the engine's window comes out as the loader's driver makes
// it (and what the loader passes over leaves the window alone), and an interruption leaves no
// temporary file of any worker.
#include "library/count_slot.h"
#include "library/crc16.h"
#include "loader/driver.h"
#include "press/encode/encode.h"
#include "press/encode/encode_block.h"
#include "runtime/files.h"
#include "tests/fixtures/checked_stream.h"
#include "tests/fixtures/packed_record.h"
#include "tests/native/pack/pack_cli_fixture.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <map>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace packtest;
namespace fs = std::filesystem;

// The record indices that the lines of text name ("record 4 (" ...), in the order they come.
std::vector<int> NamedRecords(const std::string& text) {
    std::vector<int> indices;
    for (size_t at = text.find("record "); at != std::string::npos;
         at = text.find("record ", at + 1))
        if (at + 7 < text.size() && std::isdigit(static_cast<unsigned char>(text[at + 7])))
            indices.push_back(std::stoi(text.substr(at + 7)));
    return indices;
}

// A stream of hand-made blocks of codes, checked as the engine reads it.
Bytes HandMadeStream(const std::vector<std::vector<PressCode>>& blocks) {
    fixtures::CollectedBytes raw;
    BitWriter bits(raw);
    for (const std::vector<PressCode>& codes : blocks) {
        PressCodeCounts counts;
        for (const PressCode code : codes) counts.Add(code);
        BlockPlan plan;
        PlanBlock(counts, plan);
        WriteBlock(bits, plan, codes.data(), codes.size());
    }
    bits.Flush();
    return fixtures::MakeCheckedStream(raw.bytes, 0);
}

TEST_F(PackCli, ManyFailuresComeInRecordOrderAndTheResultDoesNotDependOnTheJobs) {
    // Fifteen records, several of them failing each in its own way.
    std::vector<fixtures::RecordSpec> records = {fixtures::StoredRecord("w32.exe", Prose(9000, 1))};
    for (uint32_t i = 1; i < 12; ++i) {
        std::string name = "f";
        name += std::to_string(i) + ".txt";
        records.push_back(fixtures::PackedRecord(name, i % 3 == 0 ? Noise(20000 + 997 * i, i)
                                                                  : Prose(40000 + 5011 * i, i)));
    }
    const Bytes again = Prose(9000, 40);
    records.push_back(
        fixtures::PackedRecord("F2.TXT", again)); // written: the f2.txt before it is not
    records.push_back(fixtures::PackedRecord("F1.TXT", again)); // not written: f1.txt is
    records.push_back(fixtures::PackedRecord("tail.txt", Prose(9000, 41)));
    Bytes image = LoaderImage(1);
    const std::vector<uint32_t> offsets = fixtures::AppendRecords(image, records);
    for (const int broken : {2, 5, 9}) // a byte of data: its block fails its check
        image[offsets[broken] + RECORD_HEADER_SIZE + 3000] ^= 0x20;
    image.resize(image.size() - 10); // and the last record cut short
    const std::string broken = Write("broken.exe", image);

    const auto prepare = [&](const std::string& out) {
        fs::remove_all(out);
        fs::create_directories(out + "/f7.txt"); // a directory in a record's place
        ASSERT_TRUE(fixtures::WriteFileBytes(out + "/f4.txt", fixtures::BytesOf("other")));
    };
    const std::string out = dir.File("out");
    prepare(out);
    const ToolRun serial = RunTool({"extract", broken, "-C", out, "-j", "1"});
    const auto serialFiles = Contents(out);
    EXPECT_EQ(serial.status, 1);
    EXPECT_EQ(NamedRecords(serial.err), (std::vector<int>{2, 4, 5, 7, 9, 13, 14})) << serial.err;
    EXPECT_EQ(serialFiles.at("F2.TXT"), again);
    EXPECT_EQ(serialFiles.at("f4.txt"), fixtures::BytesOf("other"));
    EXPECT_EQ(serialFiles.count("f5.txt"), 0u);
    EXPECT_EQ(serialFiles.count("F1.TXT"), 0u);
    EXPECT_TRUE(Contains(serial.out, "8 of 15 records extracted")) << serial.out;
    const ToolRun serialTest = RunTool({"test", broken, "-j", "1"});
    EXPECT_EQ(serialTest.status, 1);
    EXPECT_EQ(NamedRecords(serialTest.err), (std::vector<int>{2, 5, 9, 14})) << serialTest.err;

    for (const std::string jobs : {"2", "5", "32"}) {
        SCOPED_TRACE("-j " + jobs);
        prepare(out);
        const ToolRun run = RunTool({"extract", broken, "-C", out, "-j", jobs});
        EXPECT_EQ(run.status, serial.status);
        EXPECT_EQ(run.err, serial.err);
        EXPECT_EQ(run.out, serial.out);
        EXPECT_EQ(Contents(out), serialFiles);
        const ToolRun tested = RunTool({"test", broken, "-j", jobs});
        EXPECT_EQ(tested.status, serialTest.status);
        EXPECT_EQ(tested.err, serialTest.err);
    }
    // Without -j: as many as there are processors, the same result.
    prepare(out);
    const ToolRun automatic = RunTool({"extract", broken, "-C", out});
    EXPECT_EQ(automatic.err, serial.err);
    EXPECT_EQ(Contents(out), serialFiles);
}

// What codes expand to after a record that left window (its last PRESS_WINDOW_SIZE bytes, or
// the zeros of a fresh engine) in the engine's window.
Bytes ExpandAfter(const Bytes& window, const std::vector<PressCode>& codes) {
    Bytes history = window;
    Bytes out;
    for (const PressCode code : codes) {
        const uint32_t length = code.symbol < 256 ? 1 : code.symbol - PRESS_MATCH_BASE;
        for (uint32_t i = 0; i < length; ++i) {
            const uint32_t r = static_cast<uint32_t>(out.size());
            const uint8_t byte = code.symbol < 256
                                     ? static_cast<uint8_t>(code.symbol)
                                     : history[(r - code.offset - 1) % PRESS_WINDOW_SIZE];
            history[r % PRESS_WINDOW_SIZE] = byte;
            out.push_back(byte);
        }
    }
    return out;
}

// A record whose first match reaches 1001 bytes back, before its own start.
fixtures::RecordSpec Reaching(const Bytes& window, Bytes* bytes) {
    const std::vector<PressCode> codes = {MatchCode(200, 1000), LiteralCode('a'), LiteralCode('b'),
                                          MatchCode(50, 3000), LiteralCode('c')};
    *bytes = ExpandAfter(window, codes);
    fixtures::RecordSpec record = fixtures::CompressedRecord("reach.bin", HandMadeStream({codes}),
                                                             static_cast<uint32_t>(bytes->size()));
    record.dataCrc = fixtures::Crc16Of(*bytes);
    return record;
}

struct ReachCase {
    std::string what;
    std::vector<fixtures::RecordSpec> before; // the records before the one that reaches back
    Bytes window;                             // what the loader's window holds after them
    std::map<std::string, Bytes> extracted;   // of them
};

// The loader keeps its engine's window from one record to the next: a record whose first
// matches reach back before its start copies what the records before it left there. What the
// loader passes over (a "w16.exe" among the first three, compressed or not) it never expands,
// so that a record behind it finds the window as the records before the "w16.exe" left it.
// extract, of every record or of that one alone, and test, on any number of jobs, see the
// bytes that the loader's own driver writes.
TEST_F(PackCli, ARecordThatReachesBackComesOutAsTheLoaderMakesItWhateverTheJobs) {
    const fixtures::RecordSpec engine = fixtures::StoredRecord("w32.exe", Program(3000, 6));
    const Bytes before = Prose(PRESS_WINDOW_SIZE, 5); // exactly one window
    const Bytes skipped = Prose(PRESS_WINDOW_SIZE, 7);
    const ReachCase cases[] = {
        {"after a compressed record",
         {engine, fixtures::PackedRecord("before.txt", before)},
         before,
         {{"before.txt", before}}},
        // Behind a stored engine, the window holds the zeros of a fresh engine.
        {"after a compressed w16.exe",
         {engine, fixtures::PackedRecord("w16.exe", skipped)},
         Bytes(PRESS_WINDOW_SIZE, 0),
         {{"w16.exe", skipped}}},
    };
    for (const ReachCase& test : cases) {
        SCOPED_TRACE(test.what);
        Bytes reaching;
        std::vector<fixtures::RecordSpec> records = test.before;
        records.push_back(Reaching(test.window, &reaching));
        records.push_back(fixtures::StoredRecord("after.txt", fixtures::BytesOf("after")));
        Bytes image = LoaderImage(1);
        fixtures::AppendRecords(image, records);
        const fs::path cased = dir.File(test.what);
        fs::create_directories(cased);
        const std::string setup = cased / "reach.exe";
        ASSERT_TRUE(fixtures::WriteFileBytes(setup, image));
        EXPECT_EQ(LoaderWrites(setup, cased / "temp")["reach.bin"], reaching);

        for (const std::string jobs : {"1", "2", "4"}) {
            SCOPED_TRACE("-j " + jobs);
            const std::string out = cased / ("out" + jobs);
            const ToolRun run = RunTool({"extract", "-q", setup, "-C", out, "-j", jobs});
            EXPECT_EQ(run.status, 0) << run.err;
            EXPECT_EQ(FileBytes(out + "/reach.bin"), reaching);
            for (const auto& [name, bytes] : test.extracted)
                EXPECT_EQ(FileBytes(out + "/" + name), bytes) << name;
            const std::string alone = cased / ("alone" + jobs);
            const ToolRun named =
                RunTool({"extract", "-q", setup, "reach.bin", "-C", alone, "-j", jobs});
            EXPECT_EQ(named.status, 0) << named.err;
            EXPECT_EQ(Contents(alone), (std::map<std::string, Bytes>{{"reach.bin", reaching}}));
            const ToolRun tested = RunTool({"test", setup, "-j", jobs});
            EXPECT_EQ(tested.status, 0) << tested.err;
        }
    }
}

TEST_F(PackCli, AnInterruptedExtractOnSeveralWorkersLeavesNoTemporaryFile) {
    // Four compressed records of zeros that expand to 64 MiB each: small to hold, slow to write.
    std::vector<std::vector<PressCode>> blocks(4, std::vector<PressCode>(65535, MatchCode(256, 1)));
    blocks[0][0] = LiteralCode(0);
    const uint32_t size = 1 + 65534u * 256 + 3 * 65535u * 256;
    const Bytes zeros(1 << 20, 0);
    uint16_t crc = CRC_INIT;
    for (uint32_t done = 0; done < size; done += 1 << 20)
        Crc16Update(&crc, zeros.data(), std::min<uint32_t>(1 << 20, size - done));
    std::vector<fixtures::RecordSpec> records = {fixtures::StoredRecord("w32.exe", Prose(3000, 1))};
    for (int i = 0; i < 4; ++i) {
        records.push_back(fixtures::CompressedRecord("zeros" + std::to_string(i) + ".bin",
                                                     HandMadeStream(blocks), size));
        records.back().dataCrc = crc;
    }
    Bytes image = LoaderImage(1);
    fixtures::AppendRecords(image, records);
    Write("setup.exe", image);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        // Wine makes SIGINT the console's Ctrl-C; it ends a Windows program at once on the others.
        if (ToolRunsUnderWine() && signal != SIGINT) continue;
        SCOPED_TRACE(strsignal(signal));
        const std::string out = dir.File("out");
        fs::create_directories(out);
        const pid_t tool = StartTool({"extract", setup, "-C", out, "-j", "4"});
        // Until at least two workers have a temporary file.
        size_t seen = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (seen < 2 && std::chrono::steady_clock::now() < deadline) {
            seen = 0;
            for (const auto& child : fs::directory_iterator(out))
                seen += child.path().filename().string().rfind(".ostrel-pack.", 0) == 0;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_GE(seen, 2u) << "no two temporary files while the tool ran";
        kill(tool, signal);
        ExpectEndedByInterruption(tool, signal, out, ".ostrel-pack.");
        for (const auto& child : fs::directory_iterator(out))
            EXPECT_NE(child.path().filename().string().rfind(".ostrel-pack.", 0), 0u)
                << child.path();
        fs::remove_all(out);
    }
}

} // namespace

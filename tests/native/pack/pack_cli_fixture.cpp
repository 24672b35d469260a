// The shared test data and the fixture of the built ostrel-pack's tests.
#include "tests/native/pack/pack_cli_fixture.h"

#include "library/count_slot.h"
#include "loader/driver.h"
#include "runtime/files.h"

#include <chrono>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <thread>

namespace packtest {

Bytes LoaderImage(int slots) {
    Bytes image = fixtures::BytesOf("MZ");
    Bytes code = Noise(5000, 7);
    image.insert(image.end(), code.begin(), code.end());
    image.push_back('R');
    image.push_back('R');
    for (int i = 0; i < slots; ++i) {
        image.insert(image.end(), fixtures::FILE_COUNT_SLOT,
                     fixtures::FILE_COUNT_SLOT + fixtures::FILE_COUNT_SLOT_BYTES);
        image.push_back('x');
    }
    Bytes data = Noise(3000, 8);
    image.insert(image.end(), data.begin(), data.end());
    return image;
}

Bytes FileBytes(const std::string& path) {
    Bytes bytes;
    EXPECT_TRUE(fixtures::ReadFileBytes(path, &bytes)) << path;
    return bytes;
}

std::map<std::string, Bytes> Contents(const std::string& directory) {
    std::map<std::string, Bytes> contents;
    for (const auto& child : std::filesystem::directory_iterator(directory))
        contents[child.path().filename().string()] =
            child.is_regular_file() ? FileBytes(child.path().string()) : Bytes{};
    return contents;
}

std::map<std::string, Bytes> LoaderWrites(const std::string& setup, const std::string& temp) {
    std::filesystem::create_directories(temp);
    LoaderState state{};
    state.commandLine = "";
    state.expectedFileCount = FILE_COUNT_UNKNOWN;
    state.tempValue = temp.c_str();
    snprintf(state.tempDir, sizeof state.tempDir, "%s/", temp.c_str());
    snprintf(state.modulePath, sizeof state.modulePath, "%s", setup.c_str());
    snprintf(state.exeDir, sizeof state.exeDir, "%s/",
             std::filesystem::path(setup).parent_path().c_str());
    state.libraryHandle = NO_FILE;
    EXPECT_EQ(EOpenFH(&state.libraryHandle, setup.c_str(), FH_BINARY, 0, nullptr), 0u);
    ExtractLibrary(&state);
    ECloseFH(&state.libraryHandle, setup.c_str(), nullptr);
    return Contents(temp);
}

std::string Quote(const std::string& path) {
    std::string quoted = "'";
    quoted += path;
    quoted += '\'';
    return quoted;
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

uint16_t Little16(const Bytes& bytes, size_t at) {
    return static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

void SetModificationTime(const std::string& path, uint32_t dosTime) {
    struct tm local {};
    local.tm_year = static_cast<int>(dosTime >> 25) + 80;
    local.tm_mon = static_cast<int>((dosTime >> 21) & 15) - 1;
    local.tm_mday = static_cast<int>((dosTime >> 16) & 31);
    local.tm_hour = static_cast<int>((dosTime >> 11) & 31);
    local.tm_min = static_cast<int>((dosTime >> 5) & 63);
    local.tm_sec = static_cast<int>(dosTime & 31) * 2;
    local.tm_isdst = -1;
    const struct timespec times[2] = {{mktime(&local), 0}, {mktime(&local), 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

bool HoldsControlBytes(const std::string& text) {
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && c != '\n') || byte == 0x7F) return true;
    }
    return false;
}

void ExpectEndedByInterruption(pid_t tool, int signal, const std::string& folder,
                               const std::string& prefix) {
    int status = -1;
    const int ended = WaitForToolSignal(tool, &status);
    if (!ToolRunsUnderWine()) {
        EXPECT_EQ(ended, signal);
        return;
    }
    EXPECT_EQ(ended, 0);
    EXPECT_EQ(status, 0xC000013A & 0xFF); // STATUS_CONTROL_C_EXIT, as wine passes it on
    const auto named = [&] {
        for (const auto& child : std::filesystem::directory_iterator(folder))
            if (child.path().filename().string().rfind(prefix, 0) == 0) return true;
        return false;
    };
    for (int i = 0; i < 1000 && named(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

void PackCli::SetUp() {
    loader = dir.File("loader.exe");
    ASSERT_TRUE(fixtures::WriteFileBytes(loader, LoaderImage(1)));
}

std::string PackCli::Write(const std::string& name, const Bytes& bytes) {
    const std::string path = dir.File(name);
    EXPECT_TRUE(fixtures::WriteFileBytes(path, bytes));
    return path;
}

std::vector<std::string> PackCli::UsualFiles() {
    files = {{"w32.exe", Program(150000, 1)},
             {"text.txt", Prose(70000, 2)},
             {"noise.bin", Noise(30000, 3)},
             {"empty.dat", {}}};
    const std::string text = Write("text.txt", files[1].second);
    SetModificationTime(text, fixtures::EXAMPLE_FILE_TIME);
    return {Write("engine.bin", files[0].second) + "=w32.exe", text,
            Write("noise.bin", files[2].second), Write("empty.dat", files[3].second)};
}

ToolRun PackCli::Create(const std::vector<std::string>& inputs, std::vector<std::string> options) {
    std::vector<std::string> arguments = {"create", "-o", setup, "--loader", loader};
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.insert(arguments.end(), inputs.begin(), inputs.end());
    return RunTool(arguments);
}

json PackCli::List(const std::string& path) {
    const ToolRun run = RunTool({"list", "--json", path});
    EXPECT_EQ(run.status, 0) << run.err;
    return json::parse(run.out);
}

void PackCli::ExpectExtractedExactly(const std::string& into) {
    for (const auto& [name, bytes] : files) EXPECT_EQ(FileBytes(into + "/" + name), bytes) << name;
}

} // namespace packtest

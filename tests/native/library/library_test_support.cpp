// Helpers of the library tests: temporary library files, exact fatal-report patterns and the
// injected free space.
#include "tests/native/library/library_test_support.h"

#include "runtime/fatal.h"

#include <cstdlib>
#include <random>

namespace librarytest {

namespace {

DiskGeometry injected{};
std::string lastRoot;

bool AnswerInjected(const char* root, DiskGeometry* geometry) {
    lastRoot = root;
    *geometry = injected;
    return true;
}

std::string EscapeRegex(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (std::string(".[]{}()*+?^$|\\").find(c) != std::string::npos) out.push_back('\\');
        out.push_back(c);
    }
    return out;
}

} // namespace

TempLibrary::TempLibrary(const Bytes& bytes) {
    // A death test's child that runs the test again shares the folder and writes its own file
    // beside the parent's, which the parent holds open.
    static const uint32_t processTag = std::random_device{}();
    path_ = folder_.File("library-" + std::to_string(processTag) + ".bin");
    if (!fixtures::WriteFileBytes(path_, bytes)) std::abort();
    if (EOpenFH(&handle_, path_.c_str(), FH_BINARY, 0, nullptr) != 0) std::abort();
}

TempLibrary::~TempLibrary() {
    if (handle_ != NO_FILE) ECloseFH(&handle_, path_.c_str(), nullptr);
}

uint32_t TempLibrary::Position() const {
    uint32_t position = 0;
    ESeekFH(&position, handle_, 0, SEEK_FROM_CURRENT, path_.c_str(), "position");
    return position;
}

void TempLibrary::SeekTo(uint32_t position) const {
    ESeekFH(nullptr, handle_, position, SEEK_FROM_START, path_.c_str(), "seek");
}

std::string FatalPattern(const std::string& message) {
    std::string whole = FATAL_CAPTION;
    whole.append("\n");
    whole.append(message);
    whole.append("\n");
    std::string pattern = "^";
    pattern.append(EscapeRegex(whole));
    pattern.append("$");
    return pattern;
}

std::string PrefixedFatalPattern(const std::string& sentence) {
    std::string message = ERROR_PREFIX;
    message.append(sentence);
    return FatalPattern(message);
}

InjectedFreeSpace::InjectedFreeSpace(uint32_t freeBytes) : InjectedFreeSpace(1, 1, freeBytes) {}

InjectedFreeSpace::InjectedFreeSpace(uint32_t sectorsPerCluster, uint32_t bytesPerSector,
                                     uint32_t freeClusters) {
    injected = {sectorsPerCluster, bytesPerSector, freeClusters, freeClusters};
    lastRoot.clear();
    PlatformSetDiskGeometryHook(AnswerInjected);
}

InjectedFreeSpace::~InjectedFreeSpace() {
    PlatformSetDiskGeometryHook(nullptr);
}

char InjectedFreeSpace::LastLetterAsked() {
    return lastRoot.size() == 3 && lastRoot.compare(1, 2, ":\\") == 0 ? lastRoot[0] : 0;
}

const std::string& InjectedFreeSpace::LastRootAsked() {
    return lastRoot;
}

} // namespace librarytest

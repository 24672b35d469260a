// The packer's process on Win32: its own path from GetModuleFileNameW, its console, and paths
// that std::filesystem and the streams take as UTF-16.
#include "pack/base/os/os.h"
#include "pack/base/os/win32/wide.h"

#include <cstdlib>
#include <cwchar>
#include <map>
#include <mutex>

std::string OsToolPath() {
    std::wstring self(MAX_PATH, L'\0');
    for (;;) {
        // The length without the terminator, or the whole buffer when the path was cut.
        const DWORD length =
            GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size()));
        if (length == 0) return "";
        if (length < self.size()) {
            self.resize(length);
            return Utf8Text(UsualPath(self));
        }
        if (self.size() >= 32768) return "";
        self.resize(self.size() * 2);
    }
}

// The C runtime's struct tm has no offset: the local fields read as UTC, less the moment.
long OsUtcOffset(const struct tm& local, std::time_t moment) {
    struct tm fields = local;
    return static_cast<long>(_mkgmtime(&fields) - moment);
}

// getenv gives the value in the ANSI code page: _wgetenv's, in UTF-8, kept once asked for.
const char* OsEnvironment(const char* name) {
    static std::mutex asking;
    static std::map<std::string, std::string> values;
    const wchar_t* value = _wgetenv(WideText(name).c_str());
    if (value == nullptr) return nullptr;
    std::lock_guard<std::mutex> lock(asking);
    return values.emplace(name, Utf8Text(value, wcslen(value))).first->second.c_str();
}

bool OsStandardErrorIsTerminal() {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != FALSE;
}

std::filesystem::path OsPath(const std::string& path) {
    return std::filesystem::path(WideText(path));
}

std::string OsPathText(const std::filesystem::path& path) {
    return Utf8Text(path.wstring());
}

// Test harness under Wine: starts a program as a user would, with a TEMP of the test's choosing
// (or none), reads the text of every message box the program shows, presses its OK, and
// reports the program's exit status.
//
//   box_runner [--temp VALUE | --no-temp] [--cwd DIR] [--timeout SECONDS] [--hold-until FILE]
//              -- PROGRAM [ARGS...]
//
// Standard output, one line each, tabs between fields, "\\" "\n" "\t" escaped:
//   BOX <caption> <text>     (text as the box shows it; CR LF becomes \n)
//   EXIT <status>            or TIMEOUT
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::string Escape(const char* text) {
    std::string out;
    for (const char* p = text; *p; ++p) {
        if (*p == '\r' && p[1] == '\n') continue;
        // Character by character: GCC 12 warns falsely on appending short literals.
        char escaped = *p == '\\' ? '\\' : *p == '\n' ? 'n' : *p == '\t' ? 't' : 0;
        if (escaped) {
            out.push_back('\\');
            out.push_back(escaped);
        } else {
            out.push_back(*p);
        }
    }
    return out;
}

struct Search {
    DWORD processId;
    std::vector<HWND> boxes;
};

BOOL CALLBACK CollectBoxes(HWND window, LPARAM param) {
    auto* search = reinterpret_cast<Search*>(param);
    char className[64];
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner == search->processId && IsWindowVisible(window) &&
        GetClassNameA(window, className, sizeof className) && strcmp(className, "#32770") == 0)
        search->boxes.push_back(window);
    return TRUE;
}

std::string Quote(const char* argument) {
    std::string text = argument;
    if (text.find_first_of(" \t\"") == std::string::npos && !text.empty()) return text;
    std::string out(1, '"');
    for (char c : text) {
        if (c == '"') out.push_back('\\');
        out.push_back(c);
    }
    out.push_back('"');
    return out;
}

} // namespace

int main(int argc, char** argv) {
    const char* temp = nullptr;
    bool noTemp = false;
    const char* workDir = nullptr;
    const char* holdUntil = nullptr;
    DWORD timeoutMs = 60000;
    int first = 1;
    for (; first < argc; ++first) {
        std::string option = argv[first];
        if (option == "--") {
            ++first;
            break;
        }
        if (first + 1 >= argc) break;
        if (option == "--temp")
            temp = argv[++first];
        else if (option == "--no-temp")
            noTemp = true;
        else if (option == "--cwd")
            workDir = argv[++first];
        else if (option == "--timeout")
            timeoutMs = static_cast<DWORD>(atoi(argv[++first])) * 1000;
        else if (option == "--hold-until")
            holdUntil = argv[++first];
    }
    if (first >= argc) {
        fprintf(stderr, "usage: box_runner [options] -- PROGRAM [ARGS...]\n");
        return 2;
    }
    if (noTemp)
        SetEnvironmentVariableA("TEMP", nullptr);
    else if (temp)
        SetEnvironmentVariableA("TEMP", temp);

    std::string commandLine = Quote(argv[first]);
    for (int i = first + 1; i < argc; ++i) {
        commandLine.push_back(' ');
        commandLine.append(argv[i]);
    }
    std::vector<char> writable(commandLine.begin(), commandLine.end());
    writable.push_back(0);

    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessA(argv[first], writable.data(), nullptr, nullptr, FALSE, 0, nullptr, workDir,
                        &startup, &process)) {
        printf("START-FAILED\t%lu\n", GetLastError());
        return 3;
    }
    std::vector<HWND> seen;
    DWORD waited = 0;
    for (;;) {
        DWORD state = WaitForSingleObject(process.hProcess, 50);
        Search search{process.dwProcessId, {}};
        EnumWindows(CollectBoxes, reinterpret_cast<LPARAM>(&search));
        for (HWND box : search.boxes) {
            bool known = false;
            for (HWND old : seen) known = known || old == box;
            if (known) continue;
            seen.push_back(box);
            char caption[512] = "", text[8192] = "";
            GetWindowTextA(box, caption, sizeof caption);
            GetDlgItemTextA(box, 0xFFFF, text, sizeof text);
            printf("BOX\t%s\t%s\n", Escape(caption).c_str(), Escape(text).c_str());
            fflush(stdout);
            if (holdUntil) {
                for (int i = 0; i < 600 && GetFileAttributesA(holdUntil) == INVALID_FILE_ATTRIBUTES;
                     ++i)
                    Sleep(50);
            }
            SendMessageA(box, WM_COMMAND, IDOK, 0);
        }
        if (state == WAIT_OBJECT_0) break;
        waited += 50;
        if (waited >= timeoutMs) {
            TerminateProcess(process.hProcess, 99);
            printf("TIMEOUT\n");
            return 4;
        }
    }
    DWORD status = 0;
    GetExitCodeProcess(process.hProcess, &status);
    printf("EXIT\t%lu\n", status);
    return 0;
}

// Interruption on Win32: Ctrl-C, Ctrl-Break and closing the console run the cleanup on the
// thread that the system starts for them; the handler then passes the event on to the entry
// point's, which ends the process as Windows' default would (win32/entry.cpp).
#include "pack/base/os/os.h"
#include "pack/base/os/win32/wide.h"

#include <atomic>
#include <mutex>

namespace {

void (*cleanupCall)() = nullptr;
std::atomic<bool> cleaned{false};

BOOL WINAPI OnConsoleEvent(DWORD event) {
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        if (!cleaned.exchange(true)) cleanupCall();
        break;
    default:
        break;
    }
    return FALSE;
}

} // namespace

void OsOnInterrupt(void (*cleanup)()) {
    static std::once_flag installed;
    std::call_once(installed, [cleanup] {
        cleanupCall = cleanup;
        SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
    });
}

// The cleanup runs on a thread of its own, never in the middle of this one's work: nothing is
// held off.
OsInterruptsHeld::OsInterruptsHeld() : saved{} {}

OsInterruptsHeld::~OsInterruptsHeld() = default;

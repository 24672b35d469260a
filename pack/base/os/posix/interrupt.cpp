// Interruption on POSIX systems: SIGINT, SIGTERM and SIGHUP run the cleanup, then end the tool
// with their default action, so that it ends as it would have.
#include "pack/base/os/os.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>
#include <pthread.h>

namespace {

constexpr int CLEANUP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};
void (*cleanupCall)() = nullptr;

void OnSignal(int signal) {
    const int saved = errno;
    cleanupCall();
    errno = saved;
    // SA_RESETHAND has put the default action back: the signal ends the tool once this returns.
    raise(signal);
}

} // namespace

void OsOnInterrupt(void (*cleanup)()) {
    static std::once_flag installed;
    std::call_once(installed, [cleanup] {
        cleanupCall = cleanup;
        for (const int signal : CLEANUP_SIGNALS) {
            struct sigaction action {};
            // A signal that the tool was started with ignored (nohup) stays ignored.
            if (sigaction(signal, nullptr, &action) == 0 && action.sa_handler == SIG_IGN) continue;
            action = {};
            action.sa_handler = OnSignal;
            action.sa_flags = SA_RESETHAND;
            sigemptyset(&action.sa_mask);
            sigaction(signal, &action, nullptr);
        }
    });
}

static_assert(sizeof(sigset_t) <= 128, "OsInterruptsHeld keeps a sigset_t");

OsInterruptsHeld::OsInterruptsHeld() {
    sigset_t held, previous;
    sigemptyset(&held);
    for (const int signal : CLEANUP_SIGNALS) sigaddset(&held, signal);
    pthread_sigmask(SIG_BLOCK, &held, &previous);
    std::memcpy(saved, &previous, sizeof previous);
}

OsInterruptsHeld::~OsInterruptsHeld() {
    sigset_t previous;
    std::memcpy(&previous, saved, sizeof previous);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

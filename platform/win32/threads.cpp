// Win32 threads and semaphores behind platform.h.
#include "platform/platform.h"

#include <windows.h>

Semaphore PlatformCreateSemaphore(uint32_t count) {
    return CreateSemaphoreA(nullptr, static_cast<LONG>(count), 0x7FFFFFFF, nullptr);
}

void PlatformWaitSemaphore(Semaphore semaphore) {
    WaitForSingleObject(semaphore, INFINITE);
}

void PlatformPostSemaphore(Semaphore semaphore) {
    ReleaseSemaphore(semaphore, 1, nullptr);
}

void PlatformDestroySemaphore(Semaphore semaphore) {
    CloseHandle(semaphore);
}

static DWORD WINAPI RunThread(void* main) {
    reinterpret_cast<ThreadMain>(main)();
    return 0;
}

Thread PlatformStartThread(ThreadMain main) {
    return CreateThread(nullptr, 0, RunThread, reinterpret_cast<void*>(main), 0, nullptr);
}

void PlatformJoinThread(Thread thread) {
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
}

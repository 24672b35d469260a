// posix threads and semaphores behind platform.h.
#include "platform/platform.h"

#include <cerrno>
#include <new>
#include <pthread.h>
#include <semaphore.h>

Semaphore PlatformCreateSemaphore(uint32_t count) {
    sem_t* semaphore = new (std::nothrow) sem_t;
    if (semaphore && sem_init(semaphore, 0, count) != 0) {
        delete semaphore;
        return nullptr;
    }
    return semaphore;
}

void PlatformWaitSemaphore(Semaphore semaphore) {
    while (sem_wait(static_cast<sem_t*>(semaphore)) != 0 && errno == EINTR) {
    }
}

void PlatformPostSemaphore(Semaphore semaphore) {
    sem_post(static_cast<sem_t*>(semaphore));
}

void PlatformDestroySemaphore(Semaphore semaphore) {
    if (!semaphore) return;
    sem_destroy(static_cast<sem_t*>(semaphore));
    delete static_cast<sem_t*>(semaphore);
}

static void* RunThread(void* main) {
    reinterpret_cast<ThreadMain>(main)();
    return nullptr;
}

Thread PlatformStartThread(ThreadMain main) {
    pthread_t* thread = new (std::nothrow) pthread_t;
    if (thread && pthread_create(thread, nullptr, RunThread, reinterpret_cast<void*>(main)) != 0) {
        delete thread;
        return nullptr;
    }
    return thread;
}

void PlatformJoinThread(Thread thread) {
    pthread_join(*static_cast<pthread_t*>(thread), nullptr);
    delete static_cast<pthread_t*>(thread);
}

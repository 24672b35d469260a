// Several records at once: each thread makes its decoder, then takes the next item until none
// is left or one has failed.
#include "pack/setup/record_pool.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

unsigned DefaultJobs() {
    const unsigned processors = std::thread::hardware_concurrency();
    return std::clamp(processors, 1u, DEFAULT_JOBS_MAX);
}

void ForEachRecord(const SetupFile& setup, size_t count, unsigned jobs,
                   const std::function<void(RecordDecoder&, size_t)>& work) {
    std::mutex taking;
    size_t next = 0;
    // The exception of the earliest item; a decoder that cannot be made counts as item 0's.
    size_t failedItem = SIZE_MAX;
    std::exception_ptr failure;
    const auto fail = [&](size_t item) {
        std::lock_guard<std::mutex> lock(taking);
        if (item < failedItem) {
            failedItem = item;
            failure = std::current_exception();
        }
        next = count; // take nothing more
    };
    const auto takeItems = [&] {
        try {
            RecordDecoder decoder(setup);
            for (;;) {
                size_t item;
                {
                    std::lock_guard<std::mutex> lock(taking);
                    if (next >= count) return;
                    item = next++;
                }
                try {
                    work(decoder, item);
                } catch (...) {
                    fail(item);
                }
            }
        } catch (...) {
            fail(0);
        }
    };
    if (count == 0) return;
    const size_t threads = std::min<size_t>(std::max(jobs, 1u), count);
    if (threads == 1) {
        takeItems();
    } else {
        std::vector<std::thread> workers;
        try {
            for (size_t i = 0; i < threads; ++i) workers.emplace_back(takeItems);
        } catch (const std::system_error&) {
            // No more threads to be had: those that started take every item.
            if (workers.empty()) takeItems();
        }
        for (std::thread& worker : workers) worker.join();
    }
    if (failure) std::rethrow_exception(failure);
}

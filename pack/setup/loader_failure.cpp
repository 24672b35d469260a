// The loader's fatal reports as exceptions, for as long as any thread holds a guard.
#include "pack/setup/loader_failure.h"

#include "platform/platform.h"

#include <mutex>

namespace {

// The fatal handler is one for the process: the guards of all threads count together.
std::mutex fatalGuardsChanging;
int fatalGuards = 0;

void ThrowFatalReport(const char*, const char* text, int) {
    throw LoaderFailure(text);
}

} // namespace

FatalReportsThrow::FatalReportsThrow() {
    std::lock_guard<std::mutex> changing(fatalGuardsChanging);
    if (fatalGuards++ == 0) PlatformSetFatalHandler(ThrowFatalReport);
}

FatalReportsThrow::~FatalReportsThrow() {
    std::lock_guard<std::mutex> changing(fatalGuardsChanging);
    if (--fatalGuards == 0) PlatformSetFatalHandler(nullptr);
}

// The progress bar of long commands, drawn at most ten times a second.
#include "pack/base/progress.h"

#include "pack/base/os/os.h"

#include <cstdio>

namespace {
constexpr int BAR_WIDTH = 30;
constexpr auto REDRAW_INTERVAL = std::chrono::milliseconds(100);
} // namespace

Progress::Progress(uint64_t total, bool quiet)
    : shown(!quiet && OsStandardErrorIsTerminal()), total(total) {}

Progress::~Progress() {
    Clear();
}

void Progress::SetLabel(const std::string& text) {
    if (!shown) return;
    {
        std::lock_guard<std::mutex> lock(drawing);
        label = text;
    }
    Draw(true);
}

void Progress::Add(uint64_t amount) {
    if (!shown) return;
    done += amount;
    Draw(false);
}

void Progress::Draw(bool force) {
    std::lock_guard<std::mutex> lock(drawing);
    const auto now = std::chrono::steady_clock::now();
    if (!force && now - lastDraw < REDRAW_INTERVAL) return;
    lastDraw = now;
    const uint64_t part = done.load();
    const int percent =
        total == 0 ? 100 : static_cast<int>(std::min<uint64_t>(part, total) * 100 / total);
    const int filled = percent * BAR_WIDTH / 100;
    std::fprintf(stderr, "\r%3d%% [%.*s%.*s] %-12.12s", percent, filled,
                 "##############################", BAR_WIDTH - filled,
                 "                              ", label.c_str());
    std::fflush(stderr);
    lineDrawn = true;
}

void Progress::Clear() {
    if (!shown) return;
    std::lock_guard<std::mutex> lock(drawing);
    if (!lineDrawn) return;
    std::fprintf(stderr, "\r%*s\r", BAR_WIDTH + 20, "");
    std::fflush(stderr);
    lineDrawn = false;
}

std::string PercentText(uint64_t part, uint64_t whole) {
    if (whole == 0) return "-";
    char text[16];
    std::snprintf(text, sizeof text, "%.1f%%",
                  100.0 * static_cast<double>(part) / static_cast<double>(whole));
    return text;
}

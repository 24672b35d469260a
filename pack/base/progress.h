// The progress bar of long commands: one line on standard error, redrawn in place, shown only
// when standard error is a terminal and the user did not ask for quiet.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>

// A share as the tool prints it, "23.9%", or "-" when the whole is 0 (the summary of create,
// the ratio column of list).
std::string PercentText(uint64_t part, uint64_t whole);

class Progress {
  public:
    Progress(uint64_t total, bool quiet);
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    // The item being worked on, shown beside the bar.
    void SetLabel(const std::string& label);
    // Work done; may be called from another thread than the one that set the label.
    void Add(uint64_t amount);
    // Clears the line, so that messages that follow start on a clean one.
    void Clear();

  private:
    void Draw(bool force);

    const bool shown;
    const uint64_t total;
    std::atomic<uint64_t> done{0};
    std::mutex drawing;
    std::string label;
    std::chrono::steady_clock::time_point lastDraw{};
    bool lineDrawn = false;
};

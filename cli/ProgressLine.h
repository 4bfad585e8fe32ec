#pragma once

// A progress line on stderr, redrawn in place at most a few times a second, and only
// when stderr is a terminal.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace varnel::cli {

class ProgressLine {
public:
    ProgressLine(std::string what, std::size_t total, bool enabled);
    ~ProgressLine() { End(); }
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    // One more item done, of `bytes` bytes.
    void Advance(std::uint64_t bytes);
    // Clears the line, if one was drawn.
    void End();

private:
    using Clock = std::chrono::steady_clock;

    std::string what_;
    std::size_t total_;
    bool enabled_;
    std::size_t done_ = 0;
    std::uint64_t bytes_ = 0;
    Clock::time_point started_ = Clock::now();
    Clock::time_point lastDrawn_ = started_;
    bool drawn_ = false;
};

}  // namespace varnel::cli

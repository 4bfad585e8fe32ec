#pragma once

// A progress line on stderr ("3/10 inputs, 1.5 MiB, 12.0 MiB/s"), redrawn in place at
// most a few times a second, and only when stderr is a terminal. The join and the
// extraction both draw theirs with it.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace varnel::cli {

class ProgressLine {
public:
    // `what` names the items: "inputs", "entries".
    ProgressLine(std::string what, bool enabled);
    ~ProgressLine() { End(); }
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    // Begins again with `total` items to go, none done, and the clock from now.
    void Start(std::size_t total);
    // One more item done, of `bytes` bytes.
    void Advance(std::uint64_t bytes);
    // Draws the line, unless it was drawn a moment ago; the last item always shows.
    void Show();
    // Clears the line, if one was drawn.
    void End();

private:
    using Clock = std::chrono::steady_clock;

    std::string what_;
    bool enabled_;
    std::size_t total_ = 0;
    std::size_t done_ = 0;
    std::uint64_t bytes_ = 0;
    Clock::time_point started_ = Clock::now();
    Clock::time_point lastDrawn_ = started_;
    bool drawn_ = false;
};

}  // namespace varnel::cli

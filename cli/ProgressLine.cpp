#include "ProgressLine.h"

#include "Console.h"

#include <cstdio>

namespace varnel::cli {

namespace {

// Often enough to look alive, seldom enough that a run over many small files is not
// slowed down by its own progress line.
constexpr auto kRedrawInterval = std::chrono::milliseconds(200);

constexpr double kMiB = 1024.0 * 1024.0;

}  // namespace

ProgressLine::ProgressLine(std::string what, bool enabled) : what_(std::move(what)), enabled_(enabled) {}

void ProgressLine::Start(std::size_t total)
{
    total_ = total;
    done_ = 0;
    bytes_ = 0;
    started_ = Clock::now();
    lastDrawn_ = started_;
}

void ProgressLine::Advance(std::uint64_t bytes)
{
    ++done_;
    bytes_ += bytes;
}

void ProgressLine::Show()
{
    if (!enabled_)
        return;
    const auto now = Clock::now();
    if (now - lastDrawn_ < kRedrawInterval && done_ != total_)
        return;
    lastDrawn_ = now;
    const double seconds = std::chrono::duration<double>(now - started_).count();
    const double mib = static_cast<double>(bytes_) / kMiB;
    char line[160];
    std::snprintf(line, sizeof line, "\r\033[Kvarnel-cli: %zu/%zu %s, %.1f MiB, %.1f MiB/s", done_, total_,
                  what_.c_str(), mib, seconds > 0 ? mib / seconds : 0.0);
    WriteStderr(line);
    drawn_ = true;
}

void ProgressLine::End()
{
    if (drawn_) {
        WriteStderr("\r\033[K");
        drawn_ = false;
    }
}

}  // namespace varnel::cli

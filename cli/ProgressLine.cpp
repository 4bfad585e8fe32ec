#include "ProgressLine.h"

#include <cstdio>

namespace varnel::cli {

namespace {

constexpr auto kRedrawInterval = std::chrono::milliseconds(200);
constexpr double kMiB = 1024.0 * 1024.0;

}  // namespace

ProgressLine::ProgressLine(std::string what, std::size_t total, bool enabled)
    : what_(std::move(what)), total_(total), enabled_(enabled)
{
}

void ProgressLine::Advance(std::uint64_t bytes)
{
    ++done_;
    bytes_ += bytes;
    if (!enabled_)
        return;
    const auto now = Clock::now();
    if (now - lastDrawn_ < kRedrawInterval && done_ != total_)
        return;
    lastDrawn_ = now;
    const double seconds = std::chrono::duration<double>(now - started_).count();
    const double mib = static_cast<double>(bytes_) / kMiB;
    std::fprintf(stderr, "\r\033[Kvarnel-cli: %zu/%zu %s, %.1f MiB, %.1f MiB/s", done_, total_, what_.c_str(), mib,
                 seconds > 0 ? mib / seconds : 0.0);
    std::fflush(stderr);
    drawn_ = true;
}

void ProgressLine::End()
{
    if (drawn_) {
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
        drawn_ = false;
    }
}

}  // namespace varnel::cli

#include "CliHost.h"

#include "Console.h"

#include <cstdio>

namespace varnel::cli {

namespace {

// Often enough to look alive, seldom enough that a run over many small files is not
// slowed down by its own progress line.
constexpr auto kRedrawInterval = std::chrono::milliseconds(200);

constexpr double kMiB = 1024.0 * 1024.0;

}  // namespace

CliHost::CliHost(const std::vector<std::string>& inputs, const PathList& listed, std::string output, Layout layout,
                 bool showProgress)
    : inputs_(inputs), listed_(listed), sizes_(inputs.size() + listed.size(), 0), output_(std::move(output)), layout_(layout),
      showProgress_(showProgress)
{
}

int CliHost::LayoutChoice() const
{
    return layout_ == Layout::Snd ? kSndChoice : 0;
}

void CliHost::SetProgressMaximum(std::size_t maximum)
{
    maximum_ = maximum;
    position_ = 0;
    bytesDone_ = 0;
    started_ = Clock::now();
    lastDrawn_ = started_;
}

void CliHost::SetProgressPosition(std::size_t position)
{
    if (position == 0) {
        position_ = 0;
        bytesDone_ = 0;
        return;
    }
    while (position_ < position && position_ < sizes_.size())
        bytesDone_ += sizes_[position_++];
}

void CliHost::Repaint()
{
    if (!showProgress_)
        return;
    const auto now = Clock::now();
    if (now - lastDrawn_ < kRedrawInterval && position_ != maximum_)
        return;
    lastDrawn_ = now;
    DrawProgress();
}

void CliHost::DrawProgress()
{
    const double seconds = std::chrono::duration<double>(Clock::now() - started_).count();
    const double mib = static_cast<double>(bytesDone_) / kMiB;
    const double rate = seconds > 0 ? mib / seconds : 0.0;
    char line[128];
    std::snprintf(line, sizeof line, "\r\033[Kvarnel-cli: %zu/%zu inputs, %.1f MiB, %.1f MiB/s", position_, maximum_,
                  mib, rate);
    WriteStderr(line);
    drawn_ = true;
}

void CliHost::EndProgress()
{
    if (drawn_) {
        WriteStderr("\r\033[K");
        drawn_ = false;
    }
}

}  // namespace varnel::cli

#include "CliHost.h"

namespace varnel::cli {

CliHost::CliHost(std::size_t inputCount, bool showProgress) : progress_("inputs", showProgress)
{
    // The sizes serve the progress line alone: without one, a million inputs need not
    // be counted twice.
    if (showProgress)
        sizes_.assign(inputCount, 0);
}

void CliHost::SetProgressMaximum(std::size_t maximum)
{
    position_ = 0;
    progress_.Start(maximum);
}

void CliHost::SetProgressPosition(std::size_t position)
{
    if (position == 0) {
        position_ = 0;
        progress_.Rewind();
        return;
    }
    // The run moves one input at a time; the bytes are the sizes the scan recorded.
    while (position_ < position && position_ < sizes_.size())
        progress_.Advance(sizes_[position_++]);
}

}  // namespace varnel::cli

#include "CliHost.h"

namespace varnel::cli {

CliHost::CliHost(std::size_t inputCount, bool showProgress) : sizes_(inputCount, 0), progress_("inputs", showProgress)
{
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

#include "CliHost.h"

namespace varnel::cli {

CliHost::CliHost(const std::vector<std::string>& inputs, const PathList& listed, std::string output, Layout layout,
                 bool showProgress)
    : inputs_(inputs), listed_(listed), sizes_(inputs.size() + listed.size(), 0), output_(std::move(output)),
      layout_(layout), progress_("inputs", showProgress)
{
}

int CliHost::LayoutChoice() const
{
    return layout_ == Layout::Snd ? kSndChoice : 0;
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

#pragma once

// The command line's side of a join run: progress goes to a terminal on stderr, and
// "OK" needs no showing.

#include "JoinRun.h"
#include "ProgressLine.h"

#include <cstdint>
#include <string>
#include <vector>

namespace varnel::cli {

class CliHost final : public JoinObserver {
public:
    CliHost(std::size_t inputCount, bool showProgress);

    void SetEntrySize(std::size_t index, std::uint32_t size) override
    {
        if (index < sizes_.size())
            sizes_[index] = size;
    }
    void SetProgressMaximum(std::size_t maximum) override;
    void SetProgressPosition(std::size_t position) override;
    void Repaint() override { progress_.Show(); }
    void Message(const std::string&) override {}

    // Clears the progress line, if one was drawn.
    void EndProgress() { progress_.End(); }

private:
    // The bytes the progress line counts for each input: the sizes the scan recorded.
    std::vector<std::uint32_t> sizes_;
    ProgressLine progress_;
    // How many inputs the progress line has counted.
    std::size_t position_ = 0;
};

}  // namespace varnel::cli

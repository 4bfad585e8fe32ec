#pragma once

// The command line's side of a join run: the inputs come from the arguments, progress
// goes to a terminal on stderr, and "OK" needs no showing.

#include "JoinRun.h"
#include "PathList.h"
#include "ProgressLine.h"

#include <cstdint>
#include <string>
#include <vector>

namespace varnel::cli {

class CliHost final : public JoinHost {
public:
    // The inputs are `inputs`, then `listed`; both must outlive the host. They are read
    // in place, since a batch of a hundred thousand paths should not be held twice.
    CliHost(const std::vector<std::string>& inputs, const PathList& listed, std::string output, Layout layout,
            bool showProgress);

    std::size_t EntryCount() const override { return inputs_.size() + listed_.size(); }
    std::string EntryPath(std::size_t index) const override
    {
        return index < inputs_.size() ? inputs_[index] : listed_[index - inputs_.size()];
    }
    std::uint32_t EntrySize(std::size_t index) const override { return sizes_[index]; }
    void SetEntrySize(std::size_t index, std::uint32_t size) override { sizes_[index] = size; }
    int LayoutChoice() const override;
    std::string OutputPath() const override { return output_; }

    void SetProgressMaximum(std::size_t maximum) override;
    void SetProgressPosition(std::size_t position) override;
    void Repaint() override { progress_.Show(); }
    void Message(const std::string&) override {}

    // Clears the progress line, if one was drawn.
    void EndProgress() { progress_.End(); }

private:
    const std::vector<std::string>& inputs_;
    const PathList& listed_;
    std::vector<std::uint32_t> sizes_;
    std::string output_;
    Layout layout_;
    ProgressLine progress_;
    // How many inputs the progress line has counted.
    std::size_t position_ = 0;
};

}  // namespace varnel::cli

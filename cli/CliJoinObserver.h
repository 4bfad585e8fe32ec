#pragma once

// The command line's side of a join run: progress goes to a terminal on stderr, counted
// in inputs and in the bytes each one brought; the end needs no word of its own.

#include "varnel/JoinRun.h"
#include "ProgressLine.h"

#include <cstddef>
#include <cstdint>

namespace varnel::cli {

class CliJoinObserver final : public JoinObserver {
public:
    explicit CliJoinObserver(bool showProgress) : progress_("inputs", showProgress) {}

    void Started(std::size_t count, std::uint64_t) override { progress_.Start(count); }
    void Copied(std::size_t, std::uint32_t bytes) override
    {
        progress_.Advance(bytes);
        progress_.Show();
    }

    // Clears the progress line, if one was drawn.
    void EndProgress() { progress_.End(); }

private:
    ProgressLine progress_;
};

}  // namespace varnel::cli

#pragma once

// How a long operation of the document (open, save, extract, replace from a folder)
// tells how far it is and learns that the user wants it stopped. Every such operation
// is one synchronous call, so that a window runs it on a worker thread and answers
// these from there; the operation asks between blocks, also inside one large entry.

#include <cstdint>

namespace varnel::view {

class Progress {
public:
    virtual ~Progress() = default;
    // `done` of `total` units (bytes, or entries where no bytes move) are behind. Called
    // on the operation's thread, often: a window passes it on to its own thread.
    virtual void Advanced(std::uint64_t done, std::uint64_t total)
    {
        static_cast<void>(done);
        static_cast<void>(total);
    }
    // True once the user has asked to stop; the operation then ends within a block with
    // ErrorKind::Cancelled, leaving what a failure there leaves.
    virtual bool Cancelled() { return false; }
};

// A progress nobody watches, which is never cancelled.
Progress& NoProgress();

}  // namespace varnel::view

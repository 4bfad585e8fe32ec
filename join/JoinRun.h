#pragma once

// The join run: scans every input's size, writes the count and the directory, copies
// every input's bytes, and tells an observer how it goes. What to join comes as a value
// (the inputs, the output path, the layout); the window, the command line and the tests
// each fill one in and watch the run, and the run needs nothing else.

#include "CodePage.h"
#include "Error.h"
#include "FileSystem.h"
#include "JoinedFile.h"
#include "PathList.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace varnel {

// The copy moves every input through one buffer of this size.
inline constexpr std::size_t kCopyBufferSize = 65536;

// The copy inside the kernel goes in steps of at most this many bytes, with a
// heartbeat after each, as the copy through the buffer has one after each block.
inline constexpr std::uint64_t kKernelCopyStep = 16 * 1024 * 1024;

// Shown when a run has written its output.
inline constexpr const char* kDoneMessage = "OK";

// One join: the inputs in the order their bytes follow each other, the joined file to
// write, and the directory's layout.
struct JoinRequest {
    PathList inputs;
    std::string outputPath;
    Layout layout = Layout::Vid;
};

// What a run shows while it goes and at its end.
class JoinObserver {
public:
    virtual ~JoinObserver() = default;

    // The size the scan found for input `index`, as soon as it is known: the sizes
    // recorded stay recorded when the run fails later.
    virtual void SetEntrySize(std::size_t index, std::uint32_t size) = 0;
    virtual void SetProgressMaximum(std::size_t maximum) = 0;
    virtual void SetProgressPosition(std::size_t position) = 0;
    virtual void Repaint() = 0;
    // Called between the blocks of the copy and after each input the scan has looked
    // at, many times a second while the disk keeps up: a window looks at its messages
    // here, so that it is not taken for hung during a long run. Nothing by default.
    virtual void Heartbeat() {}
    // Shows a text and returns once the user has dismissed it.
    virtual void Message(const std::string& text) = 0;
};

// The whole run on the platform's file system. An empty list does nothing. On failure
// the file at the output path is as it was.
Status JoinFiles(const JoinRequest& request, const NameCodec& codec, JoinObserver& observer);

// The same on `fileSystem`.
Status JoinFiles(const JoinRequest& request, FileSystem& fileSystem, const NameCodec& codec, JoinObserver& observer);

}  // namespace varnel

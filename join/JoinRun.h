#pragma once

// The join run: scans every input's size, writes the count and the directory, copies
// every input's bytes, and reports progress and the end through its host. The window,
// the command line and the tests each provide a host; the run needs nothing else.

#include "CodePage.h"
#include "Error.h"
#include "FileSystem.h"
#include "JoinedFile.h"

#include <cstddef>
#include <cstdint>
#include <memory>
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

class JoinHost {
public:
    virtual ~JoinHost() = default;

    virtual std::size_t EntryCount() const = 0;
    virtual std::string EntryPath(std::size_t index) const = 0;
    virtual std::uint32_t EntrySize(std::size_t index) const = 0;
    virtual void SetEntrySize(std::size_t index, std::uint32_t size) = 0;
    virtual int LayoutChoice() const = 0;
    virtual std::string OutputPath() const = 0;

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

class JoinRun {
public:
    JoinRun(JoinHost& host, FileSystem& fileSystem, const NameCodec& codec);

    // The whole run. An empty list does nothing. On failure the file at the output path
    // is as it was, and the sizes recorded so far stay recorded.
    Status JoinFiles();

    Status WriteDirectory(OutputFile& output);
    // Appends one input to the output that JoinFiles has open; only valid within it.
    Status CopyFileData(std::size_t index);

    static constexpr std::size_t kBufferAlignment = 4096;
    // The batch of small inputs read at once.
    static constexpr std::size_t kBatchBufferSize = std::size_t{1} << 20;

private:
    struct AlignedDelete {
        void operator()(std::byte* p) const;
    };

    // Appends the small inputs from `index` on that the file system reads in one batch,
    // moving `index` and the progress past each one written.
    Status CopyBatch(std::size_t& index);
    Status ScanSizes(Layout layout);
    // Everything from the directory to the commit; the caller discards on failure.
    Status WriteOutput(OutputFile& output);

    JoinHost& host_;
    FileSystem& fileSystem_;
    const NameCodec& codec_;
    OutputFile* output_ = nullptr;
    // Which file each entry's path named during the scan: the copy reads that one or none.
    std::vector<FileId> scannedIds_;
    // Files the scan left open for the copy: those of the first entries, by index.
    std::vector<std::unique_ptr<InputFile>> kept_;
    std::unique_ptr<std::byte[], AlignedDelete> batchBuffer_;
    std::vector<InputRead> batchReads_;
};

// Runs a join on the platform's file system.
Status JoinFiles(JoinHost& host, const NameCodec& codec);

}  // namespace varnel

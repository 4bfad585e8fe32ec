#pragma once

// Writes to a POSIX descriptor in whole blocks, for the files and the streams the
// output side writes.

#include "varnel/Error.h"

#include <cstddef>
#include <span>
#include <string>
#include <vector>

namespace varnel::posix {

// What the kernel's answer to a write of a file's bytes means, for every way of writing
// them: `result` is the count it took or minus an errno. The rest of a short write is
// written next; an interrupted one took nothing and is made again (0); one that took
// nothing of what it was given means a full disk.
ErrorOr<std::size_t> BytesWritten(long result, const std::string& path);

// Hands the bytes to the kernel in whole blocks that start at block-aligned offsets.
// Small pieces are gathered, so many of them cost a few calls rather than one each; and
// since a joined file's data begins just behind the directory, at an offset that is no
// multiple of a page, large writes are shifted back into step with the pages, which
// otherwise makes every write straddle one page more and costs half again the time.
class BlockWriter {
public:
    static constexpr std::size_t kBlock = 64 * 1024;

    // Writes to whatever `fd` holds at each write; `path` names its file in errors.
    // Both must outlive the writer.
    BlockWriter(const int& fd, const std::string& path) : fd_(fd), path_(path) {}

    Status Write(std::span<const std::byte> data);
    // Bytes gathered and not yet handed over.
    std::size_t Pending() const { return pending_.size(); }
    Status Flush();
    // Whether any byte has reached the descriptor.
    bool HandedOver() const { return handedOver_; }

private:
    Status WriteTwo(std::span<const std::byte> first, std::span<const std::byte> second);

    const int& fd_;
    const std::string& path_;
    std::vector<std::byte> pending_;
    bool handedOver_ = false;
};

}  // namespace varnel::posix

#include "posix/BlockWriter.h"

#include "Errno.h"
#include "varnel/Try.h"

#include <algorithm>
#include <cerrno>
#include <sys/uio.h>
#include <utility>

namespace varnel::posix {

ErrorOr<std::size_t> BytesWritten(long result, const std::string& path)
{
    if (result == -EINTR)
        return std::size_t{0};
    if (result < 0)
        return ErrorFor(static_cast<int>(-result), path);
    if (result == 0)
        return ErrorFor(ENOSPC, path);
    return static_cast<std::size_t>(result);
}

Status BlockWriter::Write(std::span<const std::byte> data)
{
    const std::size_t total = pending_.size() + data.size();
    if (total < kBlock) {
        // Room for a whole block once pieces are being gathered; a file of one small
        // piece costs no more than its size.
        if (!pending_.empty() && pending_.capacity() < kBlock)
            pending_.reserve(kBlock);
        pending_.insert(pending_.end(), data.begin(), data.end());
        return {};
    }
    // Everything up to the last block boundary goes out in one call; the rest, less than
    // a block, waits for the next write.
    const std::size_t now = total - total % kBlock;
    const std::size_t fromData = now - pending_.size();
    TRY(WriteTwo(pending_, data.first(fromData)));
    pending_.assign(data.begin() + static_cast<std::ptrdiff_t>(fromData), data.end());
    return {};
}

Status BlockWriter::Flush()
{
    const Status written = WriteTwo(pending_, {});
    pending_.clear();
    return written;
}

Status BlockWriter::WriteTwo(std::span<const std::byte> first, std::span<const std::byte> second)
{
    iovec parts[2] = {{const_cast<std::byte*>(first.data()), first.size()},
                      {const_cast<std::byte*>(second.data()), second.size()}};
    iovec* part = parts;
    int count = 2;
    while (count > 0) {
        if (part->iov_len == 0) {
            ++part;
            --count;
            continue;
        }
        const ssize_t n = ::writev(fd_, part, count);
        // A short write: step past what went out.
        std::size_t left = TRY(BytesWritten(n < 0 ? -errno : n, path_));
        handedOver_ = handedOver_ || left > 0;
        while (left > 0) {
            const std::size_t step = std::min(left, part->iov_len);
            part->iov_base = static_cast<char*>(part->iov_base) + step;
            part->iov_len -= step;
            left -= step;
            if (part->iov_len == 0 && left > 0) {
                ++part;
                --count;
            }
        }
    }
    return {};
}

}  // namespace varnel::posix

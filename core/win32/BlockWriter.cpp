/*
 * Gathers small writes in pending_ and hands them to WriteFile together, stopping at the first
 * error. Whatever is pending goes out before newer data, so the bytes keep their order.
 */
#include "win32/BlockWriter.h"

#include "Errors.h"

#include <algorithm>

namespace varnel::win32 {

Status BlockWriter::Write(std::span<const std::byte> data)
{
    if (pending_.size() + data.size() < kBlock) {
        pending_.insert(pending_.end(), data.begin(), data.end());
        return {};
    }
    // With 60 KiB pending, 10 KiB more flushes the 60 and keeps the 10; 70 KiB would follow them
    // directly, without being gathered.
    if (auto flushed = Flush(); !flushed.ok())
        return flushed;
    if (data.size() < kBlock) {
        pending_.assign(data.begin(), data.end());
        return {};
    }
    return WriteAll(data);
}

Status BlockWriter::Flush()
{
    const Status written = WriteAll(pending_);
    // Cleared even on failure, so a later Flush cannot repeat bytes already written.
    pending_.clear();
    return written;
}

Status BlockWriter::Close()
{
    if (auto flushed = Flush(); !flushed.ok())
        return flushed;
    if (!handle_.Close())
        return LastError(path_);
    return {};
}

void BlockWriter::Drop()
{
    pending_.clear();
    handle_.Close();
}

Status BlockWriter::WriteAll(std::span<const std::byte> data)
{
    while (!data.empty()) {
        // WriteFile takes a 32-bit count, hence at most 1 GiB a call.
        const auto wanted = static_cast<DWORD>(std::min<std::size_t>(data.size(), std::size_t{1} << 30));
        DWORD written = 0;
        if (!::WriteFile(handle_.get(), data.data(), wanted, &written, nullptr))
            return LastError(path_);
        // A device that takes nothing and reports no error is as good as full.
        if (written == 0)
            return ErrorFor(ERROR_DISK_FULL, path_);
        wroteSome_ = true;
        data = data.subspan(written);
    }
    return {};
}

}  // namespace varnel::win32

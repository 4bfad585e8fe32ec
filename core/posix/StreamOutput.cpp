/*
 * Writes an output straight to a descriptor it owns, with the bytes passing through a BlockWriter.
 * Commit flushes and closes, while Discard, which the destructor also runs, closes without
 * flushing.
 */
#include "posix/StreamOutput.h"

#include "posix/BlockWriter.h"
#include "Errno.h"
#include "SystemCalls.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace varnel::posix {

namespace {

class StreamOutput final : public OutputFile {
public:
    StreamOutput(int fd, std::string userPath) : fd_(fd), userPath_(std::move(userPath)), writer_(fd_, userPath_)
    {
        // A failed fstat leaves target_ empty and is not reported.
        if (struct stat st {}; ::fstat(fd_, &st) == 0)
            target_ = IdOf(st);
    }
    ~StreamOutput() override { Discard(); }
    StreamOutput(const StreamOutput&) = delete;
    StreamOutput& operator=(const StreamOutput&) = delete;

    // The bytes are counted as they go, so none is copied inside the kernel.
    Status Write(std::span<const std::byte> data) override { return writer_.Write(data); }

    Status Commit() override
    {
        Status done = writer_.Flush();
        // fd_ is cleared before the close, so the destructor's Discard cannot close a number that
        // another file may have by then.
        const int fd = fd_;
        fd_ = -1;
        // The close runs even after a failed flush, whose error is the one returned.
        if (const int error = CloseDescriptor(fd); error != 0 && done.ok())
            done = ErrorFor(error, userPath_);
        return done;
    }

    void Discard() override
    {
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }

    bool WroteInPlace() const override { return writer_.HandedOver(); }
    std::optional<FileId> Target() const override { return target_; }

private:
    int fd_;
    std::string userPath_;
    BlockWriter writer_;
    std::optional<FileId> target_;
};

}  // namespace

std::unique_ptr<OutputFile> MakeStreamOutput(int fd, std::string userPath)
{
    return std::make_unique<StreamOutput>(fd, std::move(userPath));
}

}  // namespace varnel::posix

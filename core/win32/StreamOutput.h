#pragma once

// An output that is a stream (standard output, a console, a pipe, a device such as
// NUL): it cannot be written aside, so it is written in place, at its current
// position, and never replaced.

#include "win32/BlockWriter.h"
#include "varnel/FileSystem.h"

#include <optional>
#include <string>

namespace varnel::win32 {

class StreamOutput final : public OutputFile {
public:
    // `target` is the file on a disk the stream writes into (standard output redirected
    // to a file), so that it can still be checked against the inputs.
    StreamOutput(Handle handle, std::string path, std::optional<FileId> target)
        : writer_(std::move(handle), std::move(path)), target_(target)
    {
    }
    ~StreamOutput() override { Discard(); }
    StreamOutput(const StreamOutput&) = delete;
    StreamOutput& operator=(const StreamOutput&) = delete;

    Status Write(std::span<const std::byte> data) override { return writer_.Write(data); }
    Status Commit() override
    {
        Status closed = writer_.Close();
        if (!closed.ok())
            Discard();
        return closed;
    }
    void Discard() override { writer_.Drop(); }
    bool WroteInPlace() const override { return writer_.WroteSome(); }
    std::optional<FileId> Target() const override { return target_; }

private:
    BlockWriter writer_;
    std::optional<FileId> target_;
};

}  // namespace varnel::win32

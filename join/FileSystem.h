#pragma once

// All file access of the join goes through this small interface: one implementation
// per platform, chosen by the build, and in-memory fakes in the tests.

#include "Error.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace varnel {

// Names a file independently of the path that reached it (device and inode on POSIX).
struct FileId {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    friend bool operator==(const FileId&, const FileId&) = default;
};

class InputFile {
public:
    virtual ~InputFile() = default;
    virtual std::uint64_t Size() const = 0;
    virtual FileId Id() const = 0;
    // Reads until `buffer` is full or the file ends; returns the count read.
    virtual ErrorOr<std::size_t> Read(std::span<std::byte> buffer) = 0;
    virtual Status Close() = 0;
};

// The output is written aside and only takes the place of the file at its path when
// Commit succeeds; without a Commit (Discard, or destruction) nothing at the path changes.
class OutputFile {
public:
    virtual ~OutputFile() = default;
    virtual Status Write(std::span<const std::byte> data) = 0;
    virtual Status Commit() = 0;
    virtual void Discard() = 0;
};

class FileSystem {
public:
    virtual ~FileSystem() = default;
    // Opens an existing regular file to learn its size; other readers and writers may
    // keep it open. Never blocks on a FIFO or a device: those are refused.
    virtual ErrorOr<std::unique_ptr<InputFile>> OpenForScan(const std::string& path) = 0;
    // Opens an existing regular file to read its bytes.
    virtual ErrorOr<std::unique_ptr<InputFile>> OpenForCopy(const std::string& path) = 0;
    // The identity of whatever file the path names now, following links; nothing when
    // there is none.
    virtual std::optional<FileId> Identify(const std::string& path) = 0;
    virtual ErrorOr<std::unique_ptr<OutputFile>> CreateOutput(const std::string& path) = 0;
};

// The platform's file system.
FileSystem& DefaultFileSystem();

// Removes an output that is still being written. Safe to call from a signal handler,
// so an interrupted front end leaves no half-written file behind.
void RemovePendingOutput() noexcept;

}  // namespace varnel

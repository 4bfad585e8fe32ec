#pragma once

// A file on a disk opened for reading: the join's scan and copy read it from where its
// reading stands, and a joined file read back is read at offsets, through one class.

#include "varnel/FileSystem.h"
#include "Handle.h"

#include <memory>
#include <optional>
#include <span>
#include <string>

namespace varnel::win32 {

class DiskInput final : public InputFile, public ReadableFile {
public:
    enum class Use {
        // Learns the size: other programs may go on reading and writing the file.
        Scan,
        // Takes the bytes: nobody else may hold the file, so that a file another
        // program is writing fails the run (error 32) rather than be read half-written.
        Copy,
        // A joined file read back at any offset, shared like the scan's; a file that
        // shrinks meanwhile shows as missing bytes.
        ReadBack,
    };

    // Opens an existing file. A console, a pipe or another device could keep the reader
    // waiting forever, and a folder holds no bytes: only a file on a disk opens.
    static ErrorOr<std::unique_ptr<DiskInput>> Open(const std::string& path, Use use);

    DiskInput(Handle handle, std::string path, const BY_HANDLE_FILE_INFORMATION& info);

    std::uint64_t Size() const override { return size_; }
    FileId Id() const override { return id_; }
    FileTimes Times() const override;
    ErrorOr<std::size_t> Read(std::span<std::byte> buffer) override { return ReadFrom(std::nullopt, buffer); }
    ErrorOr<std::size_t> ReadAt(std::uint64_t offset, std::span<std::byte> buffer) override
    {
        return ReadFrom(offset, buffer);
    }
    Status Close() override;
    std::optional<std::string> ZoneMark() override;

private:
    // Reads until `buffer` is full or the file ends, at `offset` or else from where the
    // reading stands.
    ErrorOr<std::size_t> ReadFrom(std::optional<std::uint64_t> offset, std::span<std::byte> buffer);

    Handle handle_;
    std::string path_;
    std::uint64_t size_;
    FileId id_;
};

// Reads with ReadFile until `buffer` is full or the bytes end (the file's end, or a pipe
// closed by its writer), at `offset` or else from where the reading stands.
ErrorOr<std::size_t> ReadUntilFull(HANDLE handle, std::optional<std::uint64_t> offset, std::span<std::byte> buffer,
                                   const std::string& path);

}  // namespace varnel::win32

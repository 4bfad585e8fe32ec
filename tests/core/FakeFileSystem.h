#pragma once

// An in-memory file system that logs every operation the run asks for and fails on
// demand, so the run's exact reads and writes and its error paths can be checked.

#include "varnel/FileSystem.h"

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace varnel::test {

struct FakeFile {
    std::string bytes;
    // A size to report instead of bytes.size(), for inputs too large to hold.
    std::optional<std::uint64_t> claimedSize;
    std::uint64_t inode = 0;
    // Its change times, which a test moves to stand for another program's write.
    FileTimes times{};
};

class FakeFileSystem final : public FileSystem {
public:
    void Add(const std::string& path, std::string bytes);
    void AddSized(const std::string& path, std::uint64_t size);
    std::uint64_t NewInode() { return nextInode_++; }

    // One file after another, each scanned opened as "scan PATH" and kept open for the
    // copy while fewer than `keepForCopy` are.
    void ScanInputs(std::span<InputScan> scans) override;
    void ReadInputs(std::span<InputRead> reads) override;
    ErrorOr<std::unique_ptr<InputFile>> OpenForScan(const std::string& path);
    ErrorOr<std::unique_ptr<InputFile>> OpenForCopy(const std::string& path, FileId scannedId,
                                                    std::uint64_t scannedSize) override;
    std::optional<FileId> Identify(const std::string& path) override;
    ErrorOr<std::unique_ptr<OutputFile>> CreateOutput(const std::string& path) override;
    // Reads files[path]; a folder is any path prefix, and its files land in `files`.
    ErrorOr<std::unique_ptr<ReadableFile>> OpenReadable(const std::string& path) override;
    ErrorOr<std::unique_ptr<Folder>> OpenFolder(const std::string& path) override;

    std::map<std::string, FakeFile> files;
    // "scan a", "close a", "create out", "copy a", "read 65536", "write 44", "commit out", ...
    std::vector<std::string> log;

    std::map<std::string, int> failScanOpen;     // path -> code
    std::optional<int> failCreate;               // code
    std::optional<std::uint64_t> failWriteAfter; // total bytes accepted before "Disk full"
    std::function<void(const std::string&)> beforeCopyOpen;
    // Called before every read of an input, to slow the run or act in the middle of it.
    std::function<void()> onRead;
    // How many scanned files the run may keep open for the copy at once.
    std::size_t keepForCopy = 0;
    std::size_t keptOpen = 0;
    std::function<void(const std::string&)> beforeCreate;
    // Outputs that are streams: written straight into the file's bytes, never replaced.
    std::set<std::string> streams;
    // Folders take names that differ in case alone for one file, as FAT does.
    bool foldersIgnoreCase = false;

private:
    ErrorOr<std::unique_ptr<InputFile>> Open(const std::string& path, const char* verb);
    std::uint64_t nextInode_ = 1;
};

}  // namespace varnel::test

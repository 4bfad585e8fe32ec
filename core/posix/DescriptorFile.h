#pragma once

// A file read on POSIX through its descriptor: the join's scan and copy and the reading
// back of joined files share this one kind. Windows asks for access and sharing modes
// when a file is opened; here every reader opens read-only.

#include "varnel/FileSystem.h"
#include "KernelCopy.h"

#include <cstdint>
#include <span>
#include <string>
#include <sys/stat.h>

namespace varnel::posix {

class DescriptorFile final : public InputFile, public ReadableFile, public PosixDescriptor {
public:
    // The identity and size are those the caller learnt when opening. A file `budgeted`
    // holds a descriptor of the inputs' budget, which it gives back when closed.
    DescriptorFile(int fd, std::string path, FileId id, std::uint64_t size, bool budgeted = false);
    ~DescriptorFile() override;
    DescriptorFile(const DescriptorFile&) = delete;
    DescriptorFile& operator=(const DescriptorFile&) = delete;

    std::uint64_t Size() const override { return size_; }
    FileId Id() const override { return id_; }
    FileTimes Times() const override;
    int Descriptor() const override { return fd_; }
    const std::string& PathName() const override { return path_; }

    ErrorOr<std::size_t> Read(std::span<std::byte> buffer) override;
    // Fewer bytes than asked for within Size() mean the file shrank since it was opened.
    ErrorOr<std::size_t> ReadAt(std::uint64_t offset, std::span<std::byte> buffer) override;
    Status Close() override;

    // Hands the descriptor, and its share of the budget, over to a caller that reads
    // and closes it itself.
    int Release();
    // Takes a share of the inputs' budget of descriptors, so that the file may stay open
    // until its copy; false when none is left.
    bool KeepWithinBudget();
    bool Budgeted() const { return budgeted_; }

private:
    void Drop();

    int fd_;
    std::string path_;
    std::uint64_t size_;
    FileId id_;
    bool budgeted_;
};

}  // namespace varnel::posix

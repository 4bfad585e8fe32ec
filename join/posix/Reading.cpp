// Reading joined files back on POSIX: a file read at offsets, and a folder that
// extracted files are created in, relative to its own descriptor.

#include "Reading.h"

#include "Errno.h"
#include "FileNameRules.h"
#include "KernelCopy.h"
#include "TempFiles.h"

#include <cerrno>
#include <fcntl.h>
#include <random>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace varnel {

namespace {

std::string Join(const std::string& folder, const std::string& name)
{
    return folder.empty() || folder.ends_with('/') ? folder + name : folder + "/" + name;
}

class PosixReadableFile final : public ReadableFile, public PosixDescriptor {
public:
    PosixReadableFile(int fd, std::string path, std::uint64_t size) : fd_(fd), path_(std::move(path)), size_(size) {}
    ~PosixReadableFile() override { ::close(fd_); }
    PosixReadableFile(const PosixReadableFile&) = delete;
    PosixReadableFile& operator=(const PosixReadableFile&) = delete;

    std::uint64_t Size() const override { return size_; }
    int Descriptor() const override { return fd_; }
    const std::string& PathName() const override { return path_; }

    ErrorOr<std::size_t> ReadAt(std::uint64_t offset, std::span<std::byte> buffer) override
    {
        std::size_t done = 0;
        while (done < buffer.size()) {
            const ssize_t n = ::pread(fd_, buffer.data() + done, buffer.size() - done,
                                      static_cast<off_t>(offset + done));
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                return ErrorFor(errno, path_);
            }
            if (n == 0)
                break;
            done += static_cast<std::size_t>(n);
        }
        return done;
    }

private:
    int fd_;
    std::string path_;
    std::uint64_t size_;
};

// A file being extracted. Where the kernel can, it is created without a name
// (O_TMPFILE) and linked under its own name once complete: a failure, or an
// interruption at any moment, leaves nothing behind. Elsewhere it is written under a
// temporary name, readable by its owner only, and renamed once complete.
class PosixFolderFile final : public OutputFile {
public:
    PosixFolderFile(int folderFd, int fd, std::string tempName, std::string name, std::string shownPath,
                    bool replace, mode_t mode)
        : folderFd_(folderFd), fd_(fd), tempName_(std::move(tempName)), name_(std::move(name)),
          shownPath_(std::move(shownPath)), replace_(replace), mode_(mode)
    {
    }
    ~PosixFolderFile() override { Discard(); }
    PosixFolderFile(const PosixFolderFile&) = delete;
    PosixFolderFile& operator=(const PosixFolderFile&) = delete;

    Status Write(std::span<const std::byte> data) override
    {
        std::size_t done = 0;
        while (done < data.size()) {
            const ssize_t n = ::write(fd_, data.data() + done, data.size() - done);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                return ErrorFor(errno, shownPath_);
            }
            if (n == 0)
                return ErrorFor(ENOSPC, shownPath_);
            done += static_cast<std::size_t>(n);
        }
        return {};
    }

    ErrorOr<std::uint64_t> CopyFromAt(ReadableFile& source, std::uint64_t offset, std::uint64_t count) override
    {
        auto* from = dynamic_cast<PosixDescriptor*>(&source);
        if (from == nullptr)
            return std::uint64_t{0};
        // The file begins empty, so the kernel's writes start on a page boundary.
        auto at = static_cast<off_t>(offset);
        auto copied = CopyInKernel(from->Descriptor(), &at, fd_, count, from->PathName(), shownPath_);
        if (!copied.ok())
            return std::move(copied.error());
        return copied.value().count;
    }

    // Always written aside, and always a new file of its own.
    bool WroteInPlace() const override { return false; }
    std::optional<FileId> Target() const override { return std::nullopt; }

    Status Commit() override
    {
        Status done = tempName_.empty() ? LinkAnonymous() : RenameNamed();
        if (!done.ok())
            Discard();
        return done;
    }

    void Discard() override
    {
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
        if (!tempName_.empty()) {
            posix::RemoveHidden(folderFd_, tempName_);
            tempName_.clear();
        }
    }

private:
    Status LinkAnonymous()
    {
        // A link is exclusive: it never replaces what stands under the name.
        if (posix::LinkNameless(fd_, folderFd_, name_) != 0) {
            if (errno != EEXIST)
                return ErrorFor(errno, shownPath_);
            if (!replace_)
                return Taken();
            // To replace, the file gets a name of its own first and is renamed over.
            if (Status named = LinkUnderTempName(); !named.ok())
                return named;
            if (Status renamed = Rename(); !renamed.ok())
                return renamed;
        }
        return CloseFile();
    }

    Status LinkUnderTempName()
    {
        if (posix::LinkHidden(fd_, folderFd_, tempName_) != 0)
            return ErrorFor(errno, shownPath_);
        return {};
    }

    Status RenameNamed()
    {
        if (posix::GiveFinalMode(fd_, mode_) != 0)
            return ErrorFor(errno, shownPath_);
        if (Status closed = CloseFile(); !closed.ok())
            return closed;
        if (!replace_)
            return PlaceWithoutReplacing();
        return Rename();
    }

    Status Rename()
    {
        const posix::SignalsHeld held;
        // rename() replaces a symbolic link itself; it never writes through one.
        if (::renameat(folderFd_, tempName_.c_str(), folderFd_, name_.c_str()) != 0)
            return ErrorFor(errno, shownPath_);
        return Placed();
    }

    // The file stands under its name; the hidden one is gone. Call with signals held.
    Status Placed()
    {
        posix::ClearPending();
        tempName_.clear();
        return {};
    }

    Status CloseFile()
    {
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0 && errno != EINTR)
            return ErrorFor(errno, shownPath_);
        return {};
    }

    Status PlaceWithoutReplacing()
    {
        const posix::SignalsHeld held;
        if (::renameat2(folderFd_, tempName_.c_str(), folderFd_, name_.c_str(), RENAME_NOREPLACE) == 0)
            return Placed();
        if (errno == EEXIST)
            return Taken();
        if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
            return ErrorFor(errno, shownPath_);
        // File systems without RENAME_NOREPLACE: a hard link is just as exclusive.
        if (::linkat(folderFd_, tempName_.c_str(), folderFd_, name_.c_str(), 0) == 0) {
            ::unlinkat(folderFd_, tempName_.c_str(), 0);
            return Placed();
        }
        if (errno == EEXIST)
            return Taken();
        if (errno != EPERM && errno != ENOSYS && errno != EOPNOTSUPP)
            return ErrorFor(errno, shownPath_);
        // Nor hard links (FAT and many FUSE file systems): the name is looked at just
        // before the rename. Only another program that takes it in between could lose
        // its file; nothing better is offered there.
        struct stat st {};
        if (::fstatat(folderFd_, name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
            return Taken();
        if (errno != ENOENT)
            return ErrorFor(errno, shownPath_);
        if (::renameat(folderFd_, tempName_.c_str(), folderFd_, name_.c_str()) != 0)
            return ErrorFor(errno, shownPath_);
        return Placed();
    }

    JoinError Taken() const { return JoinError{ErrorKind::TargetExists, shownPath_, 0, EEXIST}; }

    int folderFd_;
    int fd_;
    std::string tempName_;
    std::string name_;
    std::string shownPath_;
    bool replace_;
    mode_t mode_;
};

class PosixFolder final : public Folder {
public:
    PosixFolder(int fd, std::string path)
        : fd_(fd), path_(std::move(path)), fileMode_(0666 & ~posix::CurrentUmask())
    {
    }
    ~PosixFolder() override { ::close(fd_); }
    PosixFolder(const PosixFolder&) = delete;
    PosixFolder& operator=(const PosixFolder&) = delete;

    ErrorOr<bool> Contains(const std::string& name) override
    {
        struct stat st {};
        if (::fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
            return true;
        if (errno == ENOENT)
            return false;
        return ErrorFor(errno, Join(path_, name));
    }

    ErrorOr<bool> NamesIgnoreCase() override
    {
        // A hidden name in lower case, asked for in upper case.
        std::string name;
        const int fd = posix::CreateHidden(fd_, name);
        if (fd < 0)
            return ErrorFor(errno, path_);
        ::close(fd);
        struct stat st {};
        const bool found = ::fstatat(fd_, UpperCaseName(name).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
        const int error = errno;
        posix::RemoveHidden(fd_, name);
        if (!found && error != ENOENT)
            return ErrorFor(error, path_);
        return found;
    }

    ErrorOr<std::unique_ptr<OutputFile>> CreateFile(const std::string& name, Placing placing) override
    {
        const bool replace = placing != Placing::NeverReplace;
        const std::string shown = Join(path_, name);
        if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
            name.find('\0') != std::string::npos)
            return JoinError{ErrorKind::Io, shown, IoCode::InvalidFilename, EINVAL};
        if (anonymous_) {
            const int fd = posix::OpenNameless(fd_, fileMode_);
            if (fd >= 0)
                return std::unique_ptr<OutputFile>(
                    std::make_unique<PosixFolderFile>(fd_, fd, std::string(), name, shown, replace, fileMode_));
            // Not every file system knows O_TMPFILE; those get a hidden temporary file.
            if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
                return ErrorFor(errno, shown);
            anonymous_ = false;
        }
        std::string temp;
        const int fd = posix::CreateHidden(fd_, temp);
        if (fd < 0)
            return ErrorFor(errno, shown);
        return std::unique_ptr<OutputFile>(
            std::make_unique<PosixFolderFile>(fd_, fd, std::move(temp), name, shown, replace, fileMode_));
    }

private:
    int fd_;
    std::string path_;
    mode_t fileMode_;
    bool anonymous_ = true;
};

}  // namespace

ErrorOr<std::unique_ptr<ReadableFile>> OpenReadablePosix(const std::string& path)
{
    // O_NONBLOCK so that a FIFO cannot hang the open; it changes nothing for a file.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return ErrorFor(errno, path);
    struct stat st {};
    const int error = ::fstat(fd, &st) != 0 ? errno : S_ISREG(st.st_mode) ? 0 : EACCES;
    if (error != 0) {
        ::close(fd);
        return ErrorFor(error, path);
    }
    return std::unique_ptr<ReadableFile>(
        std::make_unique<PosixReadableFile>(fd, path, static_cast<std::uint64_t>(st.st_size)));
}

ErrorOr<std::unique_ptr<Folder>> OpenFolderPosix(const std::string& path)
{
    const int fd = ::open(path.empty() ? "." : path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return ErrorFor(errno, path);
    return std::unique_ptr<Folder>(std::make_unique<PosixFolder>(fd, path));
}

}  // namespace varnel

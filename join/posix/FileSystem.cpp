// The file system on POSIX. Windows asks for access and sharing modes when a file is
// opened; here the scan and the copy both open read-only. The output is in
// PosixOutput.cpp.

#include "FileSystem.h"

#include "Errno.h"
#include "KernelCopy.h"
#include "Output.h"
#include "Reading.h"

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace varnel {

namespace {

struct ErrnoCode {
    int error;
    int code;
};

constexpr std::array kErrnoCodes{
    ErrnoCode{ENOENT, IoCode::FileNotFound},  // or InvalidFilename, see IoCodeForErrno
    ErrnoCode{ENOTDIR, IoCode::InvalidFilename},
    ErrnoCode{ENAMETOOLONG, IoCode::InvalidFilename},
    ErrnoCode{ELOOP, IoCode::InvalidFilename},
    ErrnoCode{EMFILE, IoCode::TooManyOpenFiles},
    ErrnoCode{ENFILE, IoCode::TooManyOpenFiles},
    ErrnoCode{EACCES, IoCode::AccessDenied},
    ErrnoCode{EPERM, IoCode::AccessDenied},
    ErrnoCode{EROFS, IoCode::AccessDenied},
    ErrnoCode{EISDIR, IoCode::AccessDenied},
    ErrnoCode{ETXTBSY, IoCode::AccessDenied},
    ErrnoCode{ENOSPC, IoCode::DiskFull},
    ErrnoCode{EDQUOT, IoCode::DiskFull},
    ErrnoCode{EFBIG, IoCode::DiskFull},
};

bool IsDirectory(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

JoinError LastError(const std::string& path)
{
    return ErrorFor(errno, path);
}

FileId IdOf(const struct stat& st)
{
    return FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

class PosixInputFile final : public InputFile, public PosixDescriptor {
public:
    // The identity and size are those the caller learnt when opening.
    PosixInputFile(int fd, std::string path, FileId id, off_t size)
        : fd_(fd), path_(std::move(path)), size_(static_cast<std::uint64_t>(size)), id_(id)
    {
    }
    ~PosixInputFile() override
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    PosixInputFile(const PosixInputFile&) = delete;
    PosixInputFile& operator=(const PosixInputFile&) = delete;

    std::uint64_t Size() const override { return size_; }
    FileId Id() const override { return id_; }
    int Descriptor() const override { return fd_; }
    const std::string& PathName() const override { return path_; }

    ErrorOr<std::size_t> Read(std::span<std::byte> buffer) override
    {
        std::size_t done = 0;
        while (done < buffer.size()) {
            const ssize_t n = ::read(fd_, buffer.data() + done, buffer.size() - done);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                // EAGAIN: the path has become a FIFO or device with nothing to read.
                return LastError(path_);
            }
            if (n == 0)
                break;
            done += static_cast<std::size_t>(n);
        }
        return done;
    }

    Status Close() override
    {
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0 && errno != EINTR)
            return LastError(path_);
        return {};
    }

private:
    int fd_;
    std::string path_;
    std::uint64_t size_;
    FileId id_;
};

int OpenForReading(const std::string& path)
{
    // O_NONBLOCK so that a FIFO without a writer cannot hang the open; it changes
    // nothing for a regular file.
    return ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

// An input opened for reading, with what fstat says of it.
ErrorOr<std::pair<int, struct stat>> OpenWithStatus(const std::string& path)
{
    const int fd = OpenForReading(path);
    if (fd < 0)
        return LastError(path);
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int error = errno;
        ::close(fd);
        return ErrorFor(error, path);
    }
    return std::pair{fd, st};
}

class PosixFileSystem final : public FileSystem {
public:
    ErrorOr<std::unique_ptr<InputFile>> OpenForScan(const std::string& path) override
    {
        auto opened = OpenWithStatus(path);
        if (!opened.ok())
            return std::move(opened.error());
        auto& [fd, st] = opened.value();
        if (!S_ISREG(st.st_mode)) {
            ::close(fd);
            return ErrorFor(EACCES, path);
        }
        return std::unique_ptr<InputFile>(std::make_unique<PosixInputFile>(fd, path, IdOf(st), st.st_size));
    }

    ErrorOr<std::unique_ptr<InputFile>> OpenForCopy(const std::string& path, FileId scannedId,
                                                    std::uint64_t scannedSize) override
    {
        auto opened = OpenWithStatus(path);
        if (!opened.ok())
            return std::move(opened.error());
        auto& [fd, st] = opened.value();
        // Another file renamed or linked over the path since the scan (even a link to
        // /dev/zero) would fill the entry with bytes that are not the input's.
        if (!S_ISREG(st.st_mode) || IdOf(st) != scannedId || static_cast<std::uint64_t>(st.st_size) < scannedSize) {
            ::close(fd);
            return JoinError{ErrorKind::InputChanged, path, 0, 0};
        }
        return std::unique_ptr<InputFile>(std::make_unique<PosixInputFile>(fd, path, IdOf(st), st.st_size));
    }

    // Opening a small file costs as much as reading it, so the descriptors stay open
    // between the scan and the copy, up to a bound that leaves room for everything else
    // the process opens and keeps the kernel's share of a long list modest.
    std::size_t ScanFilesKeptForCopy() override
    {
        constexpr rlim_t kWanted = 131072;
        constexpr rlim_t kReserve = 256;
        struct rlimit limit {};
        if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
            return 0;
        if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < kWanted + kReserve) {
            const rlim_t raised =
                limit.rlim_max == RLIM_INFINITY ? kWanted + kReserve : std::min(limit.rlim_max, kWanted + kReserve);
            if (raised > limit.rlim_cur) {
                const struct rlimit wanted {raised, limit.rlim_max};
                if (::setrlimit(RLIMIT_NOFILE, &wanted) == 0)
                    limit.rlim_cur = raised;
            }
        }
        if (limit.rlim_cur == RLIM_INFINITY)
            return kWanted;
        return limit.rlim_cur <= kReserve ? 0 : static_cast<std::size_t>(std::min(limit.rlim_cur - kReserve, kWanted));
    }

    std::optional<FileId> Identify(const std::string& path) override
    {
        struct stat st {};
        if (path.empty() || ::stat(path.c_str(), &st) != 0)
            return std::nullopt;
        return IdOf(st);
    }

    ErrorOr<std::unique_ptr<OutputFile>> CreateOutput(const std::string& path) override
    {
        return posix::CreateOutput(path);
    }

    ErrorOr<std::unique_ptr<ReadableFile>> OpenReadable(const std::string& path) override
    {
        return OpenReadablePosix(path);
    }

    ErrorOr<std::unique_ptr<Folder>> OpenFolder(const std::string& path) override { return OpenFolderPosix(path); }
};

}  // namespace

std::string ParentOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

JoinError ErrorFor(int error, const std::string& path, const std::string& judgedPath)
{
    JoinError joinError{ErrorKind::Io, path, IoCodeForErrno(error, judgedPath), error};
    joinError.fileTooLarge = error == EFBIG;
    return joinError;
}

int IoCodeForErrno(int error, const std::string& path)
{
    if (path.empty())
        return IoCode::InvalidFilename;
    if (error == ENOENT)
        return IsDirectory(ParentOf(path)) ? IoCode::FileNotFound : IoCode::InvalidFilename;
    for (const auto& entry : kErrnoCodes) {
        if (entry.error == error)
            return entry.code;
    }
    return kUnlistedErrnoBase + error;
}

FileSystem& DefaultFileSystem()
{
    static PosixFileSystem fileSystem;
    return fileSystem;
}

std::string StandardOutputPath()
{
    return "/dev/stdout";
}

}  // namespace varnel

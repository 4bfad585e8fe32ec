// The file system on POSIX. Windows asks for access and sharing modes when a file is
// opened; here the scan and the copy both open read-only, and the output is written to
// a temporary file in the output's folder that is renamed over the output on success.

#include "FileSystem.h"

#include "ErrnoCodes.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>
#include <vector>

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

std::string ParentOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

bool IsDirectory(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

JoinError ErrorFor(int error, const std::string& path)
{
    return JoinError{ErrorKind::Io, path, IoCodeForErrno(error, path), error};
}

JoinError LastError(const std::string& path)
{
    return ErrorFor(errno, path);
}

FileId IdOf(const struct stat& st)
{
    return FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

// The temporary output that a signal handler may have to remove. A fixed buffer, since
// a handler may neither allocate nor take a lock.
std::array<char, PATH_MAX> gPendingPath{};
std::atomic<bool> gHasPending{false};

void SetPending(const std::string& path)
{
    if (path.size() >= gPendingPath.size())
        return;
    std::memcpy(gPendingPath.data(), path.c_str(), path.size() + 1);
    gHasPending.store(true);
}

void ClearPending()
{
    gHasPending.store(false);
}

class PosixInputFile final : public InputFile {
public:
    // The identity and size are those the caller learnt when opening (none for a copy).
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

// Hands the output to the kernel in whole blocks that start at block-aligned offsets.
// Small inputs are gathered, so many of them cost a few calls rather than one each;
// and since the data begins just behind the directory, at an offset that is no
// multiple of a page, large writes are shifted back into step with the pages, which
// otherwise makes every write straddle one page more and costs half again the time.
class BlockWriter {
public:
    static constexpr std::size_t kBlock = 64 * 1024;

    BlockWriter(int fd, const std::string& path) : fd_(fd), path_(path) { pending_.reserve(kBlock); }

    Status Write(std::span<const std::byte> data)
    {
        const std::size_t total = pending_.size() + data.size();
        if (total < kBlock) {
            pending_.insert(pending_.end(), data.begin(), data.end());
            return {};
        }
        // Everything up to the last block boundary goes out in one call; the rest,
        // less than a block, waits for the next write.
        const std::size_t now = total - total % kBlock;
        const std::size_t fromData = now - pending_.size();
        if (auto written = WriteTwo(pending_, data.first(fromData)); !written.ok())
            return written;
        pending_.assign(data.begin() + static_cast<std::ptrdiff_t>(fromData), data.end());
        return {};
    }

    Status Flush()
    {
        const Status written = WriteTwo(pending_, {});
        pending_.clear();
        return written;
    }

private:
    Status WriteTwo(std::span<const std::byte> first, std::span<const std::byte> second)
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
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                return LastError(path_);
            }
            if (n == 0)
                return ErrorFor(ENOSPC, path_);
            // A short write: step past what went out.
            auto left = static_cast<std::size_t>(n);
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

    int fd_;
    const std::string& path_;
    std::vector<std::byte> pending_;
};

// The output. A regular file is written to a temporary file beside its target and
// renamed over it on Commit. A device or FIFO named as the output (say /dev/null) holds
// no content to protect and cannot be replaced by renaming: it is written directly,
// and then there is no temporary path.
class PosixOutputFile final : public OutputFile {
public:
    PosixOutputFile(int fd, std::string userPath, std::string tempPath = {}, std::string targetPath = {})
        : fd_(fd), userPath_(std::move(userPath)), tempPath_(std::move(tempPath)),
          targetPath_(std::move(targetPath)), writer_(fd, userPath_)
    {
        if (!tempPath_.empty())
            SetPending(tempPath_);
    }
    ~PosixOutputFile() override { Discard(); }
    PosixOutputFile(const PosixOutputFile&) = delete;
    PosixOutputFile& operator=(const PosixOutputFile&) = delete;

    Status Write(std::span<const std::byte> data) override { return writer_.Write(data); }

    Status Commit() override
    {
        Status done = Finish();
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
        if (!tempPath_.empty()) {
            ::unlink(tempPath_.c_str());
            ClearPending();
            tempPath_.clear();
        }
    }

private:
    Status Finish()
    {
        if (auto flushed = writer_.Flush(); !flushed.ok())
            return flushed;
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0 && errno != EINTR)
            return LastError(userPath_);
        if (tempPath_.empty())
            return {};
        if (::rename(tempPath_.c_str(), targetPath_.c_str()) != 0)
            return LastError(userPath_);
        ClearPending();
        tempPath_.clear();
        return {};
    }

    int fd_;
    std::string userPath_;
    std::string tempPath_;
    std::string targetPath_;
    BlockWriter writer_;
};

std::string TempNameIn(const std::string& folder)
{
    static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    static std::mt19937_64 generator{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kAlphabet - 2);
    std::string name = ".varnel-";
    for (int i = 0; i < 10; ++i)
        name += kAlphabet[pick(generator)];
    name += ".tmp";
    return folder == "/" ? "/" + name : folder + "/" + name;
}

class PosixFileSystem final : public FileSystem {
public:
    ErrorOr<std::unique_ptr<InputFile>> OpenForScan(const std::string& path) override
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
        if (!S_ISREG(st.st_mode)) {
            ::close(fd);
            return ErrorFor(EACCES, path);
        }
        return std::unique_ptr<InputFile>(std::make_unique<PosixInputFile>(fd, path, IdOf(st), st.st_size));
    }

    ErrorOr<std::unique_ptr<InputFile>> OpenForCopy(const std::string& path) override
    {
        // No second look at the file's type: should the path have become a FIFO or a
        // device since the scan, the non-blocking read comes up short or fails, and
        // either ends the run. Sparing the call matters for many small inputs.
        const int fd = OpenForReading(path);
        if (fd < 0)
            return LastError(path);
        return std::unique_ptr<InputFile>(std::make_unique<PosixInputFile>(fd, path, FileId{}, 0));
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
        if (path.empty())
            return ErrorFor(ENOENT, path);

        // Through a link the linked file is replaced, as a write through the link would.
        std::string target = path;
        struct stat st {};
        const bool exists = ::stat(path.c_str(), &st) == 0;
        if (exists) {
            if (char* resolved = ::realpath(path.c_str(), nullptr)) {
                target = resolved;
                std::free(resolved);
            }
        } else if (errno != ENOENT) {
            return LastError(path);
        }

        if (exists && S_ISDIR(st.st_mode))
            return ErrorFor(EISDIR, path);
        if (exists && !S_ISREG(st.st_mode)) {
            const int fd = ::open(target.c_str(), O_WRONLY | O_TRUNC | O_NOCTTY | O_CLOEXEC);
            if (fd < 0)
                return LastError(path);
            return std::unique_ptr<OutputFile>(std::make_unique<PosixOutputFile>(fd, path));
        }
        // The file itself would have to be writable to be truncated in place.
        if (exists && ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0)
            return LastError(path);

        const std::string folder = ParentOf(target);
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::string temp = TempNameIn(folder);
            const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666);
            if (fd < 0) {
                if (errno == EEXIST)
                    continue;
                // Worded for the output's own path: the temporary name means nothing to the user.
                const int error = errno;
                return JoinError{ErrorKind::Io, path, IoCodeForErrno(error, target), error};
            }
            if (exists) {
                // The replacement keeps the old file's permissions, and its owner where we may.
                ::fchmod(fd, st.st_mode & 07777);
                if (::fchown(fd, st.st_uid, st.st_gid) != 0) {
                    // Not ours to give away; the file stays ours.
                }
            }
            return std::unique_ptr<OutputFile>(
                std::make_unique<PosixOutputFile>(fd, path, std::move(temp), std::move(target)));
        }
        return ErrorFor(EEXIST, path);
    }
};

}  // namespace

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

void RemovePendingOutput() noexcept
{
    if (gHasPending.load())
        ::unlink(gPendingPath.data());
}

}  // namespace varnel

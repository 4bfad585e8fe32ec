// The output on POSIX.
//
// A regular file (or the place where a new one goes) is written to a temporary file in
// its folder: an anonymous one (O_TMPFILE) where the file system offers it, so that
// not even SIGKILL or a power cut leaves a name behind, else a hidden name. It stays
// readable by its owner alone until it is complete, and only then gets its final mode
// and is renamed over the old file. The folder is opened once and every later step is
// taken relative to it, so a link swapped in for the output meanwhile is replaced as a
// link, never followed into another file.
//
// A stream (standard output, /dev/fd/N, a pipe, a device) holds no content that a
// rename could protect, and whoever opened it expects the bytes in it: it is written
// in place, at its current position.

#include "Output.h"

#include "Errno.h"
#include "KernelCopy.h"
#include "TempFiles.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <random>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>
#include <vector>

namespace varnel {

namespace {

// As many links as the kernel follows in one lookup.
constexpr int kMaxLinks = 40;

std::string NameOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool AllDigits(const std::string& text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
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

    std::size_t Pending() const { return pending_.size(); }

    Status Flush()
    {
        const Status written = WriteTwo(pending_, {});
        pending_.clear();
        return written;
    }

    bool HandedOver() const { return handedOver_; }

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
                return ErrorFor(errno, path_);
            }
            if (n == 0)
                return ErrorFor(ENOSPC, path_);
            handedOver_ = true;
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
    bool handedOver_ = false;
};

// Where the output's bytes go: a stream to write in place, or a file in a folder.
struct Destination {
    int streamFd = -1;
    std::string filePath;  // when no stream: the regular file, or the place for a new one
};

// An open descriptor named by a link in /proc/PID/fd or /proc/PID/task/TID/fd (where
// /dev/stdout and /dev/fd/N lead): such a link names an open file description, not a
// place in a folder, and replacing the file it reaches would pull the file from under
// whoever holds it. Returns the descriptor to write to, -1 when `path` is no such
// link, or an error.
ErrorOr<int> OpenDescriptorLink(const std::string& path, const std::string& userPath)
{
    const std::string name = NameOf(path);
    if (!AllDigits(name))
        return -1;
    char* folder = ::realpath(ParentOf(path).c_str(), nullptr);
    if (folder == nullptr)
        return -1;
    const std::string resolved = folder;
    std::free(folder);

    // "/proc/PID/fd" or "/proc/PID/task/TID/fd"
    std::vector<std::string> parts;
    for (std::size_t begin = 1; begin <= resolved.size();) {
        const std::size_t end = std::min(resolved.find('/', begin), resolved.size());
        parts.push_back(resolved.substr(begin, end - begin));
        begin = end + 1;
    }
    const bool processFds = parts.size() == 3 && parts[0] == "proc" && AllDigits(parts[1]) && parts[2] == "fd";
    const bool threadFds = parts.size() == 5 && parts[0] == "proc" && AllDigits(parts[1]) && parts[2] == "task" &&
                           AllDigits(parts[3]) && parts[4] == "fd";
    if (!processFds && !threadFds)
        return -1;

    if (std::stol(parts[1]) == static_cast<long>(::getpid())) {
        // Our own descriptor: a duplicate shares its position, so the bytes land where
        // the shell or the caller expects them, between what came before and after.
        const int own = std::stoi(name);
        const int flags = ::fcntl(own, F_GETFL);
        if (flags < 0)
            return ErrorFor(errno, userPath);
        if ((flags & O_ACCMODE) == O_RDONLY)
            return ErrorFor(EBADF, userPath);
        const int fd = ::fcntl(own, F_DUPFD_CLOEXEC, 0);
        if (fd < 0)
            return ErrorFor(errno, userPath);
        return fd;
    }
    // Another process's descriptor cannot be shared: append to what it reaches.
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return ErrorFor(errno, userPath, path);
    return fd;
}

// Follows the output path's links one by one, as `cat > PATH` would, to the stream or
// the file (existing or not) that the bytes are for. A dangling link leads to the
// place where its target is to be created; a link that cannot be followed is an error,
// never a reason to replace the link itself.
ErrorOr<Destination> Resolve(const std::string& path)
{
    if (path.empty())
        return ErrorFor(ENOENT, path);
    std::string current = path;
    for (int links = 0; links <= kMaxLinks; ++links) {
        auto descriptor = OpenDescriptorLink(current, path);
        if (!descriptor.ok())
            return std::move(descriptor.error());
        if (descriptor.value() >= 0)
            return Destination{descriptor.value(), {}};

        struct stat st {};
        if (::lstat(current.c_str(), &st) != 0) {
            if (errno == ENOENT)
                return Destination{-1, current};
            return ErrorFor(errno, path, current);
        }
        if (S_ISLNK(st.st_mode)) {
            std::string target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
            const ssize_t n = ::readlink(current.c_str(), target.data(), target.size());
            if (n < 0)
                return ErrorFor(errno, path, current);
            if (static_cast<std::size_t>(n) == target.size())
                return ErrorFor(ENAMETOOLONG, path, current);  // the link grew meanwhile
            target.resize(static_cast<std::size_t>(n));
            current = target.starts_with('/') ? target : ParentOf(current) + "/" + target;
            continue;
        }
        if (S_ISDIR(st.st_mode))
            return ErrorFor(EISDIR, path, current);
        if (S_ISREG(st.st_mode))
            return Destination{-1, current};
        // A FIFO, a device or a socket.
        const int fd = ::open(current.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (fd < 0)
            return ErrorFor(errno, path, current);
        return Destination{fd, {}};
    }
    return ErrorFor(ELOOP, path);
}

class PosixOutputFile final : public OutputFile {
public:
    // A stream, written in place.
    PosixOutputFile(int fd, std::string userPath)
        : fd_(fd), userPath_(std::move(userPath)), stream_(true), writer_(fd_, userPath_)
    {
    }

    // A file: `fd` is the temporary file in `folder`, with a hidden name when
    // `tempName` is not empty and anonymous otherwise; on Commit it gets `mode` and
    // takes the place of `name`. An old file there is flushed over only when its new
    // content is safe on disk (`replacing`).
    PosixOutputFile(int fd, std::string userPath, int folder, std::string name, std::string tempName, mode_t mode,
                    bool replacing)
        : fd_(fd), userPath_(std::move(userPath)), folder_(folder), name_(std::move(name)),
          tempName_(std::move(tempName)), mode_(mode), replacing_(replacing), writer_(fd_, userPath_)
    {
    }
    ~PosixOutputFile() override { Discard(); }
    PosixOutputFile(const PosixOutputFile&) = delete;
    PosixOutputFile& operator=(const PosixOutputFile&) = delete;

    Status Write(std::span<const std::byte> data) override { return writer_.Write(data); }

    // Large inputs are copied inside the kernel in whole blocks that start on a block
    // boundary of the output, as the writes would be: the bytes that fill up the block
    // begun by the directory and the inputs before are read and written as ever, and
    // so is the last partial block, which the caller copies.
    //
    // Chosen by measurement (bench/join-bench's A/B, a 512 MiB input 48 bytes into a new
    // output, in turns, 2-core VM under load): this copy took 1.10-1.15 times cat's time,
    // a reused page-aligned buffer of 1 MiB 3.2-5.0 times and of 2 MiB 3.8 times (dd
    // with bs=1M, aligned, 2.7 times; with bs=64k 1.4 times): a buffer larger than the
    // cache passes every byte through memory twice, which the kernel's copy never does.
    ErrorOr<std::uint64_t> CopyFrom(InputFile& input, std::uint64_t count) override
    {
        auto* from = dynamic_cast<PosixDescriptor*>(&input);
        // A stream is written in place, where the bytes must be counted as they go.
        if (from == nullptr || stream_ || count < 2 * BlockWriter::kBlock)
            return std::uint64_t{0};
        std::uint64_t done = 0;
        if (const std::size_t fill = (BlockWriter::kBlock - writer_.Pending()) % BlockWriter::kBlock; fill > 0) {
            std::vector<std::byte> head(fill);
            auto read = input.Read(head);
            if (!read.ok())
                return std::move(read.error());
            if (auto written = writer_.Write(std::span(head).first(read.value())); !written.ok())
                return written.error();
            if (read.value() < fill)
                return std::uint64_t{read.value()};  // the input ended: the caller says so
            done = fill;
        }
        const std::uint64_t blocks = (count - done) / BlockWriter::kBlock * BlockWriter::kBlock;
        auto copied = CopyInKernel(from->Descriptor(), nullptr, fd_, blocks, from->PathName(), userPath_);
        if (!copied.ok())
            return std::move(copied.error());
        return done + copied.value().count;
    }

    Status Commit() override
    {
        Status done = stream_ ? FinishStream() : FinishFile();
        if (!done.ok())
            Discard();
        return done;
    }

    void Discard() override
    {
        const posix::SignalsHeld held;
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
        if (!tempName_.empty()) {
            posix::RemoveHidden(folder_, tempName_);
            tempName_.clear();
        }
        if (folder_ >= 0) {
            ::close(folder_);
            folder_ = -1;
        }
    }

    bool WroteInPlace() const override { return stream_ && writer_.HandedOver(); }

    std::optional<FileId> Target() const override { return target_; }

    void SetMode(mode_t mode) { mode_ = mode; }
    void SetTarget(const struct stat& st)
    {
        target_ = FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    }

private:
    Status CloseFile()
    {
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0 && errno != EINTR)
            return ErrorFor(errno, userPath_);
        return {};
    }

    Status FinishStream()
    {
        if (auto flushed = writer_.Flush(); !flushed.ok())
            return flushed;
        return CloseFile();
    }

    Status FinishFile()
    {
        if (auto flushed = writer_.Flush(); !flushed.ok())
            return flushed;
        // Renamed over an old file before its data reached the disk, the new file can
        // be found empty after a crash, with the old one gone: file systems other than
        // ext4 do not guard against that by themselves. A new file loses nothing.
        if (replacing_ && ::fdatasync(fd_) != 0)
            return ErrorFor(errno, userPath_);
        // Widened only now that it is complete; a mode that cannot be given must not
        // pass for success.
        if (posix::GiveFinalMode(fd_, mode_) != 0)
            return ErrorFor(errno, userPath_);
        if (tempName_.empty()) {
            if (auto linked = LinkAnonymous(); !linked.ok())
                return linked;
        }
        if (auto closed = CloseFile(); !closed.ok())
            return closed;
        const posix::SignalsHeld held;
        if (::renameat(folder_, tempName_.c_str(), folder_, name_.c_str()) != 0)
            return ErrorFor(errno, userPath_);
        posix::ClearPending();
        tempName_.clear();
        ::close(folder_);
        folder_ = -1;
        return {};
    }

    // Gives the anonymous file a hidden name, to be renamed over the output: a link
    // cannot replace a file that exists.
    Status LinkAnonymous()
    {
        if (posix::LinkHidden(fd_, folder_, tempName_) != 0)
            return ErrorFor(errno, userPath_);
        return {};
    }

    int fd_;
    std::string userPath_;
    bool stream_ = false;
    int folder_ = -1;
    std::string name_;
    std::string tempName_;
    mode_t mode_ = 0;
    bool replacing_ = false;
    std::optional<FileId> target_;
    BlockWriter writer_;
};

// Gives the replacement the old file's owner and group as far as we may, and returns
// the mode it can safely take: a set-ID bit goes when its owner or group could not be
// kept, and a group that could not be kept gets no more than everybody else had.
ErrorOr<mode_t> KeepOwnership(int fd, const struct stat& old, const std::string& userPath)
{
    if (::fchown(fd, old.st_uid, old.st_gid) != 0 && ::fchown(fd, static_cast<uid_t>(-1), old.st_gid) != 0) {
        // Not a member of the old group: the file stays in ours.
    }
    struct stat now {};
    if (::fstat(fd, &now) != 0)
        return ErrorFor(errno, userPath);
    mode_t mode = old.st_mode & 07777;
    if (now.st_uid != old.st_uid)
        mode &= ~static_cast<mode_t>(S_ISUID);
    if (now.st_gid != old.st_gid) {
        mode &= ~static_cast<mode_t>(S_ISGID);
        mode = (mode & ~static_cast<mode_t>(S_IRWXG)) | (mode & S_IRWXG & ((mode & S_IRWXO) << 3));
    }
    return mode;
}

// A temporary file in `folder` that only its owner may open: anonymous where the file
// system can, else under a hidden name that is registered for removal before any signal
// can strike.
ErrorOr<int> CreateTemporary(int folder, std::string& tempName, const std::string& userPath,
                             const std::string& judgedPath)
{
    const int nameless = posix::OpenNameless(folder, 0600);
    if (nameless >= 0)
        return nameless;
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
        return ErrorFor(errno, userPath, judgedPath);
    const int fd = posix::CreateHidden(folder, tempName);
    if (fd < 0)
        return ErrorFor(errno, userPath, judgedPath);
    return fd;
}

ErrorOr<std::unique_ptr<OutputFile>> CreateFileOutput(const std::string& userPath, const std::string& filePath)
{
    const std::string name = NameOf(filePath);
    if (name.empty())
        return ErrorFor(EISDIR, userPath, filePath);
#ifdef O_PATH
    constexpr int kFolderAccess = O_PATH;
#else
    constexpr int kFolderAccess = O_RDONLY;
#endif
    const int folder = ::open(ParentOf(filePath).c_str(), kFolderAccess | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return ErrorFor(errno, userPath, filePath);
    auto fail = [&](JoinError error) {
        ::close(folder);
        return error;
    };

    // Looked at through the folder now held, as the rename will see it; a link that
    // has taken the file's place meanwhile is replaced as a link.
    struct stat old {};
    const bool replacing = ::fstatat(folder, name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(old.st_mode);
    // The file itself would have to be writable to be truncated in place.
    if (replacing && ::faccessat(folder, name.c_str(), W_OK, AT_EACCESS) != 0)
        return fail(ErrorFor(errno, userPath, filePath));

    std::string tempName;
    auto created = CreateTemporary(folder, tempName, userPath, filePath);
    if (!created.ok())
        return fail(std::move(created.error()));
    const int fd = created.value();
    // A new file gets what the umask allows, as from `cat > PATH`; one in a set-group-ID
    // folder has taken the folder's group at creation.
    auto output = std::make_unique<PosixOutputFile>(fd, userPath, folder, name, tempName,
                                                    0666 & ~posix::CurrentUmask(), replacing);
    if (replacing) {
        output->SetTarget(old);
        auto kept = KeepOwnership(fd, old, userPath);
        if (!kept.ok())
            return std::move(kept.error());  // the output's destructor removes the file
        output->SetMode(kept.value());
    }
    return std::unique_ptr<OutputFile>(std::move(output));
}

}  // namespace

namespace posix {

ErrorOr<std::unique_ptr<OutputFile>> CreateOutput(const std::string& path)
{
    auto destination = Resolve(path);
    if (!destination.ok())
        return std::move(destination.error());
    if (const int fd = destination.value().streamFd; fd >= 0) {
        auto stream = std::make_unique<PosixOutputFile>(fd, path);
        if (struct stat st {}; ::fstat(fd, &st) == 0)
            stream->SetTarget(st);
        return std::unique_ptr<OutputFile>(std::move(stream));
    }
    return CreateFileOutput(path, destination.value().filePath);
}

}  // namespace posix

}  // namespace varnel

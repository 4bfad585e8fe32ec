// Files read on POSIX. Windows asks for access and sharing modes when a file is
// opened; here every reader opens read-only, and the scan, the copy and the reading
// back of a joined file share one kind of file. Many small inputs go through the
// kernel's ring where it offers one.

#include "InputFile.h"

#include "Errno.h"
#include "KernelCopy.h"
#include "Ring.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace varnel::posix {

namespace {

FileId IdOf(const struct stat& st)
{
    return FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

// Read in order by the join, at offsets when read back; the output side copies from its
// descriptor inside the kernel.
class DescriptorFile final : public InputFile, public ReadableFile, public PosixDescriptor {
public:
    // The identity and size are those the caller learnt when opening.
    DescriptorFile(int fd, std::string path, FileId id, std::uint64_t size)
        : fd_(fd), path_(std::move(path)), size_(size), id_(id)
    {
    }
    DescriptorFile(int fd, std::string path, const struct stat& st)
        : DescriptorFile(fd, std::move(path), IdOf(st), static_cast<std::uint64_t>(st.st_size))
    {
    }
    ~DescriptorFile() override
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    DescriptorFile(const DescriptorFile&) = delete;
    DescriptorFile& operator=(const DescriptorFile&) = delete;

    std::uint64_t Size() const override { return size_; }
    FileId Id() const override { return id_; }
    int Descriptor() const override { return fd_; }
    const std::string& PathName() const override { return path_; }

    ErrorOr<std::size_t> Read(std::span<std::byte> buffer) override { return ReadFrom(buffer, nullptr); }

    // Fewer bytes than asked for within Size() mean the file shrank since it was opened.
    ErrorOr<std::size_t> ReadAt(std::uint64_t offset, std::span<std::byte> buffer) override
    {
        return ReadFrom(buffer, &offset);
    }

    Status Close() override
    {
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0 && errno != EINTR)
            return ErrorFor(errno, path_);
        return {};
    }

    // Hands the descriptor over to a caller that reads and closes it itself.
    int Release() { return std::exchange(fd_, -1); }

private:
    // From `*offset` when given, else from where reading stands.
    ErrorOr<std::size_t> ReadFrom(std::span<std::byte> buffer, const std::uint64_t* offset)
    {
        std::size_t done = 0;
        while (done < buffer.size()) {
            const ssize_t n =
                offset != nullptr
                    ? ::pread(fd_, buffer.data() + done, buffer.size() - done, static_cast<off_t>(*offset + done))
                    : ::read(fd_, buffer.data() + done, buffer.size() - done);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                // EAGAIN: the path has become a FIFO or device with nothing to read.
                return ErrorFor(errno, path_);
            }
            if (n == 0)
                break;
            done += static_cast<std::size_t>(n);
        }
        return done;
    }

    int fd_;
    std::string path_;
    std::uint64_t size_;
    FileId id_;
};

// A file opened for reading, with what fstat says of it. O_NONBLOCK so that a FIFO
// without a writer cannot hang the open; it changes nothing for a regular file.
ErrorOr<std::pair<int, struct stat>> OpenWithStatus(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return ErrorFor(errno, path);
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int error = errno;
        ::close(fd);
        return ErrorFor(error, path);
    }
    return std::pair{fd, st};
}

// A regular file; anything else is refused as access denied.
ErrorOr<std::unique_ptr<DescriptorFile>> OpenRegular(const std::string& path)
{
    auto opened = OpenWithStatus(path);
    if (!opened.ok())
        return std::move(opened.error());
    auto& [fd, st] = opened.value();
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return ErrorFor(EACCES, path);
    }
    return std::make_unique<DescriptorFile>(fd, path, st);
}

FileId IdOf(const struct statx& st)
{
    return FileId{static_cast<std::uint64_t>(makedev(st.stx_dev_major, st.stx_dev_minor)), st.stx_ino};
}

// Open flags of every input, in both ways of reading them.
constexpr int kInputFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

// Through the ring: the scan and the copy of small files take one system call per few
// hundred files instead of four per file, and answer exactly as the plain calls would.
// Each step waits for the one before (an open's descriptor is only known once it is
// done), so a batch costs two or three calls.
class RingFiles {
public:
    explicit RingFiles(posix::Ring& ring) : ring_(ring) {}

    void Scan(std::span<InputScan> scans)
    {
        // Per file at most two operations in one step.
        for (std::size_t first = 0; first < scans.size(); first += kChunk)
            ScanChunk(scans.subspan(first, std::min(kChunk, scans.size() - first)));
    }

    void Read(std::span<InputRead> reads)
    {
        for (std::size_t first = 0; first < reads.size(); first += kChunk)
            ReadChunk(reads.subspan(first, std::min(kChunk, reads.size() - first)));
    }

private:
    // Three operations per file fit the ring's 1,024 with room to spare.
    static constexpr std::size_t kChunk = 256;

    void ScanChunk(std::span<InputScan> scans)
    {
        stats_.resize(scans.size());
        fds_.assign(scans.size(), -1);
        errors_.assign(scans.size(), 0);
        // Kept files are opened and then measured through their descriptor, so what is
        // kept is what was measured; the others are measured by their path alone, and
        // their copy makes sure the path still names that file.
        for (std::size_t i = 0; i < scans.size(); ++i) {
            if (scans[i].keep)
                ring_.Open(scans[i].path.c_str(), kInputFlags, i);
            else
                ring_.Stat(-1, scans[i].path.c_str(), &stats_[i], i);
        }
        ring_.Complete([&](std::uint64_t i, int result) {
            if (result < 0)
                errors_[i] = -result;
            else if (scans[i].keep)
                fds_[i] = result;
        });
        StatOpened(scans.size());
        for (std::size_t i = 0; i < scans.size(); ++i) {
            InputScan& scan = scans[i];
            if (errors_[i] == 0 && !S_ISREG(stats_[i].stx_mode))
                errors_[i] = EACCES;
            if (errors_[i] != 0) {
                if (fds_[i] >= 0)
                    ::close(fds_[i]);
                scan.status = ErrorFor(errors_[i], scan.path);
                continue;
            }
            scan.size = stats_[i].stx_size;
            scan.id = IdOf(stats_[i]);
            if (scan.keep)
                scan.file = std::make_unique<DescriptorFile>(fds_[i], scan.path, scan.id, scan.size);
        }
    }

    void ReadChunk(std::span<InputRead> reads)
    {
        const std::size_t n = reads.size();
        stats_.resize(n);
        fds_.assign(n, -1);
        errors_.assign(n, 0);
        got_.assign(n, 0);
        reopened_.assign(n, false);
        bool opening = false;
        for (std::size_t i = 0; i < n; ++i) {
            if (auto* kept = dynamic_cast<DescriptorFile*>(reads[i].kept.get())) {
                fds_[i] = kept->Release();
                reads[i].kept.reset();
            } else {
                reads[i].kept.reset();
                reopened_[i] = true;
                ring_.Open(reads[i].path.c_str(), kInputFlags, i);
                opening = true;
            }
        }
        if (opening) {
            ring_.Complete([&](std::uint64_t i, int result) {
                if (result < 0)
                    errors_[i] = -result;
                else
                    fds_[i] = result;
            });
        }
        // A file opened anew is measured through its descriptor in the same step as it
        // is read; its bytes count only when it proves to be the file the scan saw.
        for (std::size_t i = 0; i < n; ++i) {
            if (fds_[i] < 0)
                continue;
            if (reopened_[i])
                ring_.Stat(fds_[i], "", &stats_[i], i * 2);
            if (!reads[i].into.empty())
                ring_.Read(fds_[i], reads[i].into.data(), static_cast<unsigned>(reads[i].into.size()), 0, i * 2 + 1);
        }
        ring_.Complete([&](std::uint64_t tag, int result) {
            const std::size_t i = tag / 2;
            if (tag % 2 == 0) {
                if (result < 0)
                    statErrors_.push_back({i, -result});
            } else if (result < 0) {
                readErrors_.push_back({i, -result});
            } else {
                got_[i] = static_cast<std::size_t>(result);
            }
        });
        for (std::size_t i = 0; i < n; ++i) {
            if (fds_[i] < 0)
                continue;
            ring_.Close(fds_[i], i);
        }
        // Which error a file answers with follows the plain calls' order: the open, its
        // measure, a file that is not the one scanned, the read, a short read, the close.
        for (const auto& [i, error] : statErrors_)
            errors_[i] = errors_[i] != 0 ? errors_[i] : error;
        for (std::size_t i = 0; i < n; ++i) {
            InputRead& read = reads[i];
            if (errors_[i] != 0) {
                read.status = ErrorFor(errors_[i], read.path);
                continue;
            }
            if (reopened_[i] && (!S_ISREG(stats_[i].stx_mode) || IdOf(stats_[i]) != read.scannedId ||
                                 stats_[i].stx_size < read.into.size())) {
                read.status = Error{ErrorKind::InputChanged, read.path, 0, 0};
                errors_[i] = -1;
            }
        }
        for (const auto& [i, error] : readErrors_) {
            if (errors_[i] == 0) {
                reads[i].status = ErrorFor(error, reads[i].path);
                errors_[i] = error;
            }
        }
        // The kernel may hand over less than asked even from a file that is not at its
        // end; the rest is read the plain way before a short file is told apart.
        for (std::size_t i = 0; i < n; ++i) {
            if (errors_[i] != 0 || got_[i] == reads[i].into.size())
                continue;
            while (got_[i] < reads[i].into.size()) {
                const std::span<std::byte> rest = reads[i].into.subspan(got_[i]);
                const ssize_t more = ::pread(fds_[i], rest.data(), rest.size(), static_cast<off_t>(got_[i]));
                if (more < 0 && errno == EINTR)
                    continue;
                if (more < 0) {
                    reads[i].status = ErrorFor(errno, reads[i].path);
                    errors_[i] = errno;
                    break;
                }
                if (more == 0) {
                    reads[i].status = Error{ErrorKind::InputChanged, reads[i].path, 0, 0};
                    errors_[i] = -1;
                    break;
                }
                got_[i] += static_cast<std::size_t>(more);
            }
        }
        ring_.Complete([&](std::uint64_t i, int result) {
            if (result < 0 && result != -EINTR && errors_[i] == 0) {
                reads[i].status = ErrorFor(-result, reads[i].path);
                errors_[i] = -result;
            }
        });
        statErrors_.clear();
        readErrors_.clear();
    }

    // Measures the files just opened for keeping, through their descriptors.
    void StatOpened(std::size_t n)
    {
        bool any = false;
        for (std::size_t i = 0; i < n; ++i) {
            if (fds_[i] >= 0) {
                ring_.Stat(fds_[i], "", &stats_[i], i);
                any = true;
            }
        }
        if (!any)
            return;
        ring_.Complete([&](std::uint64_t i, int result) {
            if (result < 0)
                errors_[i] = -result;
        });
    }

    posix::Ring& ring_;
    std::vector<struct statx> stats_;
    std::vector<int> fds_;
    std::vector<int> errors_;
    std::vector<std::size_t> got_;
    std::vector<bool> reopened_;
    std::vector<std::pair<std::size_t, int>> statErrors_;
    std::vector<std::pair<std::size_t, int>> readErrors_;
};

}  // namespace

namespace {

// Runs `step` on the files of the kernel's ring; false where it offers none.
template <typename Step>
bool WithRing(Step step)
{
    Ring* ring = Ring::Get();
    if (ring == nullptr)
        return false;
    RingFiles files(*ring);
    step(files);
    return true;
}

}  // namespace

bool ScanThroughRing(std::span<InputScan> scans)
{
    return WithRing([&](RingFiles& files) { files.Scan(scans); });
}

bool ReadThroughRing(std::span<InputRead> reads)
{
    return WithRing([&](RingFiles& files) { files.Read(reads); });
}

ErrorOr<std::unique_ptr<InputFile>> OpenForScan(const std::string& path)
{
    auto opened = OpenRegular(path);
    if (!opened.ok())
        return std::move(opened.error());
    return std::unique_ptr<InputFile>(std::move(opened.value()));
}

ErrorOr<std::unique_ptr<InputFile>> OpenForCopy(const std::string& path, FileId scannedId, std::uint64_t scannedSize)
{
    auto opened = OpenWithStatus(path);
    if (!opened.ok())
        return std::move(opened.error());
    auto& [fd, st] = opened.value();
    // Another file renamed or linked over the path since the scan (even a link to
    // /dev/zero) would fill the entry with bytes that are not the input's.
    if (!S_ISREG(st.st_mode) || IdOf(st) != scannedId || static_cast<std::uint64_t>(st.st_size) < scannedSize) {
        ::close(fd);
        return Error{ErrorKind::InputChanged, path, 0, 0};
    }
    return std::unique_ptr<InputFile>(std::make_unique<DescriptorFile>(fd, path, st));
}

ErrorOr<std::unique_ptr<ReadableFile>> OpenReadable(const std::string& path)
{
    auto opened = OpenRegular(path);
    if (!opened.ok())
        return std::move(opened.error());
    return std::unique_ptr<ReadableFile>(std::move(opened.value()));
}

ErrorOr<std::unique_ptr<InputFile>> OpenStream(const std::string& path)
{
    // A copy of standard input, so that closing the stream leaves the process's own.
    const int fd = path.empty() ? ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0)
                                : ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
    const std::string shown = path.empty() ? std::string("standard input") : path;
    if (fd < 0)
        return ErrorFor(errno, shown);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        const int error = S_ISDIR(st.st_mode) ? EISDIR : errno;
        ::close(fd);
        return ErrorFor(error, shown);
    }
    return std::unique_ptr<InputFile>(std::make_unique<DescriptorFile>(fd, shown, IdOf(st), 0));
}

}  // namespace varnel::posix

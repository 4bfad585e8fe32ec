/*
 * Opens inputs by path and wraps each descriptor in a DescriptorFile, which owns it until closed
 * or released. Scan, copy and readable opens go through OpenMeasured, which measures the open
 * descriptor rather than the path, so the checks judge the very file that will be read. Streams
 * skip those checks and refuse only folders. A scanned file may also hold a place in the shared
 * DescriptorBudget, and budgeted_ records that until Drop() gives it back.
 */
#include "posix/InputFile.h"

#include "DescriptorFile.h"
#include "Errno.h"
#include "InputRules.h"
#include "varnel/InputsOneByOne.h"
#include "SystemCalls.h"
#include "varnel/Try.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace varnel::posix {

DescriptorFile::DescriptorFile(int fd, std::string path, FileId id, std::uint64_t size, bool budgeted)
    : fd_(fd), path_(std::move(path)), size_(size), id_(id), budgeted_(budgeted)
{
}

DescriptorFile::~DescriptorFile()
{
    if (fd_ >= 0)
        ::close(fd_);
    Drop();
}

void DescriptorFile::Drop()
{
    // The flag keeps Close() followed by the destructor from giving back two places for one.
    if (budgeted_)
        DescriptorBudget::GiveBack();
    budgeted_ = false;
}

FileTimes DescriptorFile::Times() const
{
    struct stat st {};
    if (::fstat(fd_, &st) != 0)
        return {};
    const auto nanoseconds = [](const timespec& time) {
        // 2 s and 5 ns become 2000000005.
        return static_cast<std::int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
    };
    return FileTimes{nanoseconds(st.st_mtim), nanoseconds(st.st_ctim)};
}

ErrorOr<std::size_t> DescriptorFile::Read(std::span<std::byte> buffer)
{
    return ReadUntilFull(fd_, buffer, 0, nullptr, path_);
}

ErrorOr<std::size_t> DescriptorFile::ReadAt(std::uint64_t offset, std::span<std::byte> buffer)
{
    return ReadUntilFull(fd_, buffer, 0, &offset, path_);
}

Status DescriptorFile::Close()
{
    // The member becomes -1 before the close, so even when that fails the destructor does not
    // close a number that may by then belong to another file.
    const int fd = std::exchange(fd_, -1);
    Drop();
    if (const int error = CloseDescriptor(fd); error != 0)
        return ErrorFor(error, path_);
    return {};
}

bool DescriptorFile::KeepWithinBudget()
{
    // A file that already holds a place takes no second one, since Drop() returns just one.
    budgeted_ = budgeted_ || DescriptorBudget::TakeOne();
    return budgeted_;
}

int DescriptorFile::Release()
{
    // Cleared without GiveBack(), so the place stays counted in the budget after the descriptor
    // has left this object.
    budgeted_ = false;
    return std::exchange(fd_, -1);
}

namespace {

// A file opened for reading, with what fstat says of it.
ErrorOr<std::pair<int, Measure>> OpenMeasured(const std::string& path)
{
    const int fd = ::open(path.c_str(), kInputFlags);
    if (fd < 0)
        return ErrorFor(errno, path);
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        // Saved first, as close may overwrite errno.
        const int error = errno;
        ::close(fd);
        return ErrorFor(error, path);
    }
    return std::pair{fd, MeasureOf(st)};
}

ErrorOr<std::unique_ptr<DescriptorFile>> OpenRegular(const std::string& path)
{
    const auto [fd, measure] = TRY(OpenMeasured(path));
    if (auto checked = CheckScanned(measure, path); !checked.ok()) {
        ::close(fd);
        return std::move(checked.error());
    }
    return std::make_unique<DescriptorFile>(fd, path, measure.id, measure.size);
}

}  // namespace

ErrorOr<std::unique_ptr<InputFile>> OpenForScan(const std::string& path)
{
    return std::unique_ptr<InputFile>(TRY(OpenRegular(path)));
}

void ScanOneByOne(std::span<InputScan> scans)
{
    // The cast holds because OpenForScan yields nothing but DescriptorFile objects.
    varnel::ScanOneByOne(scans, OpenForScan,
                         [](InputFile& file) { return static_cast<DescriptorFile&>(file).KeepWithinBudget(); });
}

ErrorOr<std::unique_ptr<InputFile>> OpenForCopy(const std::string& path, FileId scannedId, std::uint64_t scannedSize)
{
    const auto [fd, measure] = TRY(OpenMeasured(path));
    if (auto checked = CheckStillScanned(measure, path, scannedId, scannedSize); !checked.ok()) {
        ::close(fd);
        return std::move(checked.error());
    }
    return std::unique_ptr<InputFile>(std::make_unique<DescriptorFile>(fd, path, measure.id, measure.size));
}

ErrorOr<std::unique_ptr<ReadableFile>> OpenReadable(const std::string& path)
{
    return std::unique_ptr<ReadableFile>(TRY(OpenRegular(path)));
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
        // For a folder fstat has succeeded and set no errno, so EISDIR is supplied here.
        const int error = S_ISDIR(st.st_mode) ? EISDIR : errno;
        ::close(fd);
        return ErrorFor(error, shown);
    }
    // The size is given as 0 whatever fstat said, so it does not tell how much there is to read.
    return std::unique_ptr<InputFile>(std::make_unique<DescriptorFile>(fd, shown, IdOf(st), 0));
}

}  // namespace varnel::posix

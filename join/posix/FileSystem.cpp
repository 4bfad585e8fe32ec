// The file system on POSIX: each kind of file has its own object (InputFile, Folder,
// StreamOutput, chosen for a join's output by OutputPath); this joins them up.

#include "FileSystem.h"

#include "Folder.h"
#include "InputFile.h"
#include "OutputPath.h"
#include "Ring.h"

#include <algorithm>
#include <sys/resource.h>
#include <sys/stat.h>

namespace varnel {

namespace {

class PosixFileSystem final : public FileSystem {
public:
    bool BatchesSmallFiles() override { return posix::Ring::Get() != nullptr; }

    void ScanInputs(std::span<InputScan> scans) override
    {
        if (!posix::ScanThroughRing(scans))
            FileSystem::ScanInputs(scans);
    }

    void ReadInputs(std::span<InputRead> reads) override
    {
        if (!posix::ReadThroughRing(reads))
            FileSystem::ReadInputs(reads);
    }

    std::string ReadingMethod() override { return posix::Ring::Describe(); }

    ErrorOr<std::unique_ptr<InputFile>> OpenForScan(const std::string& path) override
    {
        return posix::OpenForScan(path);
    }

    ErrorOr<std::unique_ptr<InputFile>> OpenForCopy(const std::string& path, FileId scannedId,
                                                    std::uint64_t scannedSize) override
    {
        return posix::OpenForCopy(path, scannedId, scannedSize);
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
        return FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    }

    ErrorOr<std::unique_ptr<OutputFile>> CreateOutput(const std::string& path) override
    {
        return posix::CreateOutput(path);
    }

    ErrorOr<std::unique_ptr<ReadableFile>> OpenReadable(const std::string& path) override
    {
        return posix::OpenReadable(path);
    }

    ErrorOr<std::unique_ptr<Folder>> OpenFolder(const std::string& path) override
    {
        auto opened = posix::Folder::Open(path);
        if (!opened.ok())
            return std::move(opened.error());
        return std::unique_ptr<Folder>(std::move(opened.value()));
    }

    ErrorOr<std::unique_ptr<InputFile>> OpenStream(const std::string& path) override
    {
        return posix::OpenStream(path);
    }
};

}  // namespace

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

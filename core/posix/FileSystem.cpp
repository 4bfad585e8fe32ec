// The file system on POSIX: each kind of file has its own object (InputFile, Folder,
// StreamOutput, chosen for a join's output by OutputPath); this joins them up.

#include "varnel/FileSystem.h"

#include "posix/Folder.h"
#include "posix/InputFile.h"
#include "varnel/InputsOneByOne.h"
#include "OutputPath.h"
#include "Ring.h"
#include "RingInputs.h"
#include "Errno.h"
#include "SystemCalls.h"
#include "varnel/Try.h"

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>

namespace varnel::posix {

namespace {

class PosixFileSystem final : public FileSystem {
public:
    // Many small files cost system calls more than bytes; the ring takes a few hundred
    // of them per call where the kernel offers one.
    void ScanInputs(std::span<InputScan> scans) override
    {
        if (posix::Ring* ring = posix::Ring::Get())
            posix::ScanThroughRing(*ring, scans);
        else
            posix::ScanOneByOne(scans);
    }

    void ReadInputs(std::span<InputRead> reads) override
    {
        if (posix::Ring* ring = posix::Ring::Get())
            posix::ReadThroughRing(*ring, reads, *this);
        else
            ReadOneByOne(reads, *this);
    }

    ErrorOr<std::unique_ptr<InputFile>> OpenForCopy(const std::string& path, FileId scannedId,
                                                    std::uint64_t scannedSize) override
    {
        return posix::OpenForCopy(path, scannedId, scannedSize);
    }

    std::optional<FileId> Identify(const std::string& path) override
    {
        struct stat st {};
        if (path.empty() || ::stat(path.c_str(), &st) != 0)
            return std::nullopt;
        return posix::IdOf(st);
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
        return std::unique_ptr<Folder>(TRY(posix::PosixFolder::Open(path)));
    }

    ErrorOr<std::unique_ptr<InputFile>> OpenStream(const std::string& path) override
    {
        return posix::OpenStream(path);
    }

    ErrorOr<std::string> RealPath(const std::string& path) override
    {
        if (path.empty())
            return ErrorFor(ENOENT, path);
        const std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
        if (!real)
            return ErrorFor(errno, path);
        return std::string(real.get());
    }
};

}  // namespace

}  // namespace varnel::posix

// The layer's answers to varnel/FileSystem.h.
varnel::FileSystem& varnel::DefaultFileSystem()
{
    static posix::PosixFileSystem fileSystem;
    return fileSystem;
}

std::string varnel::ReadingMethod()
{
    return posix::Ring::Describe();
}

std::string varnel::StandardOutputPath()
{
    return "/dev/stdout";
}


// The file system on Windows. The scan opens read-only and lets other programs go on
// reading and writing; the copy opens read-only and shares nothing, so a file another
// program holds open fails the run (error 32) rather than being read half-written.
// The output is written to a hidden file in its folder, marked to vanish when closed,
// and takes the old file's place only once everything is written and closed.

#include "varnel/FileSystem.h"

#include "Errors.h"
#include "win32/Folder.h"
#include "Handle.h"
#include "win32/InputFile.h"
#include "varnel/InputsOneByOne.h"
#include "win32/StreamOutput.h"
#include "varnel/win32/Utf16.h"

#include <windows.h>

#include <algorithm>

namespace varnel {

namespace {

using win32::DiskInput;
using win32::ErrorFor;
using win32::Handle;
using win32::IdOfHandle;
using win32::LastError;

// The name "-" stands for the process's standard output: Windows has no path for it.
constexpr const char* kStandardOutput = "-";

// A duplicate of the standard output handle, so that closing the output leaves the
// process's own handle open.
Handle StandardOutputHandle()
{
    const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
    HANDLE copy = INVALID_HANDLE_VALUE;
    if (out == nullptr || out == INVALID_HANDLE_VALUE ||
        !::DuplicateHandle(::GetCurrentProcess(), out, ::GetCurrentProcess(), &copy, 0, FALSE,
                           DUPLICATE_SAME_ACCESS)) {
        if (out == nullptr)
            ::SetLastError(ERROR_INVALID_HANDLE);
        return Handle();
    }
    return Handle(copy);
}

// A file read once from start to end whatever it is (a pipe, a console, a file on a
// disk), such as a list of inputs; nothing is known of its size.
class StreamInput final : public InputFile {
public:
    StreamInput(Handle handle, std::string path) : handle_(std::move(handle)), path_(std::move(path)) {}

    std::uint64_t Size() const override { return 0; }
    FileId Id() const override { return {}; }
    ErrorOr<std::size_t> Read(std::span<std::byte> buffer) override
    {
        return win32::ReadUntilFull(handle_.get(), std::nullopt, buffer, path_);
    }
    Status Close() override
    {
        if (!handle_.Close())
            return LastError(path_);
        return {};
    }

private:
    Handle handle_;
    std::string path_;
};

ErrorOr<std::unique_ptr<InputFile>> OpenForScan(const std::string& path)
{
    auto opened = DiskInput::Open(path, DiskInput::Use::Scan);
    if (!opened.ok())
        return std::move(opened.error());
    return std::unique_ptr<InputFile>(std::move(opened.value()));
}

class Win32FileSystem final : public FileSystem {
public:
    // The copy opens with other sharing than the scan (none at all), so no file the scan
    // opened is kept for it.
    void ScanInputs(std::span<InputScan> scans) override
    {
        ScanOneByOne(scans, OpenForScan, [](InputFile&) { return false; });
    }

    void ReadInputs(std::span<InputRead> reads) override { ReadOneByOne(reads, *this); }

    ErrorOr<std::unique_ptr<InputFile>> OpenForCopy(const std::string& path, FileId scannedId,
                                                    std::uint64_t scannedSize) override
    {
        auto opened = DiskInput::Open(path, DiskInput::Use::Copy);
        if (!opened.ok()) {
            // Whatever now stands at the path is no file on a disk: not what was scanned.
            if (opened.error().sysErrno == ERROR_ACCESS_DENIED && Identify(path) != scannedId)
                opened.error() = Error{ErrorKind::InputChanged, path, 0, 0};
            return std::move(opened.error());
        }
        // Another file renamed or linked over the path since the scan would fill the
        // entry with bytes that are not the input's.
        if (opened.value()->Id() != scannedId || opened.value()->Size() < scannedSize)
            return Error{ErrorKind::InputChanged, path, 0, 0};
        return std::unique_ptr<InputFile>(std::move(opened.value()));
    }

    ErrorOr<std::unique_ptr<InputFile>> OpenStream(const std::string& path) override
    {
        if (path.empty()) {
            // A copy of standard input, so that closing the stream leaves the process's own.
            const HANDLE in = ::GetStdHandle(STD_INPUT_HANDLE);
            HANDLE copy = INVALID_HANDLE_VALUE;
            if (in == nullptr || in == INVALID_HANDLE_VALUE ||
                !::DuplicateHandle(::GetCurrentProcess(), in, ::GetCurrentProcess(), &copy, 0, FALSE,
                                   DUPLICATE_SAME_ACCESS))
                return ErrorFor(in == nullptr ? ERROR_INVALID_HANDLE : ::GetLastError(), "standard input");
            return std::unique_ptr<InputFile>(std::make_unique<StreamInput>(Handle(copy), "standard input"));
        }
        const auto wide = win32::ApiPath(path);
        if (!wide)
            return ErrorFor(ERROR_INVALID_NAME, path);
        Handle handle = win32::Open(*wide, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING,
                                    FILE_FLAG_SEQUENTIAL_SCAN);
        if (!handle.valid())
            return LastError(path);
        return std::unique_ptr<InputFile>(std::make_unique<StreamInput>(std::move(handle), path));
    }

    std::optional<FileId> Identify(const std::string& path) override
    {
        if (path == kStandardOutput) {
            const Handle out = StandardOutputHandle();
            return out.valid() ? IdOfHandle(out.get()) : std::nullopt;
        }
        const auto wide = win32::ApiPath(path);
        if (!wide || wide->empty())
            return std::nullopt;
        // No access asked for: only the identity is read, and folders open too.
        const Handle handle = win32::Open(*wide, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                          OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
        BY_HANDLE_FILE_INFORMATION info{};
        if (!handle.valid() || !::GetFileInformationByHandle(handle.get(), &info))
            return std::nullopt;
        return win32::IdOf(info);
    }

    ErrorOr<std::unique_ptr<OutputFile>> CreateOutput(const std::string& path) override
    {
        if (path == kStandardOutput) {
            // Written where it stands, like any stream; a file it was redirected to is
            // still checked against the inputs.
            Handle out = StandardOutputHandle();
            if (!out.valid())
                return LastError(path);
            const std::optional<FileId> target = IdOfHandle(out.get());
            return std::unique_ptr<OutputFile>(std::make_unique<win32::StreamOutput>(std::move(out), path, target));
        }
        const auto wide = win32::Widen(path);
        if (!wide)
            return ErrorFor(ERROR_INVALID_NAME, path);
        if (wide->empty())
            return ErrorFor(ERROR_PATH_NOT_FOUND, path);
        // Room for the hidden file's name in the same folder.
        const std::wstring target = win32::FullApiPath(*wide, 24);

        // A device (NUL, say) holds nothing to protect and cannot be replaced: it is
        // written directly. Opened as writing it in place would open it.
        Handle existing = win32::Open(target, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, 0);
        if (existing.valid() && ::GetFileType(existing.get()) != FILE_TYPE_DISK)
            return std::unique_ptr<OutputFile>(
                std::make_unique<win32::StreamOutput>(std::move(existing), path, std::nullopt));
        existing.Close();
        return win32::CreateAside(win32::FolderOf(target), target, path, Placing::ReplaceKeepingAttributes);
    }

    ErrorOr<std::unique_ptr<ReadableFile>> OpenReadable(const std::string& path) override
    {
        auto opened = DiskInput::Open(path, DiskInput::Use::ReadBack);
        if (!opened.ok())
            return std::move(opened.error());
        return std::unique_ptr<ReadableFile>(std::move(opened.value()));
    }

    ErrorOr<std::unique_ptr<Folder>> OpenFolder(const std::string& path) override { return win32::OpenFolder(path); }

    ErrorOr<std::string> RealPath(const std::string& path) override
    {
        const auto wide = win32::ApiPath(path);
        if (!wide || wide->empty())
            return ErrorFor(ERROR_INVALID_NAME, path);
        // No access asked for, and folders open too; the system names the file the handle
        // reached, with its links and junctions followed.
        const Handle handle = win32::Open(*wide, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                          OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
        if (!handle.valid())
            return LastError(path);
        std::wstring real(MAX_PATH, L'\0');
        for (;;) {
            const DWORD length = ::GetFinalPathNameByHandleW(handle.get(), real.data(), static_cast<DWORD>(real.size()),
                                                             FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
            if (length == 0)
                return LastError(path);
            // Too small a buffer: the length asked for counts the closing zero too.
            const bool fits = length < real.size();
            real.resize(length);
            if (fits)
                break;
        }
        return win32::Narrow(real);
    }
};

}  // namespace

FileSystem& DefaultFileSystem()
{
    static Win32FileSystem fileSystem;
    return fileSystem;
}

std::string ReadingMethod()
{
    return {};
}

std::string StandardOutputPath()
{
    return kStandardOutput;
}

}  // namespace varnel

// The file system on Windows. The scan opens read-only and lets other programs go on
// reading and writing; the copy opens read-only and shares nothing, so a file another
// program holds open fails the run (error 32) rather than being read half-written.
// The output is written to a hidden file in its folder, marked to vanish when closed,
// and takes the old file's place only once everything is written and closed.

#include "FileSystem.h"

#include "Reading.h"
#include "Errors.h"
#include "Files.h"
#include "Utf16.h"

#include <windows.h>

#include <algorithm>
#include <mutex>
#include <vector>

namespace varnel {

namespace {

using win32::ErrorFor;
using win32::Handle;
using win32::IdOf;
using win32::LastError;
using win32::MarkForDeletion;
using win32::Open;
using win32::SizeOf;

// The output file still being written, for an interrupted front end to remove. Console
// control handlers run on a thread of their own, so a lock is allowed here.
std::mutex gPendingMutex;
std::wstring gPendingPath;

void SetPending(const std::wstring& path)
{
    const std::lock_guard lock(gPendingMutex);
    gPendingPath = path;
}

void ClearPending()
{
    const std::lock_guard lock(gPendingMutex);
    gPendingPath.clear();
}

class Win32InputFile final : public InputFile {
public:
    Win32InputFile(HANDLE handle, std::string path, FileId id, std::uint64_t size)
        : handle_(handle), path_(std::move(path)), size_(size), id_(id)
    {
    }

    std::uint64_t Size() const override { return size_; }
    FileId Id() const override { return id_; }

    ErrorOr<std::size_t> Read(std::span<std::byte> buffer) override
    {
        std::size_t done = 0;
        while (done < buffer.size()) {
            const auto wanted = static_cast<DWORD>(std::min<std::size_t>(buffer.size() - done, 1U << 30));
            DWORD got = 0;
            if (!::ReadFile(handle_.get(), buffer.data() + done, wanted, &got, nullptr))
                return LastError(path_);
            if (got == 0)
                break;
            done += got;
        }
        return done;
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
    std::uint64_t size_;
    FileId id_;
};

// The attributes a replacement carries over from the file it replaces.
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                                  FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// The output. A disk file is written to a hidden temporary file beside its target that
// the system removes when it is closed, unless Commit first unmarks it and puts it in
// the target's place. A device named as the output (NUL, say) holds nothing to protect
// and cannot be replaced: it is written directly, and there is no temporary file.
class Win32OutputFile final : public OutputFile {
public:
    static constexpr std::size_t kBlock = 64 * 1024;

    Win32OutputFile(HANDLE handle, std::string userPath, std::optional<FileId> target, std::wstring tempPath = {},
                    std::wstring targetPath = {}, bool replacing = false, DWORD attributes = FILE_ATTRIBUTE_ARCHIVE)
        : handle_(handle), userPath_(std::move(userPath)), target_(target), stream_(tempPath.empty()),
          tempPath_(std::move(tempPath)), targetPath_(std::move(targetPath)), replacing_(replacing),
          attributes_(attributes)
    {
        // Should the program die before Commit, the system removes the file. Where the
        // mark is not supported, Discard removes it as before.
        if (!tempPath_.empty())
            marked_ = MarkForDeletion(handle_.get(), true);
        pending_.reserve(kBlock);
        if (!tempPath_.empty())
            SetPending(tempPath_);
    }
    ~Win32OutputFile() override { Discard(); }
    Win32OutputFile(const Win32OutputFile&) = delete;
    Win32OutputFile& operator=(const Win32OutputFile&) = delete;

    Status Write(std::span<const std::byte> data) override
    {
        // Small pieces (the directory, small inputs) are gathered into whole blocks.
        if (pending_.size() + data.size() < kBlock) {
            pending_.insert(pending_.end(), data.begin(), data.end());
            return {};
        }
        if (auto flushed = Flush(); !flushed.ok())
            return flushed;
        if (data.size() < kBlock) {
            pending_.assign(data.begin(), data.end());
            return {};
        }
        return WriteAll(data);
    }

    Status Commit() override
    {
        Status done = Finish();
        if (!done.ok())
            Discard();
        return done;
    }

    bool WroteInPlace() const override { return stream_ && handedOver_; }
    std::optional<FileId> Target() const override { return target_; }

    void Discard() override
    {
        pending_.clear();
        handle_.Close();
        if (!tempPath_.empty()) {
            // Gone already if the mark held; otherwise removed here.
            ::DeleteFileW(tempPath_.c_str());
            ClearPending();
            tempPath_.clear();
        }
    }

private:
    Status Flush()
    {
        const Status written = WriteAll(pending_);
        pending_.clear();
        return written;
    }

    Status WriteAll(std::span<const std::byte> data)
    {
        return win32::WriteAll(handle_.get(), data, userPath_, &handedOver_);
    }

    Status Finish()
    {
        if (auto flushed = Flush(); !flushed.ok())
            return flushed;
        if (tempPath_.empty()) {
            if (!handle_.Close())
                return LastError(userPath_);
            return {};
        }
        FILE_BASIC_INFO basic{};
        basic.FileAttributes = attributes_ != 0 ? attributes_ : FILE_ATTRIBUTE_NORMAL;
        if (!::SetFileInformationByHandle(handle_.get(), FileBasicInfo, &basic, sizeof basic))
            return LastError(userPath_);
        if (marked_ && !MarkForDeletion(handle_.get(), false))
            return LastError(userPath_);
        if (!handle_.Close())
            return LastError(userPath_);
        if (!Move())
            return LastError(userPath_);
        ClearPending();
        tempPath_.clear();
        return {};
    }

    bool Move()
    {
        // ReplaceFileW keeps the old file's security, creation time and streams.
        if (replacing_ && ::ReplaceFileW(targetPath_.c_str(), tempPath_.c_str(), nullptr,
                                         REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr))
            return true;
        // A new file, or the old one went away meanwhile.
        if (replacing_ && ::GetLastError() != ERROR_FILE_NOT_FOUND)
            return false;
        return ::MoveFileExW(tempPath_.c_str(), targetPath_.c_str(),
                             MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    }

    Handle handle_;
    std::string userPath_;
    std::optional<FileId> target_;
    bool stream_;
    bool handedOver_ = false;
    std::wstring tempPath_;
    std::wstring targetPath_;
    bool replacing_;
    DWORD attributes_;
    bool marked_ = false;
    std::vector<std::byte> pending_;
};

// Opens an existing file for reading; the scan and the copy differ in what they share.
// A console or a pipe could keep the run waiting forever: only a file on a disk opens.
ErrorOr<std::unique_ptr<Win32InputFile>> OpenInput(const std::string& path, DWORD share, DWORD flags)
{
    auto opened = win32::OpenDiskFile(path, share, flags);
    if (!opened.ok())
        return std::move(opened.error());
    const BY_HANDLE_FILE_INFORMATION& info = opened.value().info;
    return std::make_unique<Win32InputFile>(opened.value().handle.release(), path, IdOf(info), SizeOf(info));
}

// The name "-" stands for the process's standard output: Windows has no path for it.
constexpr const char* kStandardOutput = "-";

// A duplicate of the standard output handle, so that closing the output leaves the
// process's own handle open.
HANDLE StandardOutputHandle()
{
    const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
    HANDLE copy = INVALID_HANDLE_VALUE;
    if (out == nullptr || out == INVALID_HANDLE_VALUE ||
        !::DuplicateHandle(::GetCurrentProcess(), out, ::GetCurrentProcess(), &copy, 0, FALSE,
                           DUPLICATE_SAME_ACCESS)) {
        if (out == nullptr)
            ::SetLastError(ERROR_INVALID_HANDLE);
        return INVALID_HANDLE_VALUE;
    }
    return copy;
}

std::optional<FileId> IdOfHandle(HANDLE handle)
{
    BY_HANDLE_FILE_INFORMATION info{};
    if (::GetFileType(handle) != FILE_TYPE_DISK || !::GetFileInformationByHandle(handle, &info))
        return std::nullopt;
    return IdOf(info);
}

class Win32FileSystem final : public FileSystem {
public:
    ErrorOr<std::unique_ptr<InputFile>> OpenForScan(const std::string& path) override
    {
        auto opened = OpenInput(path, FILE_SHARE_READ | FILE_SHARE_WRITE, FILE_ATTRIBUTE_NORMAL);
        if (!opened.ok())
            return std::move(opened.error());
        return std::unique_ptr<InputFile>(std::move(opened.value()));
    }

    ErrorOr<std::unique_ptr<InputFile>> OpenForCopy(const std::string& path, FileId scannedId,
                                                    std::uint64_t scannedSize) override
    {
        auto opened = OpenInput(path, 0, FILE_FLAG_SEQUENTIAL_SCAN);
        if (!opened.ok()) {
            // Whatever now stands at the path is no file on a disk: not what was scanned.
            if (opened.error().sysErrno == ERROR_ACCESS_DENIED && Identify(path) != scannedId)
                opened.error() = JoinError{ErrorKind::InputChanged, path, 0, 0};
            return std::move(opened.error());
        }
        // Another file renamed or linked over the path since the scan would fill the
        // entry with bytes that are not the input's.
        if (opened.value()->Id() != scannedId || opened.value()->Size() < scannedSize)
            return JoinError{ErrorKind::InputChanged, path, 0, 0};
        return std::unique_ptr<InputFile>(std::move(opened.value()));
    }

    std::optional<FileId> Identify(const std::string& path) override
    {
        if (path == kStandardOutput) {
            Handle out(StandardOutputHandle());
            return out.valid() ? IdOfHandle(out.get()) : std::nullopt;
        }
        const auto wide = win32::ApiPath(path);
        if (!wide || wide->empty())
            return std::nullopt;
        // No access asked for: only the identity is read, and folders open too.
        Handle handle(Open(*wide, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS));
        BY_HANDLE_FILE_INFORMATION info{};
        if (!handle.valid() || !::GetFileInformationByHandle(handle.get(), &info))
            return std::nullopt;
        return IdOf(info);
    }

    ErrorOr<std::unique_ptr<OutputFile>> CreateOutput(const std::string& path) override
    {
        if (path == kStandardOutput) {
            // Written where it stands, like any stream; a file it was redirected to is
            // still checked against the inputs.
            Handle out(StandardOutputHandle());
            if (!out.valid())
                return LastError(path);
            const std::optional<FileId> target = IdOfHandle(out.get());
            return std::unique_ptr<OutputFile>(std::make_unique<Win32OutputFile>(out.release(), path, target));
        }
        const auto wide = win32::Widen(path);
        if (!wide)
            return ErrorFor(ERROR_INVALID_NAME, path);
        if (wide->empty())
            return ErrorFor(ERROR_PATH_NOT_FOUND, path);
        // Room for the temporary file's name in the same folder.
        const std::wstring target = win32::FullApiPath(*wide, 24);

        // Opening the old file for writing asks what writing it in place would ask: a
        // read-only file, a folder or a file another program holds fails here.
        Handle existing(Open(target, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, 0));
        bool replacing = false;
        std::optional<FileId> replaced;
        DWORD attributes = FILE_ATTRIBUTE_ARCHIVE;
        if (existing.valid()) {
            // A device (NUL, say) holds nothing to protect and cannot be replaced.
            if (::GetFileType(existing.get()) != FILE_TYPE_DISK)
                return std::unique_ptr<OutputFile>(
                    std::make_unique<Win32OutputFile>(existing.release(), path, std::nullopt));
            BY_HANDLE_FILE_INFORMATION info{};
            if (!::GetFileInformationByHandle(existing.get(), &info))
                return LastError(path);
            // Not every file system refuses to open a read-only file for writing (an
            // administrator's may not); it must not be replaced all the same.
            if (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY)
                return ErrorFor(ERROR_ACCESS_DENIED, path);
            attributes = info.dwFileAttributes & kKeptAttributes;
            replaced = IdOf(info);
            replacing = true;
            existing.Close();
        } else if (::GetLastError() != ERROR_FILE_NOT_FOUND) {
            return LastError(path);
        }

        std::wstring temp;
        Handle handle(win32::CreateTempFileIn(win32::FolderOf(target), temp));
        if (!handle.valid())
            return LastError(path);
        return std::unique_ptr<OutputFile>(std::make_unique<Win32OutputFile>(
            handle.release(), path, replaced, std::move(temp), target, replacing, attributes));
    }

    ErrorOr<std::unique_ptr<ReadableFile>> OpenReadable(const std::string& path) override
    {
        return OpenReadableWin32(path);
    }

    ErrorOr<std::unique_ptr<Folder>> OpenFolder(const std::string& path) override { return OpenFolderWin32(path); }
};

}  // namespace

int IoCodeForWin32Error(unsigned long error)
{
    if (error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL)
        return IoCode::DiskFull;
    return static_cast<int>(error);
}

FileSystem& DefaultFileSystem()
{
    static Win32FileSystem fileSystem;
    return fileSystem;
}

std::string StandardOutputPath()
{
    return kStandardOutput;
}

void RemovePendingOutput() noexcept
{
    const std::lock_guard lock(gPendingMutex);
    // The file may still be open: it is removed once its last handle closes.
    if (!gPendingPath.empty())
        ::DeleteFileW(gPendingPath.c_str());
}

}  // namespace varnel

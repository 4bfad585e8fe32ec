// Reading joined files back on Windows: a file read at offsets, and a folder that
// extracted files are created in. The folder is held open without delete sharing, so
// it can be neither renamed nor removed while files are being made in it, and its
// files are made under the path the system resolved for that handle.

#include "Reading.h"

#include "FileNameRules.h"
#include "Files.h"
#include "Utf16.h"

#include <algorithm>

// <windows.h> makes CreateFile a macro for CreateFileW, which would rename the Folder
// method below; the file API is called by its own name here.
#undef CreateFile

namespace varnel {

namespace {

using win32::ErrorFor;
using win32::Handle;
using win32::LastError;

std::string JoinShown(const std::string& folder, const std::string& name)
{
    if (folder.empty())
        return name;
    const char last = folder.back();
    return last == '\\' || last == '/' || last == ':' ? folder + name : folder + "\\" + name;
}

class Win32ReadableFile final : public ReadableFile {
public:
    Win32ReadableFile(HANDLE handle, std::string path, std::uint64_t size)
        : handle_(handle), path_(std::move(path)), size_(size)
    {
    }

    std::uint64_t Size() const override { return size_; }

    ErrorOr<std::size_t> ReadAt(std::uint64_t offset, std::span<std::byte> buffer) override
    {
        std::size_t done = 0;
        while (done < buffer.size()) {
            const std::uint64_t at = offset + done;
            OVERLAPPED where{};
            where.Offset = static_cast<DWORD>(at);
            where.OffsetHigh = static_cast<DWORD>(at >> 32);
            const auto wanted = static_cast<DWORD>(std::min<std::size_t>(buffer.size() - done, 1U << 30));
            DWORD got = 0;
            if (!::ReadFile(handle_.get(), buffer.data() + done, wanted, &got, &where)) {
                // Asked for bytes behind the end: the file shrank, the caller decides.
                if (::GetLastError() == ERROR_HANDLE_EOF)
                    break;
                return LastError(path_);
            }
            if (got == 0)
                break;
            done += got;
        }
        return done;
    }

private:
    Handle handle_;
    std::string path_;
    std::uint64_t size_;
};

// A file being extracted: a hidden temporary file in the folder, marked to vanish when
// closed (so even a killed process leaves nothing), until Commit unmarks it and moves
// it under its name.
class Win32FolderFile final : public OutputFile {
public:
    Win32FolderFile(HANDLE handle, std::wstring tempPath, std::wstring finalPath, std::string shownPath, bool replace)
        : handle_(handle), tempPath_(std::move(tempPath)), finalPath_(std::move(finalPath)),
          shownPath_(std::move(shownPath)), replace_(replace)
    {
        marked_ = win32::MarkForDeletion(handle_.get(), true);
    }
    ~Win32FolderFile() override { Discard(); }
    Win32FolderFile(const Win32FolderFile&) = delete;
    Win32FolderFile& operator=(const Win32FolderFile&) = delete;

    Status Write(std::span<const std::byte> data) override
    {
        return win32::WriteAll(handle_.get(), data, shownPath_);
    }

    // Always written aside, and always a new file of its own.
    bool WroteInPlace() const override { return false; }
    std::optional<FileId> Target() const override { return std::nullopt; }

    Status Commit() override
    {
        Status done = Place();
        if (!done.ok())
            Discard();
        return done;
    }

    void Discard() override
    {
        handle_.Close();
        if (!tempPath_.empty()) {
            // Gone already if the mark held; otherwise removed here.
            ::DeleteFileW(tempPath_.c_str());
            tempPath_.clear();
        }
    }

private:
    Status Place()
    {
        FILE_BASIC_INFO basic{};
        basic.FileAttributes = FILE_ATTRIBUTE_ARCHIVE;
        if (!::SetFileInformationByHandle(handle_.get(), FileBasicInfo, &basic, sizeof basic))
            return LastError(shownPath_);
        if (marked_ && !win32::MarkForDeletion(handle_.get(), false))
            return LastError(shownPath_);
        if (!handle_.Close())
            return LastError(shownPath_);
        // A move replaces a symbolic link itself, never the file it points to; without
        // MOVEFILE_REPLACE_EXISTING it replaces nothing at all.
        const DWORD flags = replace_ ? MOVEFILE_REPLACE_EXISTING : 0;
        if (!::MoveFileExW(tempPath_.c_str(), finalPath_.c_str(), flags)) {
            const DWORD error = ::GetLastError();
            if (!replace_ && (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS))
                return JoinError{ErrorKind::TargetExists, shownPath_, 0, static_cast<int>(error)};
            return ErrorFor(error, shownPath_);
        }
        tempPath_.clear();
        return {};
    }

    Handle handle_;
    std::wstring tempPath_;
    std::wstring finalPath_;
    std::string shownPath_;
    bool replace_;
    bool marked_ = false;
};

class Win32Folder final : public Folder {
public:
    Win32Folder(HANDLE handle, std::wstring apiPath, std::string path)
        : handle_(handle), apiPath_(std::move(apiPath)), path_(std::move(path))
    {
    }

    ErrorOr<bool> Contains(const std::string& name) override
    {
        const auto wide = win32::Widen(name);
        if (!wide)
            return ErrorFor(ERROR_INVALID_NAME, JoinShown(path_, name));
        // The attributes of a link itself: one that points nowhere is still there.
        if (::GetFileAttributesW(InFolder(*wide).c_str()) != INVALID_FILE_ATTRIBUTES)
            return true;
        const DWORD error = ::GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
            return false;
        return ErrorFor(error, JoinShown(path_, name));
    }

    // Case-sensitive folders (made for Linux programs) are rare there; the names are
    // numbered as for one that ignores case, which loses nothing.
    ErrorOr<bool> NamesIgnoreCase() override { return true; }

    ErrorOr<std::unique_ptr<OutputFile>> CreateFile(const std::string& name, bool replace) override
    {
        const std::string shown = JoinShown(path_, name);
        // Under the long-path prefix Windows would take "CON" or "a." literally, making
        // files no other program can open; they are refused instead.
        const auto wide = win32::Widen(name);
        if (!wide || !IsWindowsFileName(name))
            return ErrorFor(ERROR_INVALID_NAME, shown);
        std::wstring temp;
        Handle handle(win32::CreateTempFileIn(apiPath_, temp));
        if (!handle.valid())
            return LastError(shown);
        return std::unique_ptr<OutputFile>(
            std::make_unique<Win32FolderFile>(handle.release(), std::move(temp), InFolder(*wide), shown, replace));
    }

private:
    std::wstring InFolder(const std::wstring& name) const { return apiPath_ + L"\\" + name; }

    Handle handle_;
    std::wstring apiPath_;
    std::string path_;
};

// The folder's own path as the system resolved it, in the long-path form, so that the
// names made in it stay there however long they grow.
std::wstring ResolvedPath(HANDLE folder, const std::wstring& fallback)
{
    std::wstring path(MAX_PATH, L'\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        const DWORD length = ::GetFinalPathNameByHandleW(folder, path.data(), static_cast<DWORD>(path.size()),
                                                         FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (length == 0)
            break;
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(length + 1);
    }
    return win32::FullApiPath(fallback, MAX_PATH);
}

}  // namespace

ErrorOr<std::unique_ptr<ReadableFile>> OpenReadableWin32(const std::string& path)
{
    // Other programs may go on reading and writing it, as while it is scanned for a
    // join; a file that shrinks meanwhile shows as missing bytes.
    auto opened = win32::OpenDiskFile(path, FILE_SHARE_READ | FILE_SHARE_WRITE, FILE_FLAG_RANDOM_ACCESS);
    if (!opened.ok())
        return std::move(opened.error());
    const BY_HANDLE_FILE_INFORMATION& info = opened.value().info;
    // A folder opens as well with some flags; it is not a file to read.
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        return ErrorFor(ERROR_ACCESS_DENIED, path);
    return std::unique_ptr<ReadableFile>(
        std::make_unique<Win32ReadableFile>(opened.value().handle.release(), path, win32::SizeOf(info)));
}

ErrorOr<std::unique_ptr<Folder>> OpenFolderWin32(const std::string& path)
{
    const auto wide = win32::ApiPath(path.empty() ? "." : path);
    if (!wide)
        return ErrorFor(ERROR_INVALID_NAME, path);
    // No delete sharing: while it is open, nobody can rename or remove the folder.
    Handle handle(win32::Open(*wide, FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS));
    if (!handle.valid())
        return LastError(path);
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(handle.get(), &info))
        return LastError(path);
    if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return ErrorFor(ERROR_DIRECTORY, path);
    std::wstring resolved = ResolvedPath(handle.get(), *wide);
    return std::unique_ptr<Folder>(std::make_unique<Win32Folder>(handle.release(), std::move(resolved), path));
}

}  // namespace varnel

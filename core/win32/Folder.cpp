// A folder is held open without delete sharing, so it can be neither renamed nor
// removed while files are being made in it, and its files are made under the path the
// system resolved for that handle.

#include "win32/Folder.h"

#include "win32/BlockWriter.h"
#include "Errors.h"
#include "varnel/FileNameRules.h"
#include "Handle.h"
#include "varnel/win32/Utf16.h"
#include "ZoneMark.h"

#include <algorithm>
#include <iterator>
#include <mutex>
#include <random>
#include <vector>

namespace varnel {

namespace win32 {

namespace {

// The hidden files still being written, for an interrupted front end to remove.
// Console control handlers run on a thread of their own, so a lock is allowed here.
std::mutex gPendingMutex;
std::vector<std::wstring> gPending;

void AddPending(const std::wstring& path)
{
    const std::lock_guard lock(gPendingMutex);
    gPending.push_back(path);
}

void DropPending(const std::wstring& path)
{
    const std::lock_guard lock(gPendingMutex);
    const auto found = std::find(gPending.begin(), gPending.end(), path);
    if (found != gPending.end())
        gPending.erase(found);
}

// Marks an open file to be removed when its last handle closes, or unmarks it.
bool MarkForDeletion(HANDLE handle, bool remove)
{
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = remove ? TRUE : FALSE;
    return ::SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

// A new hidden file of a random name in `folder`, opened for writing and for deletion
// (shared for deletion too, so that an interruption can remove it while it is open).
// `path` is set to its path; on failure GetLastError says why.
Handle CreateTempFileIn(const std::wstring& folder, std::wstring& path)
{
    static constexpr wchar_t kAlphabet[] = L"abcdefghijklmnopqrstuvwxyz0123456789";
    static std::mt19937_64 generator{std::random_device{}() ^ ::GetTickCount64() ^ ::GetCurrentProcessId()};
    std::uniform_int_distribution<std::size_t> pick(0, std::size(kAlphabet) - 2);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::wstring name = L".varnel-";
        for (int i = 0; i < 10; ++i)
            name += kAlphabet[pick(generator)];
        path = folder + L"\\" + name + L".tmp";
        Handle handle = Open(path, GENERIC_WRITE | DELETE, FILE_SHARE_DELETE, CREATE_NEW,
                             FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_SEQUENTIAL_SCAN);
        if (handle.valid() || ::GetLastError() != ERROR_FILE_EXISTS)
            return handle;
    }
    return Handle();
}

// The attributes a replacement carries over from the file it replaces.
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                                  FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// What a new file is placed with, and what it replaces where it keeps the old one's.
struct Placement {
    std::wstring target;
    Placing placing;
    DWORD attributes = FILE_ATTRIBUTE_ARCHIVE;
    std::optional<FileId> replaced;
};

class AsideFile final : public OutputFile {
public:
    AsideFile(Handle handle, std::wstring tempPath, std::string shown, Placement placement)
        : writer_(std::move(handle), std::move(shown)), tempPath_(std::move(tempPath)),
          placement_(std::move(placement))
    {
        // Where the mark is not supported, Discard and RemovePendingOutput remove it.
        marked_ = MarkForDeletion(writer_.handle(), true);
        AddPending(tempPath_);
    }
    ~AsideFile() override { Discard(); }
    AsideFile(const AsideFile&) = delete;
    AsideFile& operator=(const AsideFile&) = delete;

    Status Write(std::span<const std::byte> data) override { return writer_.Write(data); }

    Status Commit() override
    {
        Status done = Place();
        if (!done.ok())
            Discard();
        return done;
    }

    void Discard() override
    {
        writer_.Drop();
        if (!tempPath_.empty()) {
            // Gone already if the mark held; otherwise removed here.
            ::DeleteFileW(tempPath_.c_str());
            DropPending(tempPath_);
            tempPath_.clear();
        }
    }

    // Always written aside, never in place.
    bool WroteInPlace() const override { return false; }
    std::optional<FileId> Target() const override { return placement_.replaced; }

private:
    Status Place()
    {
        if (auto flushed = writer_.Flush(); !flushed.ok())
            return flushed;
        FILE_BASIC_INFO basic{};
        basic.FileAttributes = placement_.attributes != 0 ? placement_.attributes : FILE_ATTRIBUTE_NORMAL;
        if (!::SetFileInformationByHandle(writer_.handle(), FileBasicInfo, &basic, sizeof basic))
            return LastError(writer_.path());
        if (marked_ && !MarkForDeletion(writer_.handle(), false))
            return LastError(writer_.path());
        if (auto closed = writer_.Close(); !closed.ok())
            return closed;
        if (auto moved = Move(); !moved.ok())
            return moved;
        DropPending(tempPath_);
        tempPath_.clear();
        return {};
    }

    Status Move()
    {
        const std::wstring& target = placement_.target;
        if (placement_.placing == Placing::ReplaceKeepingAttributes && placement_.replaced) {
            // ReplaceFileW keeps the old file's security, creation time and streams.
            if (::ReplaceFileW(target.c_str(), tempPath_.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr,
                               nullptr))
                return {};
            // Unless the old one went away meanwhile, and the file is placed as a new one.
            if (::GetLastError() != ERROR_FILE_NOT_FOUND)
                return LastError(writer_.path());
        }
        // A move replaces a symbolic link itself, never the file it points to; without
        // MOVEFILE_REPLACE_EXISTING it replaces nothing at all.
        const bool replace = placement_.placing != Placing::NeverReplace;
        const DWORD flags = MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0);
        if (::MoveFileExW(tempPath_.c_str(), target.c_str(), flags))
            return {};
        const DWORD error = ::GetLastError();
        if (!replace && (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS))
            return Error{ErrorKind::TargetExists, writer_.path(), 0, static_cast<int>(error)};
        return ErrorFor(error, writer_.path());
    }

    BlockWriter writer_;
    std::wstring tempPath_;
    Placement placement_;
    bool marked_ = false;
};

class Win32Folder final : public Folder {
public:
    Win32Folder(Handle handle, std::wstring apiPath, std::string path)
        : handle_(std::move(handle)), apiPath_(std::move(apiPath)), path_(std::move(path)),
          keepsZoneMarks_(KeepsNamedStreams(handle_.get()))
    {
    }

    void MarkNewFiles(const std::string& mark) override
    {
        if (keepsZoneMarks_)
            zoneMark_ = mark;
    }

    ErrorOr<NameInFolder> Lookup(const std::string& name) override
    {
        const auto wide = Widen(name);
        if (!wide)
            return ErrorFor(ERROR_INVALID_NAME, PathInFolder(path_, name));
        const std::wstring path = InFolder(*wide);
        // The attributes of a link itself: one that points nowhere is still there.
        const DWORD attributes = ::GetFileAttributesW(path.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) {
            const DWORD error = ::GetLastError();
            if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
                return NameInFolder{};
            return ErrorFor(error, PathInFolder(path_, name));
        }
        NameInFolder found;
        if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
            found.kind = NameInFolder::Kind::Other;
        else if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
            found.kind = NameInFolder::Kind::Folder;
        else
            found.kind = NameInFolder::Kind::File;
        // Its identity, where it lets itself be opened to read its attributes.
        const Handle handle = Open(path, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT);
        if (handle.valid()) {
            if (const auto id = IdOfHandle(handle.get()))
                found.id = *id;
        }
        return found;
    }

    // Case-sensitive folders (made for Linux programs) are rare there; the names are
    // numbered as for one that ignores case, which loses nothing.
    ErrorOr<bool> NamesIgnoreCase() override { return true; }

    ErrorOr<std::unique_ptr<OutputFile>> MakeFile(const std::string& name, Placing placing) override
    {
        const std::string shown = PathInFolder(path_, name);
        // Under the long-path prefix Windows would take "CON" or "a." literally, making
        // files no other program can open; they are refused instead.
        const auto wide = Widen(name);
        if (!wide || !IsWindowsFileName(name))
            return ErrorFor(ERROR_INVALID_NAME, shown);
        return CreateAside(apiPath_, InFolder(*wide), shown, placing, zoneMark_);
    }

private:
    std::wstring InFolder(const std::wstring& name) const { return apiPath_ + L"\\" + name; }

    Handle handle_;
    std::wstring apiPath_;
    std::string path_;
    bool keepsZoneMarks_;
    std::optional<std::string> zoneMark_;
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
    return FullApiPath(fallback, MAX_PATH);
}

}  // namespace

ErrorOr<std::unique_ptr<OutputFile>> CreateAside(const std::wstring& folder, const std::wstring& target,
                                                 const std::string& shown, Placing placing,
                                                 const std::optional<std::string>& zoneMark)
{
    Placement placement{target, placing, FILE_ATTRIBUTE_ARCHIVE, std::nullopt};
    if (placing == Placing::ReplaceKeepingAttributes) {
        // Opening the old file for writing asks what writing it in place would ask: a
        // read-only file, a folder or a file another program holds fails here.
        const Handle existing = Open(target, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, 0);
        if (existing.valid()) {
            BY_HANDLE_FILE_INFORMATION info{};
            if (!::GetFileInformationByHandle(existing.get(), &info))
                return LastError(shown);
            // Not every file system refuses to open a read-only file for writing (an
            // administrator's may not); it must not be replaced all the same.
            if (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY)
                return ErrorFor(ERROR_ACCESS_DENIED, shown);
            placement.attributes = info.dwFileAttributes & kKeptAttributes;
            placement.replaced = IdOf(info);
        } else if (::GetLastError() != ERROR_FILE_NOT_FOUND) {
            return LastError(shown);
        }
    }
    std::wstring temp;
    Handle handle = CreateTempFileIn(folder, temp);
    if (!handle.valid())
        return LastError(shown);
    const std::wstring tempPath = temp;
    auto file = std::make_unique<AsideFile>(std::move(handle), std::move(temp), shown, std::move(placement));
    // Given while the file is hidden, the mark goes with it when it is moved into place;
    // a file that cannot carry it is not made, or it would open without a warning.
    if (zoneMark && !WriteZoneMark(tempPath, *zoneMark))
        return LastError(shown);
    return std::unique_ptr<OutputFile>(std::move(file));
}

ErrorOr<std::unique_ptr<Folder>> OpenFolder(const std::string& path)
{
    const auto wide = ApiPath(path.empty() ? "." : path);
    if (!wide)
        return ErrorFor(ERROR_INVALID_NAME, path);
    // No delete sharing: while it is open, nobody can rename or remove the folder.
    Handle handle = Open(*wide, FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS);
    if (!handle.valid())
        return LastError(path);
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(handle.get(), &info))
        return LastError(path);
    if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return ErrorFor(ERROR_DIRECTORY, path);
    std::wstring resolved = ResolvedPath(handle.get(), *wide);
    return std::unique_ptr<Folder>(std::make_unique<Win32Folder>(std::move(handle), std::move(resolved), path));
}

}  // namespace win32

void RemovePendingOutput() noexcept
{
    const std::lock_guard lock(win32::gPendingMutex);
    // A file still open is removed once its last handle closes.
    for (const std::wstring& path : win32::gPending)
        ::DeleteFileW(path.c_str());
}

}  // namespace varnel

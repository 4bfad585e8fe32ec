#pragma once

// What the Windows file layer's parts share: an owned handle, errors from
// GetLastError, file identities, and hidden temporary files that vanish unless kept.

#include "FileSystem.h"

#include <windows.h>

#include <span>
#include <string>
#include <utility>

namespace varnel::win32 {

class Handle {
public:
    explicit Handle(HANDLE handle = INVALID_HANDLE_VALUE) : handle_(handle) {}
    Handle(Handle&& other) noexcept : handle_(other.release()) {}
    ~Handle() { Close(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return handle_; }
    HANDLE release() { return std::exchange(handle_, INVALID_HANDLE_VALUE); }
    bool Close()
    {
        if (!valid())
            return true;
        return ::CloseHandle(release()) != 0;
    }

private:
    HANDLE handle_;
};

JoinError ErrorFor(DWORD error, const std::string& path);
JoinError LastError(const std::string& path);

FileId IdOf(const BY_HANDLE_FILE_INFORMATION& info);
std::uint64_t SizeOf(const BY_HANDLE_FILE_INFORMATION& info);

HANDLE Open(const std::wstring& path, DWORD access, DWORD share, DWORD disposition, DWORD flags);

// Writes all of `data`, in calls the API can take; `wroteSome` (when given) learns
// whether any byte went out, also when a later call fails.
Status WriteAll(HANDLE handle, std::span<const std::byte> data, const std::string& path, bool* wroteSome = nullptr);

struct DiskFile {
    Handle handle;
    BY_HANDLE_FILE_INFORMATION info{};
};

// Opens an existing file for reading, with `share` and `flags`, and says what it is. A
// console, a pipe or another device could keep a reader waiting forever: only files on
// a disk are opened.
ErrorOr<DiskFile> OpenDiskFile(const std::string& path, DWORD share, DWORD flags);

// Marks an open file to be removed when its last handle closes, or unmarks it.
bool MarkForDeletion(HANDLE handle, bool remove);

// A new hidden file of a random name in `folder`, opened for writing and for deletion
// (shared for deletion too, so that an interruption can remove it while it is open).
// `path` is set to its path; on failure GetLastError says why.
HANDLE CreateTempFileIn(const std::wstring& folder, std::wstring& path);

}  // namespace varnel::win32

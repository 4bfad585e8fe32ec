#pragma once

// An owned Windows handle, and what a file's handle tells about it.

#include "varnel/FileSystem.h"

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace varnel::win32 {

class Handle {
public:
    explicit Handle(HANDLE handle = INVALID_HANDLE_VALUE) : handle_(handle) {}
    Handle(Handle&& other) noexcept : handle_(other.release()) {}
    Handle& operator=(Handle&& other) noexcept
    {
        if (this != &other) {
            Close();
            handle_ = other.release();
        }
        return *this;
    }
    ~Handle() { Close(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return handle_; }
    HANDLE release() { return std::exchange(handle_, INVALID_HANDLE_VALUE); }
    // False when the system reports an error closing it (a write it could not finish).
    bool Close()
    {
        if (!valid())
            return true;
        return ::CloseHandle(release()) != 0;
    }

private:
    HANDLE handle_;
};

inline Handle Open(const std::wstring& path, DWORD access, DWORD share, DWORD disposition, DWORD flags)
{
    return Handle(::CreateFileW(path.c_str(), access, share, nullptr, disposition, flags, nullptr));
}

// A file's identity: the volume's serial number and the file's index on it.
inline FileId IdOf(const BY_HANDLE_FILE_INFORMATION& info)
{
    return FileId{info.dwVolumeSerialNumber,
                  (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

inline std::uint64_t SizeOf(const BY_HANDLE_FILE_INFORMATION& info)
{
    return (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
}

// The identity of the file on a disk behind `handle`; nothing for a console, a pipe or
// another device, which have none.
inline std::optional<FileId> IdOfHandle(HANDLE handle)
{
    BY_HANDLE_FILE_INFORMATION info{};
    if (::GetFileType(handle) != FILE_TYPE_DISK || !::GetFileInformationByHandle(handle, &info))
        return std::nullopt;
    return IdOf(info);
}

}  // namespace varnel::win32

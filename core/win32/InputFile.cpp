#include "win32/InputFile.h"

#include "Errors.h"
#include "varnel/win32/Utf16.h"
#include "ZoneMark.h"

#include <algorithm>

namespace varnel::win32 {

namespace {

struct Access {
    DWORD share;
    DWORD flags;
};

Access AccessFor(DiskInput::Use use)
{
    switch (use) {
    case DiskInput::Use::Scan:
        return {FILE_SHARE_READ | FILE_SHARE_WRITE, FILE_ATTRIBUTE_NORMAL};
    case DiskInput::Use::Copy:
        return {0, FILE_FLAG_SEQUENTIAL_SCAN};
    case DiskInput::Use::ReadBack:
        break;
    }
    // Sharing deletion too: a joined file being read back must not stand in the way of a
    // save that puts a new file in its place (the handle reads the old one to the end).
    return {FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_FLAG_RANDOM_ACCESS};
}

// The most one ReadFile call is asked for: a console or a pipe may refuse much more.
constexpr std::size_t kLargestCall = std::size_t{1} << 20;

}  // namespace

ErrorOr<std::unique_ptr<DiskInput>> DiskInput::Open(const std::string& path, Use use)
{
    const auto wide = ApiPath(path);
    if (!wide)
        return ErrorFor(ERROR_INVALID_NAME, path);
    if (wide->empty())
        return ErrorFor(ERROR_PATH_NOT_FOUND, path);
    const Access access = AccessFor(use);
    Handle handle = win32::Open(*wide, GENERIC_READ, access.share, OPEN_EXISTING, access.flags);
    if (!handle.valid())
        return LastError(path);
    if (::GetFileType(handle.get()) != FILE_TYPE_DISK)
        return ErrorFor(ERROR_ACCESS_DENIED, path);
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(handle.get(), &info))
        return LastError(path);
    // A folder opens as well with some flags; it is not a file to read.
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        return ErrorFor(ERROR_ACCESS_DENIED, path);
    return std::make_unique<DiskInput>(std::move(handle), path, info);
}

DiskInput::DiskInput(Handle handle, std::string path, const BY_HANDLE_FILE_INFORMATION& info)
    : handle_(std::move(handle)), path_(std::move(path)), size_(SizeOf(info)), id_(IdOf(info))
{
}

Status DiskInput::Close()
{
    if (!handle_.Close())
        return LastError(path_);
    return {};
}

FileTimes DiskInput::Times() const
{
    // The last write time; Windows moves it on every write through any handle.
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(handle_.get(), &info))
        return {};
    const auto time = static_cast<std::int64_t>((std::uint64_t{info.ftLastWriteTime.dwHighDateTime} << 32) |
                                                info.ftLastWriteTime.dwLowDateTime);
    return FileTimes{time, 0};
}

std::optional<std::string> DiskInput::ZoneMark()
{
    const auto wide = ApiPath(path_);
    if (!wide || !KeepsNamedStreams(handle_.get()))
        return std::nullopt;
    return ReadZoneMark(*wide);
}

ErrorOr<std::size_t> DiskInput::ReadFrom(std::optional<std::uint64_t> offset, std::span<std::byte> buffer)
{
    return ReadUntilFull(handle_.get(), offset, buffer, path_);
}

ErrorOr<std::size_t> ReadUntilFull(HANDLE handle, std::optional<std::uint64_t> offset, std::span<std::byte> buffer,
                                   const std::string& path)
{
    std::size_t done = 0;
    while (done < buffer.size()) {
        OVERLAPPED where{};
        if (offset) {
            const std::uint64_t at = *offset + done;
            where.Offset = static_cast<DWORD>(at);
            where.OffsetHigh = static_cast<DWORD>(at >> 32);
        }
        const auto wanted = static_cast<DWORD>(std::min(buffer.size() - done, kLargestCall));
        DWORD got = 0;
        if (!::ReadFile(handle, buffer.data() + done, wanted, &got, offset ? &where : nullptr)) {
            // Asked for bytes behind the end (the file shrank: the caller decides), or a
            // pipe whose writer has closed it: either way the bytes have ended.
            const DWORD error = ::GetLastError();
            if (error == ERROR_HANDLE_EOF || error == ERROR_BROKEN_PIPE)
                break;
            return ErrorFor(error, path);
        }
        if (got == 0)
            break;
        done += got;
    }
    return done;
}

}  // namespace varnel::win32

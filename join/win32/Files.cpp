/*
 * Wraps the Win32 file calls so that opening and writing report failure as JoinError values, while
 * the calls that return a bare handle or bool leave the reason in the thread's last error.
 * LastError reads that value, so it has to run before another API call can overwrite it.
 * OpenDiskFile builds on Open and hands back the handle together with the information that IdOf
 * and SizeOf decode.
 */
#include "Files.h"

#include "Errors.h"
#include "Utf16.h"

#include <algorithm>
#include <iterator>
#include <random>

namespace varnel::win32 {

JoinError ErrorFor(DWORD error, const std::string& path)
{
    return JoinError{ErrorKind::Io, path, IoCodeForWin32Error(error), static_cast<int>(error)};
}

JoinError LastError(const std::string& path)
{
    return ErrorFor(::GetLastError(), path);
}

FileId IdOf(const BY_HANDLE_FILE_INFORMATION& info)
{
    // The cast comes before the shift because shifting a 32-bit value by 32 is undefined; high 1
    // and low 2 give 0x100000002.
    return FileId{info.dwVolumeSerialNumber,
                  (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

std::uint64_t SizeOf(const BY_HANDLE_FILE_INFORMATION& info)
{
    return (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
}

Status WriteAll(HANDLE handle, std::span<const std::byte> data, const std::string& path, bool* wroteSome)
{
    while (!data.empty()) {
        // WriteFile counts in 32 bits: uncapped, 4 GiB would be cast to 0. With the cap, 3 GiB
        // goes out in three calls or more.
        const auto wanted = static_cast<DWORD>(std::min<std::size_t>(data.size(), 1U << 30));
        DWORD written = 0;
        if (!::WriteFile(handle, data.data(), wanted, &written, nullptr))
            return LastError(path);
        // A success that wrote nothing would repeat this loop forever, so it ends as a full disk.
        if (written == 0)
            return ErrorFor(ERROR_DISK_FULL, path);
        if (wroteSome != nullptr)
            *wroteSome = true;
        data = data.subspan(written);
    }
    return {};
}

ErrorOr<DiskFile> OpenDiskFile(const std::string& path, DWORD share, DWORD flags)
{
    const auto wide = ApiPath(path);
    if (!wide)
        return ErrorFor(ERROR_INVALID_NAME, path);
    if (wide->empty())
        return ErrorFor(ERROR_PATH_NOT_FOUND, path);
    DiskFile file{Handle(Open(*wide, GENERIC_READ, share, OPEN_EXISTING, flags))};
    if (!file.handle.valid())
        return LastError(path);
    // OpenForCopy looks for this error code before it compares identities.
    if (::GetFileType(file.handle.get()) != FILE_TYPE_DISK)
        return ErrorFor(ERROR_ACCESS_DENIED, path);
    if (!::GetFileInformationByHandle(file.handle.get(), &file.info))
        return LastError(path);
    return file;
}

HANDLE Open(const std::wstring& path, DWORD access, DWORD share, DWORD disposition, DWORD flags)
{
    return ::CreateFileW(path.c_str(), access, share, nullptr, disposition, flags, nullptr);
}

bool MarkForDeletion(HANDLE handle, bool remove)
{
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = remove ? TRUE : FALSE;
    return ::SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

HANDLE CreateTempFileIn(const std::wstring& folder, std::wstring& path)
{
    static constexpr wchar_t kAlphabet[] = L"abcdefghijklmnopqrstuvwxyz0123456789";
    static std::mt19937_64 generator{std::random_device{}() ^ ::GetTickCount64() ^ ::GetCurrentProcessId()};
    // The array's size of 37 counts the closing null, so 35 is the index of the last character,
    // '9'.
    std::uniform_int_distribution<std::size_t> pick(0, std::size(kAlphabet) - 2);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::wstring name = L".varnel-";
        for (int i = 0; i < 10; ++i)
            name += kAlphabet[pick(generator)];
        path = folder + L"\\" + name + L".tmp";
        const HANDLE handle = Open(path, GENERIC_WRITE | DELETE, FILE_SHARE_DELETE, CREATE_NEW,
                                   FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_SEQUENTIAL_SCAN);
        // Only a name already taken earns another try.
        if (handle != INVALID_HANDLE_VALUE || ::GetLastError() != ERROR_FILE_EXISTS)
            return handle;
    }
    return INVALID_HANDLE_VALUE;
}

}  // namespace varnel::win32

/*
 * Reads and writes a file's mark by opening its stream under the file's path plus a suffix.
 * KeepsNamedStreams has to be asked first, as DiskInput::ZoneMark does, because neither the read
 * nor the write checks the volume itself.
 */
#include "ZoneMark.h"

#include "Handle.h"

namespace varnel::win32 {

namespace {

constexpr const wchar_t* kStream = L":Zone.Identifier";

// A mark is a few lines of text; a longer stream is cut here rather than read whole.
constexpr DWORD kLargestMark = 64 * 1024;

}  // namespace

bool KeepsNamedStreams(HANDLE handle)
{
    DWORD flags = 0;
    return ::GetVolumeInformationByHandleW(handle, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0) &&
           (flags & FILE_NAMED_STREAMS) != 0;
}

std::optional<std::string> ReadZoneMark(const std::wstring& path)
{
    const Handle stream =
        Open(path + kStream, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING, 0);
    if (!stream.valid())
        return std::nullopt;
    std::string mark(kLargestMark, '\0');
    DWORD got = 0;
    // An empty stream counts as no mark.
    if (!::ReadFile(stream.get(), mark.data(), kLargestMark, &got, nullptr) || got == 0)
        return std::nullopt;
    mark.resize(got);
    return mark;
}

bool WriteZoneMark(const std::wstring& path, const std::string& mark)
{
    // CREATE_ALWAYS empties an existing mark, so no tail of a longer one stays behind.
    Handle stream = Open(path + kStream, GENERIC_WRITE, 0, CREATE_ALWAYS, 0);
    if (!stream.valid())
        return false;
    DWORD written = 0;
    if (!::WriteFile(stream.get(), mark.data(), static_cast<DWORD>(mark.size()), &written, nullptr))
        return false;
    // WriteFile can succeed with a short count and then sets no error, so the caller's reason is
    // set here.
    if (written != mark.size()) {
        ::SetLastError(ERROR_DISK_FULL);
        return false;
    }
    return stream.Close();
}

}  // namespace varnel::win32

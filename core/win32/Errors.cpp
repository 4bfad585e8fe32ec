#include "Errors.h"

#include <windows.h>

#include <array>

namespace varnel::win32 {

namespace {

struct ErrorCode {
    DWORD error;
    int code;
};

// The errors whose code is not Windows' own number: both of its "disk full" errors
// read as Disk full, whichever of them the file system chose.
constexpr std::array kIoCodes{
    ErrorCode{ERROR_DISK_FULL, IoCode::DiskFull},
    ErrorCode{ERROR_HANDLE_DISK_FULL, IoCode::DiskFull},
};

}  // namespace

int IoCodeFor(unsigned long error)
{
    for (const auto& entry : kIoCodes) {
        if (entry.error == error)
            return entry.code;
    }
    return static_cast<int>(error);
}

Error ErrorFor(unsigned long error, const std::string& path)
{
    return Error{ErrorKind::Io, path, IoCodeFor(error), static_cast<int>(error)};
}

Error LastError(const std::string& path)
{
    return ErrorFor(::GetLastError(), path);
}

}  // namespace varnel::win32

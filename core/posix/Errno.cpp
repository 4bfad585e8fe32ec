/*
 * Turns the errno of a failed call into an Error: an empty path and ENOENT are judged by the path,
 * other values by a table, and the raw errno is kept beside the code.
 */
#include "Errno.h"

#include "PathParts.h"

#include <array>
#include <cerrno>
#include <sys/stat.h>

namespace varnel::posix {

namespace {

struct ErrnoCode {
    int error;
    int code;
};

constexpr std::array kErrnoCodes{
    ErrnoCode{ENOENT, IoCode::FileNotFound},  // or InvalidFilename, see IoCodeForErrno
    ErrnoCode{ENOTDIR, IoCode::InvalidFilename},
    ErrnoCode{ENAMETOOLONG, IoCode::InvalidFilename},
    ErrnoCode{ELOOP, IoCode::InvalidFilename},
    ErrnoCode{EMFILE, IoCode::TooManyOpenFiles},
    ErrnoCode{ENFILE, IoCode::TooManyOpenFiles},
    ErrnoCode{EACCES, IoCode::AccessDenied},
    ErrnoCode{EPERM, IoCode::AccessDenied},
    ErrnoCode{EROFS, IoCode::AccessDenied},
    ErrnoCode{EISDIR, IoCode::AccessDenied},
    ErrnoCode{ETXTBSY, IoCode::AccessDenied},
    ErrnoCode{ENOSPC, IoCode::DiskFull},
    ErrnoCode{EDQUOT, IoCode::DiskFull},
    ErrnoCode{EFBIG, IoCode::DiskFull},
};

bool IsDirectory(const std::string& path)
{
    struct stat st {};
    // Links are followed, and a stat that fails for whatever reason, EACCES included, counts as no
    // directory.
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

Error ErrorFor(int error, const std::string& path, const std::string& judgedPath)
{
    Error joinError{ErrorKind::Io, path, IoCodeForErrno(error, judgedPath), error};
    // EFBIG shares DiskFull with ENOSPC and EDQUOT, so this flag and the raw errno tell it apart.
    joinError.fileTooLarge = error == EFBIG;
    return joinError;
}

int IoCodeForErrno(int error, const std::string& path)
{
    if (path.empty())
        return IoCode::InvalidFilename;
    if (error == ENOENT)
        return IsDirectory(ParentOf(path)) ? IoCode::FileNotFound : IoCode::InvalidFilename;
    for (const auto& entry : kErrnoCodes) {
        if (entry.error == error)
            return entry.code;
    }
    // EIO, 5 on Linux, is not in the table and becomes 1005.
    return kUnlistedErrnoBase + error;
}

}  // namespace varnel::posix

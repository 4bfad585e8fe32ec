#pragma once

#include "varnel/Error.h"

#include <string>

namespace varnel::posix {

// The I/O error code for a failed POSIX call on `path`. A missing file in a folder that
// exists is "not found"; a missing folder on the way makes the name "invalid"; errno
// values without a listed meaning map clear of the listed codes.
int IoCodeForErrno(int error, const std::string& path);

inline constexpr int kUnlistedErrnoBase = 1000;

// The error for a failed POSIX call: reported for `path`, with its code judged by
// `judgedPath` (the place a link led to, where that differs).
Error ErrorFor(int error, const std::string& path, const std::string& judgedPath);
inline Error ErrorFor(int error, const std::string& path)
{
    return ErrorFor(error, path, path);
}

}  // namespace varnel::posix

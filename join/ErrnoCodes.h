#pragma once

#include <string>

namespace varnel {

// The I/O error code for a failed POSIX call on `path`. A missing file in a folder that
// exists is "not found"; a missing folder on the way makes the name "invalid"; errno
// values without a listed meaning map clear of the listed codes.
int IoCodeForErrno(int error, const std::string& path);

inline constexpr int kUnlistedErrnoBase = 1000;

}  // namespace varnel

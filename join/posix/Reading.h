#pragma once

// The POSIX file system's reading side, kept apart from its join side.

#include "FileSystem.h"

namespace varnel {

ErrorOr<std::unique_ptr<ReadableFile>> OpenReadablePosix(const std::string& path);
ErrorOr<std::unique_ptr<Folder>> OpenFolderPosix(const std::string& path);

}  // namespace varnel

#pragma once

// The Windows file system's reading side, kept apart from its join side.

#include "FileSystem.h"

namespace varnel {

ErrorOr<std::unique_ptr<ReadableFile>> OpenReadableWin32(const std::string& path);
ErrorOr<std::unique_ptr<Folder>> OpenFolderWin32(const std::string& path);

}  // namespace varnel

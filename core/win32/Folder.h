#pragma once

// The one way the Windows file layer makes a regular file, for the join's output and
// for extracted files alike: written aside, as a hidden file in the folder it will
// stand in, and put in place only by Commit.

#include "varnel/FileSystem.h"

#include <memory>
#include <optional>
#include <string>

namespace varnel::win32 {

// A file placed with ReplaceKeepingAttributes also keeps the old file's attributes
// (hidden, system, archive, not indexed), its security, its creation time and its
// streams. The old file must be one that could be written in place: a read-only file, a
// folder or a file another program holds is refused when the output is created.

// A new file for `target` (a full path in the long-path form where it needs one),
// written aside in `folder`. It is marked to vanish when closed, so that even a killed
// process leaves nothing, and RemovePendingOutput removes it until Commit places it.
// Errors name `shown`, the path as the user knows it. A `zoneMark` is given to the file
// before it takes its name.
ErrorOr<std::unique_ptr<OutputFile>> CreateAside(const std::wstring& folder, const std::wstring& target,
                                                 const std::string& shown, Placing placing,
                                                 const std::optional<std::string>& zoneMark = std::nullopt);

// An existing folder (following links to it), held open, to create files in by name.
ErrorOr<std::unique_ptr<Folder>> OpenFolder(const std::string& path);

}  // namespace varnel::win32

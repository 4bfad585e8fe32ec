#pragma once

// An extraction's many small new files, made through the kernel's ring in batches: a
// call per step for a few hundred files, where the plain calls take one per step and
// file. They end as the plain calls would have left them (NewFileRules.h holds the
// rules both ways follow).

#include "varnel/FileSystem.h"

#include <cstddef>
#include <functional>
#include <span>
#include <string>

namespace varnel::posix {

struct FolderHandle;

// Makes the files given one at a time with plain calls, as Folder::MakeFiles promises.
using MakeOneByOne = std::function<std::size_t(std::span<NewFile> files)>;

// Makes `files` in `folder` (shown as `path` in errors) as Folder::MakeFiles promises:
// those the ring may make through it, in batches, and any other through `oneByOne`, as
// every one where there is no ring or it writes no files.
std::size_t CreateNewFiles(FolderHandle& folder, const std::string& path, std::span<NewFile> files,
                           const MakeOneByOne& oneByOne);

// Which way CreateNewFiles makes files placed as `placing` in `folder`, for --verbose:
// the ring, or plain calls and why.
std::string DescribeNewFiles(FolderHandle& folder, Placing placing);

}  // namespace varnel::posix

#pragma once

// Which file systems the kernel serves itself, from its own page cache: ext2/3/4, XFS,
// Btrfs and tmpfs. Closing a file there never reports an error (they have no flush
// operation), and the ring's answers are exactly those of the plain calls. Elsewhere,
// network and FUSE file systems above all, neither holds: a close may report a write
// lost, and a read through the ring may report more bytes than the file system gave
// (a FUSE file system answering a read short is taken as having filled the buffer), so
// those files are read and written with plain calls.

#include <string>

namespace varnel::posix {

// Of the folder or file open as `fd`; false when it cannot be told.
bool OnLocalFileSystem(int fd);
// Of whatever `path` names now, following links.
bool OnLocalFileSystem(const std::string& path);

// Whether the file open as `fd` lies on FAT or exFAT, which keep no modes at all.
bool KeepsNoModes(int fd);

}  // namespace varnel::posix

#include "FileSystemKind.h"

#include <sys/vfs.h>

namespace varnel::posix {

namespace {

// linux/magic.h
bool IsLocal(const struct statfs& fs)
{
    switch (fs.f_type) {
    case 0xEF53:      // ext2, ext3, ext4
    case 0x58465342:  // XFS
    case 0x9123683E:  // Btrfs
    case 0x01021994:  // tmpfs
        return true;
    default:
        return false;
    }
}

}  // namespace

bool OnLocalFileSystem(int fd)
{
    struct statfs fs {};
    return ::fstatfs(fd, &fs) == 0 && IsLocal(fs);
}

bool OnLocalFileSystem(const std::string& path)
{
    struct statfs fs {};
    return ::statfs(path.c_str(), &fs) == 0 && IsLocal(fs);
}

}  // namespace varnel::posix

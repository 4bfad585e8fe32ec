/*
 * Compares the type number the kernel reports for a file system with short fixed lists.
 */
#include "FileSystemKind.h"

#include <sys/vfs.h>

namespace varnel::posix {

namespace {

// What statfs calls each file system this layer tells apart (linux/magic.h).
using Magic = decltype(statfs::f_type);
constexpr Magic kExt = 0xEF53;  // ext2, ext3, ext4
constexpr Magic kXfs = 0x58465342;
constexpr Magic kBtrfs = 0x9123683E;
constexpr Magic kTmpfs = 0x01021994;
constexpr Magic kFat = 0x4d44;
constexpr Magic kExfat = 0x2011BAB0;

bool IsLocal(const struct statfs& fs)
{
    // FAT and exFAT are left out even on a disk of this machine, and a type not listed counts as
    // not local.
    return fs.f_type == kExt || fs.f_type == kXfs || fs.f_type == kBtrfs || fs.f_type == kTmpfs;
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

bool KeepsNoModes(int fd)
{
    struct statfs fs {};
    // A failed call gives false too, so false does not prove that modes are kept.
    return ::fstatfs(fd, &fs) == 0 && (fs.f_type == kFat || fs.f_type == kExfat);
}

}  // namespace varnel::posix

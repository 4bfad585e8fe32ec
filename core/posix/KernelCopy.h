#pragma once

// Copies between two POSIX descriptors inside the kernel (copy_file_range), the way
// coreutils does: the bytes never pass through this process, and file systems that
// can share extents or copy on the server do so.

#include "varnel/Error.h"

#include <cstdint>
#include <string>
#include <sys/types.h>

namespace varnel::posix {

// The descriptor behind a POSIX file object, so that the output side can copy from it
// inside the kernel.
class PosixDescriptor {
public:
    virtual int Descriptor() const = 0;
    // The path it was opened by, for messages.
    virtual const std::string& PathName() const = 0;

protected:
    ~PosixDescriptor() = default;
};

struct KernelCopied {
    std::uint64_t count = 0;
    // The kernel or the file system cannot copy between these two (EXDEV, EINVAL,
    // EOPNOTSUPP, ENOSYS and their like); the caller goes on with its own buffer.
    bool refused = false;
};

// Copies up to `count` bytes from `in` (at `*inOffset`, which advances, or from its
// position when null) to `out` at its position. Stops early when the input ends. A
// failure that is no refusal (a full disk, an I/O error) is an error for `outPath`
// unless the input caused it.
ErrorOr<KernelCopied> CopyInKernel(int in, off_t* inOffset, int out, std::uint64_t count, const std::string& inPath,
                                   const std::string& outPath);

}  // namespace varnel::posix

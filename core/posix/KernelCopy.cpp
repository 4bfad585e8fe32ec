#include "KernelCopy.h"

#include "Errno.h"
#include "SystemCalls.h"

#include <algorithm>
#include <cerrno>
#include <unistd.h>

namespace varnel::posix {

namespace {

// Answers that mean "not between these files", after which a plain copy works.
bool IsRefusal(int error)
{
    switch (error) {
    case EXDEV:       // different file systems, on kernels before 5.3 or after 5.19
    case EINVAL:      // a file system or file type that has no such copy
    case EOPNOTSUPP:  // the same on some file systems
    case ENOSYS:      // a kernel without the call
    case EBADF:       // an input opened in a way the call does not accept (O_APPEND output)
    case ETXTBSY:     // a swap file
    case EPERM:       // an immutable or append-only output
    case EIO:         // some FUSE and network file systems answer thus when they cannot
        return true;
    default:
        return false;
    }
}

// Never more than this in one call, so that a signal is answered between calls.
constexpr std::size_t kMaxStep = std::size_t{1} << 30;

}  // namespace

ErrorOr<KernelCopied> CopyInKernel(int in, off_t* inOffset, int out, std::uint64_t count, const std::string& inPath,
                                   const std::string& outPath)
{
    KernelCopied copied;
    while (copied.count < count) {
        const auto step = static_cast<std::size_t>(std::min<std::uint64_t>(count - copied.count, kMaxStep));
        const ssize_t n = posix::RetryInterrupted([&] { return ::copy_file_range(in, inOffset, out, nullptr, step, 0); });
        if (n < 0) {
            // Only a refusal before anything was copied falls back: once bytes have
            // moved, the call works between these files and a later failure is real.
            if (copied.count == 0 && IsRefusal(errno)) {
                copied.refused = true;
                return copied;
            }
            // Which side failed the call does not say; a full disk is the output's.
            const int error = errno;
            const bool outputFull = error == ENOSPC || error == EDQUOT || error == EFBIG;
            return ErrorFor(error, outputFull ? outPath : inPath);
        }
        if (n == 0)
            break;  // the input ended
        copied.count += static_cast<std::uint64_t>(n);
    }
    return copied;
}

}  // namespace varnel::posix

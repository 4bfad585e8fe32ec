#pragma once

// The small chores every POSIX file in the layer shares, each written once: the identity
// of a file, a call retried after a signal interrupted it, and the close whose failure
// means a lost write.

#include "varnel/FileSystem.h"

#include <cerrno>
#include <cstdint>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace varnel::posix {

inline FileId IdOf(const struct stat& st)
{
    return FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

inline FileId IdOf(const struct statx& st)
{
    return FileId{static_cast<std::uint64_t>(makedev(st.stx_dev_major, st.stx_dev_minor)), st.stx_ino};
}

// Runs `call` (a system call answering -1 and errno on failure) again for as long as a
// signal interrupts it before it did anything.
template <typename Call>
auto RetryInterrupted(Call call)
{
    for (;;) {
        const auto result = call();
        if (result >= 0 || errno != EINTR)
            return result;
    }
}

// Whether a call failed for want of descriptors (the process's or the system's), which
// says nothing about the file it was for.
inline bool OutOfDescriptors(int error)
{
    return error == EMFILE || error == ENFILE;
}

// Closes `fd` and returns 0, or the errno of a close that reported a lost write. Linux
// releases the descriptor even when the close was interrupted, so EINTR is no failure
// and the close is never repeated (the number may already be another file's).
inline int CloseDescriptor(int fd)
{
    if (::close(fd) != 0 && errno != EINTR)
        return errno;
    return 0;
}

}  // namespace varnel::posix

// A join's output path, followed as `cat > PATH` would follow it, to the stream or the
// regular file that the bytes are for.

#include "OutputPath.h"

#include "Errno.h"
#include "PathParts.h"
#include "posix/Folder.h"
#include "posix/StreamOutput.h"
#include "varnel/Try.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace varnel::posix {

namespace {

// As many links as the kernel follows in one lookup.
constexpr int kMaxLinks = 40;

std::string NameOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool AllDigits(const std::string& text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Where the output's bytes go: a stream to write in place, or a file in a folder.
struct Destination {
    int streamFd = -1;
    std::string filePath;  // when no stream: the regular file, or the place for a new one
};

// An open descriptor named by a link in /proc/PID/fd or /proc/PID/task/TID/fd (where
// /dev/stdout and /dev/fd/N lead): such a link names an open file description, not a
// place in a folder, and replacing the file it reaches would pull the file from under
// whoever holds it. Returns the descriptor to write to, -1 when `path` is no such
// link, or an error.
ErrorOr<int> OpenDescriptorLink(const std::string& path, const std::string& userPath)
{
    const std::string name = NameOf(path);
    if (!AllDigits(name))
        return -1;
    char* folder = ::realpath(ParentOf(path).c_str(), nullptr);
    if (folder == nullptr)
        return -1;
    const std::string resolved = folder;
    std::free(folder);

    // "/proc/PID/fd" or "/proc/PID/task/TID/fd"
    std::vector<std::string> parts;
    for (std::size_t begin = 1; begin <= resolved.size();) {
        const std::size_t end = std::min(resolved.find('/', begin), resolved.size());
        parts.push_back(resolved.substr(begin, end - begin));
        begin = end + 1;
    }
    const bool processFds = parts.size() == 3 && parts[0] == "proc" && AllDigits(parts[1]) && parts[2] == "fd";
    const bool threadFds = parts.size() == 5 && parts[0] == "proc" && AllDigits(parts[1]) && parts[2] == "task" &&
                           AllDigits(parts[3]) && parts[4] == "fd";
    if (!processFds && !threadFds)
        return -1;

    if (std::stol(parts[1]) == static_cast<long>(::getpid())) {
        // Our own descriptor: a duplicate shares its position, so the bytes land where
        // the shell or the caller expects them, between what came before and after.
        const int own = std::stoi(name);
        const int flags = ::fcntl(own, F_GETFL);
        if (flags < 0)
            return ErrorFor(errno, userPath);
        if ((flags & O_ACCMODE) == O_RDONLY)
            return ErrorFor(EBADF, userPath);
        const int fd = ::fcntl(own, F_DUPFD_CLOEXEC, 0);
        if (fd < 0)
            return ErrorFor(errno, userPath);
        return fd;
    }
    // Another process's descriptor cannot be shared: append to what it reaches.
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return ErrorFor(errno, userPath, path);
    return fd;
}

// Follows the output path's links one by one, as `cat > PATH` would, to the stream or
// the file (existing or not) that the bytes are for. A dangling link leads to the
// place where its target is to be created; a link that cannot be followed is an error,
// never a reason to replace the link itself.
ErrorOr<Destination> Resolve(const std::string& path)
{
    if (path.empty())
        return ErrorFor(ENOENT, path);
    std::string current = path;
    for (int links = 0; links <= kMaxLinks; ++links) {
        if (const int descriptor = TRY(OpenDescriptorLink(current, path)); descriptor >= 0)
            return Destination{descriptor, {}};

        struct stat st {};
        if (::lstat(current.c_str(), &st) != 0) {
            if (errno == ENOENT)
                return Destination{-1, current};
            return ErrorFor(errno, path, current);
        }
        if (S_ISLNK(st.st_mode)) {
            std::string target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
            const ssize_t n = ::readlink(current.c_str(), target.data(), target.size());
            if (n < 0)
                return ErrorFor(errno, path, current);
            if (static_cast<std::size_t>(n) == target.size())
                return ErrorFor(ENAMETOOLONG, path, current);  // the link grew meanwhile
            target.resize(static_cast<std::size_t>(n));
            current = target.starts_with('/') ? target : ParentOf(current) + "/" + target;
            continue;
        }
        if (S_ISDIR(st.st_mode))
            return ErrorFor(EISDIR, path, current);
        if (S_ISREG(st.st_mode))
            return Destination{-1, current};
        // A FIFO, a device or a socket.
        const int fd = ::open(current.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (fd < 0)
            return ErrorFor(errno, path, current);
        return Destination{fd, {}};
    }
    return ErrorFor(ELOOP, path);
}

}  // namespace

ErrorOr<std::unique_ptr<OutputFile>> CreateOutput(const std::string& path)
{
    const Destination destination = TRY(Resolve(path));
    if (const int fd = destination.streamFd; fd >= 0)
        return MakeStreamOutput(fd, path);
    const std::string& filePath = destination.filePath;
    const std::string name = NameOf(filePath);
    if (name.empty())
        return ErrorFor(EISDIR, path, filePath);
    auto folder = TRY(PosixFolder::Open(ParentOf(filePath), path, filePath));
    // Replaced as writing into it would have: its owner, group and mode stay.
    return folder->MakeFileShownAs(name, Placing::ReplaceKeepingAttributes, path, filePath);
}

}  // namespace varnel::posix

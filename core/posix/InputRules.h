#pragma once

// What an input must be, written once as a function of what the kernel answered, for
// both ways of carrying out the scan and the copy: the plain system calls one file at a
// time, and the ring's batches.

#include "varnel/FileSystem.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>

struct statx;

namespace varnel::posix {

// What a stat of a file said of it, or the errno it failed with.
struct Measure {
    int error = 0;
    mode_t mode = 0;
    std::uint64_t size = 0;
    FileId id;
};

Measure MeasureOf(const struct stat& st);
Measure MeasureOf(const struct statx& st);

// An input the scan measured: a regular file; anything else is refused as access
// denied, so that a FIFO or a device never holds the run up.
Status CheckScanned(const Measure& measure, const std::string& path);

// The file a path names at the copy: the very file the scan measured and still at least
// as long, else InputChanged (another file renamed or linked over the path, even a link
// to /dev/zero, would fill the entry with bytes that are not the input's).
Status CheckStillScanned(const Measure& measure, const std::string& path, FileId scannedId,
                         std::uint64_t scannedSize);

// Reads `buffer` whole from `fd` at `offset`, going on after a read that answered less,
// as a read from a network or FUSE file system may; stops early only where the file ends.
// Returns the count read, `done` included (bytes the caller had already read there).
ErrorOr<std::size_t> ReadUntilFull(int fd, std::span<std::byte> buffer, std::size_t done, const std::uint64_t* offset,
                                   const std::string& path);

// Open flags of every input, whichever way it is read. O_NONBLOCK so that a FIFO without
// a writer cannot hang the open; it changes nothing for a regular file read plainly.
inline constexpr int kInputFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

// How many descriptors the inputs of a join may hold open at once: within the process's
// limit on open files (raised to its hard limit as far as useful), leaving room for
// everything else the process opens. Beyond it an input is opened again for its copy,
// and checked to be the file the scan measured.
class DescriptorBudget {
public:
    // Whether one more input may stay open; takes it from the budget when so.
    static bool TakeOne();
    // An input descriptor taken from the budget was closed.
    static void GiveBack();
    // How many more may be opened at once now (at least one: a lone file always may).
    static std::size_t Free();
    // A seam for tests: while set, no input stays open from the scan, as though the
    // budget were spent.
    static void KeepNoneForTests(bool none);
};

}  // namespace varnel::posix

#pragma once

// The scan and the read of many small inputs through the kernel's ring: one system call
// per step for a few hundred files instead of three or four per file. Each answers as
// the plain calls would, by the same rules (InputRules.h).

#include "varnel/FileSystem.h"

#include <span>

namespace varnel::posix {

class Ring;

// Files kept for the copy are opened and measured through their descriptors, so what
// is kept is what was measured; the others are measured by their path alone, and their
// copy makes sure the path still names that file.
void ScanThroughRing(Ring& ring, std::span<InputScan> scans);

// Reads each input whole, as ReadOne would. An input on a file system whose reads the
// ring may misreport (FileSystemKind.h), and one the ring finds no descriptor for, is
// read by ReadOne through `fileSystem`.
void ReadThroughRing(Ring& ring, std::span<InputRead> reads, FileSystem& fileSystem);

}  // namespace varnel::posix

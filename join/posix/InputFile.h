#pragma once

// Files read on POSIX: one descriptor-backed kind serves the join's scan and copy and
// the reading back of joined files.

#include "FileSystem.h"

#include <memory>
#include <span>
#include <string>

namespace varnel::posix {

// Never blocks on a FIFO or a device: anything but a regular file is refused.
ErrorOr<std::unique_ptr<InputFile>> OpenForScan(const std::string& path);
ErrorOr<std::unique_ptr<InputFile>> OpenForCopy(const std::string& path, FileId scannedId, std::uint64_t scannedSize);
ErrorOr<std::unique_ptr<ReadableFile>> OpenReadable(const std::string& path);
// A file read once from start to end, such as a list of inputs: any kind but a folder;
// an empty path is standard input.
ErrorOr<std::unique_ptr<InputFile>> OpenStream(const std::string& path);

// Scan or read a batch of small inputs through io_uring, answering as the plain calls
// would; false, having done nothing, where the kernel offers no ring.
bool ScanThroughRing(std::span<InputScan> scans);
bool ReadThroughRing(std::span<InputRead> reads);

}  // namespace varnel::posix

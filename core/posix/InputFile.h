#pragma once

// Files read on POSIX, opened with plain system calls one at a time. Many small inputs
// go through the kernel's ring instead where it offers one (RingInputs.h); both answer
// alike, by the rules of InputRules.h.

#include "varnel/FileSystem.h"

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

// The scan with plain calls: each input opened and measured, and kept open for the copy
// while the budget of descriptors allows.
void ScanOneByOne(std::span<InputScan> scans);

}  // namespace varnel::posix

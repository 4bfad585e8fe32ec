#pragma once

// The plain way of scanning and reading inputs, one file after another, and the rule that
// every way of reading them shares. A platform that hands many files to the system at
// once answers exactly as these would.

#include "varnel/Error.h"
#include "varnel/FileSystem.h"

#include <functional>
#include <memory>
#include <span>
#include <string>

namespace varnel {

// Reads all of `into` from where `file`'s reading stands. An input that ends before
// gives fewer bytes than the scan measured, and the directory already promises them:
// InputChanged.
Status ReadExactly(InputFile& file, std::span<std::byte> into, const std::string& path);

using OpenInput = std::function<ErrorOr<std::unique_ptr<InputFile>>(const std::string& path)>;

// Opens each input with `open` to measure it, then keeps it open for the copy while
// `mayKeep` says so, or else closes it (a close that fails is the input's error).
void ScanOneByOne(std::span<InputScan> scans, const OpenInput& open, const std::function<bool(InputFile&)>& mayKeep);

// Reads each input whole: from the file kept, else from the one `fileSystem` opens for
// the copy; then closes it.
void ReadOneByOne(std::span<InputRead> reads, FileSystem& fileSystem);
void ReadOne(InputRead& read, FileSystem& fileSystem);

}  // namespace varnel

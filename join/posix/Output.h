#pragma once

// The output side of the POSIX file system (see PosixOutput.cpp).

#include "FileSystem.h"

#include <memory>
#include <string>

namespace varnel::posix {

ErrorOr<std::unique_ptr<OutputFile>> CreateOutput(const std::string& path);

}  // namespace varnel::posix

#pragma once

// A join's output path: a stream, written in place, or a regular file (existing or
// not), made through its folder.

#include "varnel/FileSystem.h"

#include <memory>
#include <string>

namespace varnel::posix {

ErrorOr<std::unique_ptr<OutputFile>> CreateOutput(const std::string& path);

}  // namespace varnel::posix

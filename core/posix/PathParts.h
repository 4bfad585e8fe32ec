#pragma once

#include <string>

namespace varnel::posix {

// The folder part of a path ("." when it has none, "/" for a file in the root).
std::string ParentOf(const std::string& path);

}  // namespace varnel::posix

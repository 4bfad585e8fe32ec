#pragma once

// An output that is a stream (standard output, a FIFO, a device): it holds no content
// that a rename could protect, and whoever opened it expects the bytes in it, so it is
// written in place, at its current position.

#include "varnel/FileSystem.h"

#include <memory>
#include <string>

namespace varnel::posix {

// Takes `fd` over; `userPath` names it in errors.
std::unique_ptr<OutputFile> MakeStreamOutput(int fd, std::string userPath);

}  // namespace varnel::posix

#pragma once

// Errors of the Windows file layer: Windows' own error numbers made into Errors.

#include "varnel/Error.h"

#include <string>

namespace varnel {

namespace win32 {

// The I/O error code for a failed Windows call: Windows' own error number, which the
// codes were taken from, except where the table says otherwise.
int IoCodeFor(unsigned long error);

// The error a failed Windows call on `path` gives.
Error ErrorFor(unsigned long error, const std::string& path);

// The same for the calling thread's last error.
Error LastError(const std::string& path);

}  // namespace win32

}  // namespace varnel

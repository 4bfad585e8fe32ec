#pragma once

// Errors of the Windows file layer: Windows' own error numbers made into JoinErrors.

#include "Error.h"

#include <optional>
#include <string>

namespace varnel {

// The Windows code page a name stands for: "windows-1251", "cp866", "1251", or one of
// the names iconv knows the common ones by ("koi8-r", "utf-8"); nothing for others.
// Defined with the name codec, which is where code pages are understood.
std::optional<unsigned> CodePageFromName(std::string name);

namespace win32 {

// The I/O error code for a failed Windows call: Windows' own error number, which the
// codes were taken from, except where the table says otherwise.
int IoCodeFor(unsigned long error);

// The error a failed Windows call on `path` gives.
JoinError ErrorFor(unsigned long error, const std::string& path);

// The same for the calling thread's last error.
JoinError LastError(const std::string& path);

}  // namespace win32

}  // namespace varnel

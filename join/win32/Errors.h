#pragma once

#include <optional>
#include <string>

namespace varnel {

// The Windows code page a name stands for: "windows-1251", "cp866", "1251", or one of
// the names iconv knows the common ones by ("koi8-r", "utf-8"); nothing for others.
std::optional<unsigned> CodePageFromName(std::string name);

// The I/O error code for a failed Windows call: Windows' own error number, which the
// codes were taken from, except that both of its "disk full" errors read as Disk full.
int IoCodeForWin32Error(unsigned long error);

}  // namespace varnel

#pragma once

namespace varnel {

// The I/O error code for a failed Windows call: Windows' own error number, which the
// codes were taken from, except that both of its "disk full" errors read as Disk full.
int IoCodeForWin32Error(unsigned long error);

}  // namespace varnel

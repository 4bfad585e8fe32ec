#pragma once

// Names for a screen reader where Windows finds none: Windows names an edit box, a list
// or a progress bar from the static text just before it among the dialog's children,
// and a picture from nothing at all.

#include <windows.h>

namespace varnel::win32 {

// Gives `window` this name through the system's accessibility services. False where
// they are missing or refuse (COM not started on this thread, an old system).
bool NameForScreenReader(HWND window, const wchar_t* name);

// The stop icon of a system message box: its static control that shows an icon.
HWND MessageBoxIcon(HWND box);

}  // namespace varnel::win32

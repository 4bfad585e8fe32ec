#pragma once

// The two boxes the program shows, both modal and titled with the application's title:
// the message dialog (the "OK" after a join, the about text) and the error box.

#include <windows.h>

#include <string>

namespace varnel::win32 {

// No icon, the text in the message font with the Cyrillic character set, one "OK" that
// Enter, Esc and the close box all press; at the centre of the screen. Returns once
// dismissed.
void ShowMessage(HWND owner, const std::string& text);

// The system's message box with the stop icon, owned by the application's window; the
// text gets its full stop here.
void ShowErrorBox(const std::string& text);

}  // namespace varnel::win32

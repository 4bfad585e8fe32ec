#pragma once

// The window at the screen's dots per inch. Its table is in pixels at 96 DPI, and at
// any other DPI every number of it is scaled by DPI/96, so the window is drawn sharp
// at its real size instead of being stretched by Windows. The calls that came with
// later Windows versions are looked up at run time: the program still starts on 7.

#include <windows.h>

namespace varnel::win32 {

inline constexpr UINT kDesignDpi = 96;

// Tells Windows the program scales itself, per monitor where Windows can (10 from
// 1703 on), else for the whole system. Call before the first window is made.
void DeclareDpiAware();

// The DPI `window` is shown at: its monitor's where Windows says so, else the
// system's.
UINT DpiOf(HWND window);

// A number of the table at `dpi`, rounded as MulDiv rounds.
inline int Scaled(int pixels, UINT dpi)
{
    return ::MulDiv(pixels, static_cast<int>(dpi), static_cast<int>(kDesignDpi));
}

// Grows a client rectangle by the frame of a window of that style at `dpi`.
void AddFrame(RECT& rect, DWORD style, DWORD exStyle, UINT dpi);

// A dialog re-laid by its own code on WM_DPICHANGED: Windows then leaves its size,
// its fonts and its controls alone (where it would otherwise scale them itself).
void LayOutOnDpiChangeMyself(HWND dialog);

}  // namespace varnel::win32

#pragma once

// Lays a dialog out at the numbers of its template taken as pixels at 96 DPI. Dialog
// units follow the dialog's font, and at "MS Sans Serif" 8 pt they are 1.5 by 1.625
// pixels, which cannot reach every pixel; the main window's table is in pixels.

#include <windows.h>

namespace varnel::win32 {

// Gives every control of `dialog` the place and size its template names, in pixels
// of the dialog's client area, gives the client area the template's size, and puts the
// window's top-left corner at `corner`, or at the template's position on the screen;
// every number of the template scaled from 96 to `dpi`. False when the template cannot
// be read; the dialog then keeps the layout Windows gave it.
bool PlaceAtTemplatePixels(HWND dialog, HINSTANCE instance, const wchar_t* templateName, UINT dpi,
                           const POINT* corner = nullptr);

}  // namespace varnel::win32

#pragma once

// The application: its title, made from the program file's name, and its hidden window,
// which owns the program's windows, carries the taskbar button with the title and the
// icon, and exists from start-up to shutdown.

#include <windows.h>

#include <string>
#include <vector>

namespace varnel::win32 {

// Makes the title and the hidden window; `showCommand` is how Windows asked the program
// to start. A minimised start leaves only the taskbar button, and the main window shows
// once that button is restored.
void CreateApplication(HINSTANCE instance, int showCommand);

HINSTANCE Instance();
HWND ApplicationWindow();
const std::string& ApplicationTitle();

// Shows the main window as the start asked, or leaves it for the taskbar button to
// show; then runs the event loop until the main window is gone.
void Run(HWND mainWindow);

// Disables every window of the program for as long as a modal box is open, then
// enables them again and activates the window that was active before.
class ModalScope {
public:
    ModalScope();
    ~ModalScope();
    ModalScope(const ModalScope&) = delete;
    ModalScope& operator=(const ModalScope&) = delete;

private:
    HWND active_;
    std::vector<HWND> disabled_;
};

}  // namespace varnel::win32

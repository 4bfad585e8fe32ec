// varnel.exe: the window that joins files. It reads no argument, variable or setting of
// its own; everything it does starts from the window.

#include "Application.h"
#include "Dpi.h"
#include "MainUnit.h"

#include <windows.h>
#include <commctrl.h>
#include <objbase.h>

#include <exception>

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int)
{
    // How Windows was asked to start the program: normal, maximised or minimised.
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    ::GetStartupInfoW(&startup);
    const int show = (startup.dwFlags & STARTF_USESHOWWINDOW) ? startup.wShowWindow : SW_SHOWNORMAL;

    // Sharp at any DPI: the window scales itself.
    varnel::win32::DeclareDpiAware();
    // The accessibility services that name the bar and the error box's icon are COM's.
    const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_PROGRESS_CLASS};
    ::InitCommonControlsEx(&controls);
    try {
        varnel::win32::CreateApplication(instance, show);
        TMainForm MainForm;
        varnel::win32::Run(MainForm.Handle());
    } catch (const std::exception&) {
        // Only making the windows can fail here; there is nothing to show it in.
        return 1;
    }
    if (SUCCEEDED(com))
        ::CoUninitialize();
    return 0;
}

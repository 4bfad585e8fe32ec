// varnel-view.exe [FILE]: the viewer's window, with FILE opened when one is given. The
// argument is read as Windows passes it, in UTF-16, so any name and any length arrive.

#include "Dpi.h"
#include "ViewWindow.h"

#include "varnel/win32/Utf16.h"

#include <windows.h>
#include <commctrl.h>
#include <objbase.h>
#include <shellapi.h>

#include <exception>

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show)
{
    varnel::win32::DeclareDpiAware();
    // The file dialogs and the accessibility names are COM's.
    const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_LISTVIEW_CLASSES | ICC_BAR_CLASSES | ICC_PROGRESS_CLASS};
    ::InitCommonControlsEx(&controls);
    int status = 0;
    try {
        varnel::win32::ViewWindow window(instance);
        ::ShowWindow(window.Handle(), show);
        int count = 0;
        if (LPWSTR* arguments = ::CommandLineToArgvW(::GetCommandLineW(), &count)) {
            if (count > 1)
                window.Open(varnel::win32::Narrow(arguments[1]));
            ::LocalFree(arguments);
        }
        status = varnel::win32::RunViewLoop(window);
    } catch (const std::exception&) {
        status = 1;
    }
    if (SUCCEEDED(com))
        ::CoUninitialize();
    return status;
}

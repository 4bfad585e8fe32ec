/*
 * Attaches an accessible name to a window through COM's annotation service, and finds the icon
 * control inside a message box so that a caller can name it.
 */
#include "ScreenReader.h"

#include <initguid.h>

#include <oleacc.h>

namespace varnel::win32 {

bool NameForScreenReader(HWND window, const wchar_t* name)
{
    IAccPropServices* services = nullptr;
    if (FAILED(::CoCreateInstance(CLSID_AccPropServices, nullptr, CLSCTX_INPROC_SERVER, IID_IAccPropServices,
                                  reinterpret_cast<void**>(&services))))
        return false;
    // Kept with the window, and dropped by the system when the window goes.
    const HRESULT set = services->SetHwndPropStr(window, static_cast<DWORD>(OBJID_CLIENT), CHILDID_SELF,
                                                 PROPID_ACC_NAME, name);
    // Released before the result is looked at, so a refused name does not leak the service.
    services->Release();
    return SUCCEEDED(set);
}

HWND MessageBoxIcon(HWND box)
{
    for (HWND child = ::GetWindow(box, GW_CHILD); child != nullptr; child = ::GetWindow(child, GW_HWNDNEXT)) {
        wchar_t className[16] = {};
        ::GetClassNameW(child, className, 16);
        const auto style = static_cast<DWORD>(::GetWindowLongW(child, GWL_STYLE));
        // The box's text is a Static control too, so the class alone is not enough: the type bits,
        // masked from the other style flags, tell the icon apart.
        if (::lstrcmpiW(className, L"Static") == 0 && (style & SS_TYPEMASK) == SS_ICON)
            return child;
    }
    return nullptr;
}

}  // namespace varnel::win32

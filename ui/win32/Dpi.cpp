/*
 * Wraps DPI calls that exist only on newer Windows versions. The functions share no state: each
 * asks Find for its entry points at every call and, where one is absent or fails, turns to an
 * older call if there is one.
 */
#include "Dpi.h"

namespace varnel::win32 {

namespace {

// Looked up by name: none of these exists on Windows 7.
template <typename Function>
Function Find(const wchar_t* module, const char* name)
{
    // A module loaded here is never freed, so the function pointer handed out stays valid. Callers
    // must test the result for null.
    const HMODULE loaded = ::GetModuleHandleW(module) != nullptr ? ::GetModuleHandleW(module) : ::LoadLibraryW(module);
    if (loaded == nullptr)
        return nullptr;
    return reinterpret_cast<Function>(reinterpret_cast<void*>(::GetProcAddress(loaded, name)));
}

using SetContextFn = BOOL(WINAPI*)(HANDLE);
using SetAwarenessFn = HRESULT(WINAPI*)(int);
using SetAwareFn = BOOL(WINAPI*)();
using DpiForWindowFn = UINT(WINAPI*)(HWND);
using AdjustForDpiFn = BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT);
using DialogBehaviourFn = BOOL(WINAPI*)(HWND, int, int);
using ControlBehaviourFn = BOOL(WINAPI*)(HWND, int, int);

// DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2, DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE
const auto kPerMonitorV2 = reinterpret_cast<HANDLE>(static_cast<INT_PTR>(-4));
const auto kPerMonitor = reinterpret_cast<HANDLE>(static_cast<INT_PTR>(-3));
constexpr int kProcessPerMonitorDpiAware = 2;
// DDC_DISABLE_ALL; DCDC_DISABLE_FONTUPDATE | DCDC_DISABLE_RELAYOUT
constexpr int kDialogDisableAll = 1 | 2 | 4;
constexpr int kControlDisableAll = 1 | 2;

}  // namespace

void DeclareDpiAware()
{
    // A manifest may have said so already; then these calls fail and change nothing.
    if (const auto setContext = Find<SetContextFn>(L"user32.dll", "SetProcessDpiAwarenessContext")) {
        if (setContext(kPerMonitorV2) || setContext(kPerMonitor))
            return;
        // Access denied means the awareness is already set, so the older calls below could not
        // change it.
        if (::GetLastError() == ERROR_ACCESS_DENIED)
            return;
    }
    if (const auto setAwareness = Find<SetAwarenessFn>(L"shcore.dll", "SetProcessDpiAwareness")) {
        // Only a refused argument leads on to the system-wide call; success and an awareness
        // already set both end here.
        if (setAwareness(kProcessPerMonitorDpiAware) != E_INVALIDARG)
            return;
    }
    if (const auto setAware = Find<SetAwareFn>(L"user32.dll", "SetProcessDPIAware"))
        setAware();
}

UINT DpiOf(HWND window)
{
    if (const auto forWindow = Find<DpiForWindowFn>(L"user32.dll", "GetDpiForWindow")) {
        // GetDpiForWindow returns 0 for an invalid window, and the screen's value is then used
        // instead.
        if (const UINT dpi = forWindow(window))
            return dpi;
    }
    const HDC screen = ::GetDC(nullptr);
    const int dpi = ::GetDeviceCaps(screen, LOGPIXELSY);
    ::ReleaseDC(nullptr, screen);
    return dpi > 0 ? static_cast<UINT>(dpi) : kDesignDpi;
}

// The rectangle is grown without room for a menu. The fallback call takes no DPI, so there the
// frame does not follow the `dpi` argument.
void AddFrame(RECT& rect, DWORD style, DWORD exStyle, UINT dpi)
{
    if (const auto adjust = Find<AdjustForDpiFn>(L"user32.dll", "AdjustWindowRectExForDpi")) {
        if (adjust(&rect, style, FALSE, exStyle, dpi))
            return;
    }
    ::AdjustWindowRectEx(&rect, style, FALSE, exStyle);
}

void LayOutOnDpiChangeMyself(HWND dialog)
{
    if (const auto forDialog = Find<DialogBehaviourFn>(L"user32.dll", "SetDialogDpiChangeBehavior"))
        forDialog(dialog, kDialogDisableAll, kDialogDisableAll);
    if (const auto forControl = Find<ControlBehaviourFn>(L"user32.dll", "SetDialogControlDpiChangeBehavior")) {
        // Reaches only the direct children that exist at this moment, so the controls must have
        // been created before the call.
        for (HWND child = ::GetWindow(dialog, GW_CHILD); child != nullptr; child = ::GetWindow(child, GW_HWNDNEXT))
            forControl(child, kControlDisableAll, kControlDisableAll);
    }
}

}  // namespace varnel::win32

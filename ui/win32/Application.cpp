/*
 * Runs a zero-size window that stands for the program on the taskbar and passes activation,
 * closing and restoring on to the main window. CreateApplication comes first, because Run reads
 * the start command and the window it left in the file-level variables. Run then names the main
 * window to WindowProc and pumps messages until that window is destroyed. ModalScope uses none of
 * these variables; it works on the windows of the calling thread.
 */
#include "Application.h"

#include "TitleRule.h"
#include "varnel/win32/Utf16.h"

#include <string_view>

namespace varnel::win32 {

namespace {

constexpr wchar_t kWindowClass[] = L"VarnelApplication";
// Sent to itself to hand the activation on, once the activation at hand is over.
constexpr UINT kActivateMainWindow = WM_APP + 1;

HINSTANCE instance_ = nullptr;
HWND window_ = nullptr;
// Null except while Run is at work, so WindowProc tests it before each use.
HWND mainWindow_ = nullptr;
std::string title_;
int showCommand_ = SW_SHOWNORMAL;

bool IsMinimisedStart(int command)
{
    return command == SW_MINIMIZE || command == SW_SHOWMINIMIZED || command == SW_SHOWMINNOACTIVE ||
           command == SW_FORCEMINIMIZE;
}

// A path that does not fit makes GetModuleFileNameW return the buffer's size, so the buffer
// doubles, from 260 to 520 characters and on, until the length is smaller. A failed call returns
// 0, which ends the loop with an empty path.
std::wstring ProgramPath()
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

std::string LowerCase(std::string_view text)
{
    std::wstring wide = Widen(text).value_or(std::wstring());
    ::CharLowerBuffW(wide.data(), static_cast<DWORD>(wide.size()));
    return Narrow(wide);
}

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CLOSE:
        // Close on the taskbar button closes the main window, which ends the program.
        if (mainWindow_ != nullptr)
            ::SendMessageW(mainWindow_, WM_CLOSE, 0, 0);
        // DefWindowProcW would destroy this window here; Run does that itself after the main
        // window is gone.
        return 0;
    case WM_ACTIVATE:
        // The taskbar button activates this window; the user means the program's
        // window in front, the main window or a box over it.
        if (LOWORD(wParam) != WA_INACTIVE && !HIWORD(wParam))
            ::PostMessageW(window, kActivateMainWindow, 0, 0);
        return 0;
    case kActivateMainWindow:
        // Another window may have become active since the message was posted, and it then keeps
        // the activation.
        if (::GetActiveWindow() == window && mainWindow_ != nullptr) {
            HWND front = ::GetLastActivePopup(window);
            if (front == window)
                front = mainWindow_;
            if (::IsWindowVisible(front) && ::IsWindowEnabled(front))
                ::SetActiveWindow(front);
        }
        return 0;
    case WM_SIZE:
        // After a minimised start the main window shows with the first restore.
        if (wParam == SIZE_RESTORED && mainWindow_ != nullptr && !::IsWindowVisible(mainWindow_))
            ::ShowWindow(mainWindow_, SW_SHOW);
        break;
    default:
        break;
    }
    return ::DefWindowProcW(window, message, wParam, lParam);
}

// The taskbar button's menu: Restore, Minimize and Close.
void TrimSystemMenu(HWND window)
{
    const HMENU menu = ::GetSystemMenu(window, FALSE);
    for (const UINT command : {SC_MAXIMIZE, SC_SIZE, SC_MOVE})
        ::DeleteMenu(menu, command, MF_BYCOMMAND);
}

// Lists only the windows it disables itself, so one that was disabled before stays so afterwards.
// An inner ModalScope likewise leaves out the windows an outer one has disabled.
BOOL CALLBACK DisableOne(HWND window, LPARAM list)
{
    if (::IsWindowVisible(window) && ::IsWindowEnabled(window)) {
        reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
        ::EnableWindow(window, FALSE);
    }
    return TRUE;
}

}  // namespace

void CreateApplication(HINSTANCE instance, int showCommand)
{
    instance_ = instance;
    showCommand_ = showCommand;
    title_ = ApplicationTitleFromPath(Narrow(ProgramPath()), LowerCase);

    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = WindowProc;
    windowClass.hInstance = instance;
    windowClass.hIcon = ::LoadIconW(instance, L"MAINICON");
    windowClass.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    windowClass.lpszClassName = kWindowClass;
    ::RegisterClassExW(&windowClass);

    // No size at all: only its taskbar button shows. It stands at the centre of the
    // screen, where the boxes it owns are centred.
    const int x = ::GetSystemMetrics(SM_CXSCREEN) / 2;
    const int y = ::GetSystemMetrics(SM_CYSCREEN) / 2;
    window_ = ::CreateWindowExW(0, kWindowClass, Widen(title_).value_or(L"").c_str(),
                                WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPSIBLINGS, x, y, 0, 0,
                                nullptr, nullptr, instance, nullptr);
    TrimSystemMenu(window_);
}

HINSTANCE Instance()
{
    return instance_;
}

HWND ApplicationWindow()
{
    return window_;
}

const std::string& ApplicationTitle()
{
    return title_;
}

void Run(HWND mainWindow)
{
    // Set before the first ShowWindow, which can already send WindowProc messages to pass on.
    mainWindow_ = mainWindow;
    if (IsMinimisedStart(showCommand_)) {
        ::ShowWindow(window_, SW_SHOWMINNOACTIVE);
    } else {
        ::ShowWindow(window_, SW_SHOWNOACTIVATE);
        const bool maximised = showCommand_ == SW_SHOWMAXIMIZED || showCommand_ == SW_MAXIMIZE;
        ::ShowWindow(mainWindow, maximised ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL);
        ::SetForegroundWindow(mainWindow);
    }

    MSG message;
    // IsWindow is tested first, so the loop does not wait for another message after the main
    // window is gone. GetMessageW gives 0 for WM_QUIT and -1 for an error, and both end the loop.
    while (::IsWindow(mainWindow) && ::GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (!::IsDialogMessageW(mainWindow, &message)) {
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
    }
    mainWindow_ = nullptr;
    ::DestroyWindow(window_);
    window_ = nullptr;
}

ModalScope::ModalScope() : active_(::GetActiveWindow())
{
    ::EnumThreadWindows(::GetCurrentThreadId(), DisableOne, reinterpret_cast<LPARAM>(&disabled_));
}

// Windows closed in the meantime are skipped. Enabling comes before activation, since the window
// to activate may be in the list.
ModalScope::~ModalScope()
{
    for (const HWND window : disabled_) {
        if (::IsWindow(window))
            ::EnableWindow(window, TRUE);
    }
    if (active_ != nullptr && ::IsWindow(active_))
        ::SetActiveWindow(active_);
}

}  // namespace varnel::win32

#include "MessageBoxes.h"

#include "Application.h"
#include "Resource.h"
#include "ScreenReader.h"
#include "varnel/win32/Utf16.h"
#include "WindowTexts.h"

#include <algorithm>
#include <utility>

namespace varnel::win32 {

namespace {

std::wstring Wide(std::string_view text)
{
    return Widen(text).value_or(std::wstring());
}

// The message font, in its Cyrillic form.
HFONT CreateMessageFont()
{
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    ::SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
    metrics.lfMessageFont.lfCharSet = RUSSIAN_CHARSET;
    return ::CreateFontIndirectW(&metrics.lfMessageFont);
}

struct MessageDialog {
    std::wstring text;  // lines ended by "\r\n"
    HFONT font = nullptr;
};

// Sizes the dialog to its text, wrapped at half the screen's width, and the button
// below it, and puts the whole at the centre of the screen. Margins and the button
// are measured in dialog units of the message font.
void LayOut(HWND dialog, const MessageDialog& message)
{
    const HWND label = ::GetDlgItem(dialog, IDC_MESSAGETEXT);
    const HWND button = ::GetDlgItem(dialog, IDOK);
    ::SendMessageW(label, WM_SETFONT, reinterpret_cast<WPARAM>(message.font), FALSE);
    ::SendMessageW(button, WM_SETFONT, reinterpret_cast<WPARAM>(message.font), FALSE);

    const HDC dc = ::GetDC(dialog);
    const HGDIOBJ previous = ::SelectObject(dc, message.font);
    static constexpr wchar_t kAlphabet[] = L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    SIZE alphabet{};
    ::GetTextExtentPoint32W(dc, kAlphabet, 52, &alphabet);
    TEXTMETRICW metrics{};
    ::GetTextMetricsW(dc, &metrics);
    RECT textRect{0, 0, ::GetSystemMetrics(SM_CXSCREEN) / 2, 0};
    ::DrawTextW(dc, message.text.c_str(), -1, &textRect,
                DT_CALCRECT | DT_WORDBREAK | DT_EXPANDTABS | DT_NOPREFIX | DT_LEFT);
    ::SelectObject(dc, previous);
    ::ReleaseDC(dialog, dc);

    const int unitX = (alphabet.cx / 26 + 1) / 2;
    const int unitY = metrics.tmHeight;
    const int margin = ::MulDiv(8, unitX, 4);
    const int top = ::MulDiv(8, unitY, 8);
    const int gap = ::MulDiv(10, unitY, 8);
    const int buttonWidth = ::MulDiv(50, unitX, 4);
    const int buttonHeight = ::MulDiv(14, unitY, 8);
    const int textWidth = textRect.right - textRect.left;
    const int textHeight = textRect.bottom - textRect.top;

    const int clientWidth = std::max(textWidth, buttonWidth) + 2 * margin;
    const int clientHeight = top + textHeight + gap + buttonHeight + top;
    ::MoveWindow(label, margin, top, textWidth, textHeight, FALSE);
    ::MoveWindow(button, (clientWidth - buttonWidth) / 2, top + textHeight + gap, buttonWidth, buttonHeight, FALSE);

    RECT frame{0, 0, clientWidth, clientHeight};
    ::AdjustWindowRectEx(&frame, static_cast<DWORD>(::GetWindowLongW(dialog, GWL_STYLE)), FALSE,
                         static_cast<DWORD>(::GetWindowLongW(dialog, GWL_EXSTYLE)));
    const int width = frame.right - frame.left;
    const int height = frame.bottom - frame.top;
    ::SetWindowPos(dialog, nullptr, (::GetSystemMetrics(SM_CXSCREEN) - width) / 2,
                   (::GetSystemMetrics(SM_CYSCREEN) - height) / 2, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

INT_PTR CALLBACK MessageDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG: {
        const auto& shown = *reinterpret_cast<const MessageDialog*>(lParam);
        ::SetWindowTextW(dialog, Wide(ApplicationTitle()).c_str());
        ::SetDlgItemTextW(dialog, IDC_MESSAGETEXT, shown.text.c_str());
        LayOut(dialog, shown);
        return TRUE;  // the focus goes to "OK"
    }
    case WM_COMMAND:
        // "OK" is both the default and the cancel button: Enter, Esc, a click and
        // the close box all end the dialog.
        if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
            ::EndDialog(dialog, IDOK);
            return TRUE;
        }
        return FALSE;
    default:
        return FALSE;
    }
}

// The system's box is made inside MessageBoxW; its icon can be named only once it
// exists, which the box's first activation tells.
HHOOK namingHook = nullptr;

LRESULT CALLBACK NameTheIcon(int code, WPARAM wParam, LPARAM lParam)
{
    if (code == HCBT_ACTIVATE) {
        if (const HWND icon = MessageBoxIcon(reinterpret_cast<HWND>(wParam)))
            NameForScreenReader(icon, Wide(kErrorIconName).c_str());
    }
    return ::CallNextHookEx(namingHook, code, wParam, lParam);
}

}  // namespace

void ShowMessage(HWND owner, const std::string& text)
{
    MessageDialog dialog;
    const std::vector<std::string> lines = SplitLines(text);
    for (std::size_t i = 0; i < lines.size(); ++i)
        dialog.text += (i == 0 ? L"" : L"\r\n") + Wide(lines[i]);
    dialog.font = CreateMessageFont();
    {
        ModalScope modal;
        ::DialogBoxParamW(Instance(), MAKEINTRESOURCEW(IDD_MESSAGEDLG), owner, MessageDialogProc,
                          reinterpret_cast<LPARAM>(&dialog));
    }
    ::DeleteObject(dialog.font);
}

void ShowErrorBox(const std::string& text)
{
    // A drag that was under way when the error struck must not hold the mouse.
    ::ReleaseCapture();
    ModalScope modal;
    namingHook = ::SetWindowsHookExW(WH_CBT, NameTheIcon, nullptr, ::GetCurrentThreadId());
    ::MessageBoxW(ApplicationWindow(), Wide(WithFullStop(text)).c_str(), Wide(ApplicationTitle()).c_str(),
                  MB_OK | MB_ICONSTOP);
    if (namingHook != nullptr)
        ::UnhookWindowsHookEx(std::exchange(namingHook, nullptr));
}

}  // namespace varnel::win32

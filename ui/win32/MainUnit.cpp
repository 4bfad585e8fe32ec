#include "MainUnit.h"

#include "Application.h"
#include "DialogPixels.h"
#include "Dpi.h"
#include "MessageBoxes.h"
#include "Resource.h"
#include "varnel/ScopeGuard.h"
#include "ScreenReader.h"
#include "varnel/win32/Utf16.h"
#include "WindowTexts.h"

#include <commctrl.h>

#include <algorithm>
#include <climits>
#include <exception>
#include <optional>
#include <stdexcept>
#include <utility>

using namespace varnel;
using namespace varnel::win32;

namespace {

constexpr int kListRowHeight = 13;
// "MS Sans Serif" 8 pt at 96 DPI.
constexpr int kFontPixels = 11;

// Input that arrives as messages of its own where a screen is touched: gestures, then
// touches and pointers (Windows 7 and 8 names, not declared for the oldest target).
constexpr UINT kGesture = 0x0119;
constexpr UINT kGestureNotify = 0x011A;
constexpr UINT kTouch = 0x0240;
constexpr UINT kLastPointer = 0x025F;

// The handlers, bound to the controls by identifier.
struct Binding {
    int id;
    void (TMainForm::*handler)(HWND sender);
};

constexpr Binding kClickHandlers[] = {
    {IDC_ADDBUTTON, &TMainForm::AddButtonClick},       {IDC_DELBUTTON, &TMainForm::DelButtonClick},
    {IDC_SELECTBUTTON, &TMainForm::SelectButtonClick}, {IDC_GOBUTTON, &TMainForm::GoButtonClick},
    {IDC_EXITBUTTON, &TMainForm::ExitButtonClick},     {IDC_ABOUTBUTTON, &TMainForm::AboutButtonClick},
};

std::wstring Wide(std::string_view text)
{
    return Widen(text).value_or(std::wstring());
}

std::string WindowText(HWND window)
{
    std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(::GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return Narrow(text);
}

WPARAM ClampToInt(std::size_t value)
{
    return static_cast<WPARAM>(std::min<std::size_t>(value, INT_MAX));
}

// The window as the join run's observer: the sizes into its list, progress on its bar,
// and "OK" in the message dialog.
class DialogJoinObserver final : public WindowJoinObserver {
public:
    DialogJoinObserver(EntryList& entries, HWND dialog) : WindowJoinObserver(entries), dialog_(dialog) {}

    void SetProgressMaximum(std::size_t maximum) override
    {
        ::SendDlgItemMessageW(dialog_, IDC_PROGRESSBAR, PBM_SETRANGE32, 0, static_cast<LPARAM>(ClampToInt(maximum)));
    }
    void SetProgressPosition(std::size_t position) override
    {
        ::SendDlgItemMessageW(dialog_, IDC_PROGRESSBAR, PBM_SETPOS, ClampToInt(position), 0);
    }
    // Only the bar has changed, and it paints its new position now.
    void RepaintProgress() override { ::UpdateWindow(::GetDlgItem(dialog_, IDC_PROGRESSBAR)); }
    void ShowMessageDialog(const std::string& text) override { ShowMessage(dialog_, text); }

protected:
    void HandleMessagesButInput() override
    {
        // Messages sent from elsewhere (the taskbar, Windows asking whether the window
        // is hung) are answered inside PeekMessage itself; paints and posted messages
        // are taken from every range but those of the mouse and the keys, so input
        // stays in the queue, in its order, until the run ends.
        constexpr UINT kWhat = PM_REMOVE | PM_QS_SENDMESSAGE | PM_QS_PAINT | PM_QS_POSTMESSAGE;
        static constexpr struct {
            UINT first, last;
        } kNotInput[] = {
            {0, WM_NCMOUSEMOVE - 1},
            {WM_NCXBUTTONDBLCLK + 1, WM_INPUT - 1},
            {WM_KEYLAST + 1, kGesture - 1},
            {kGestureNotify + 1, WM_MOUSEFIRST - 1},
            {WM_MOUSELAST + 1, kTouch - 1},
            {kLastPointer + 1, 0xFFFF},
        };
        MSG message;
        for (const auto& range : kNotInput) {
            while (::PeekMessageW(&message, nullptr, range.first, range.last, kWhat)) {
                // A request to end the program waits for the event loop, as input does.
                if (message.message == WM_QUIT) {
                    ::PostQuitMessage(static_cast<int>(message.wParam));
                    break;
                }
                ::TranslateMessage(&message);
                ::DispatchMessageW(&message);
            }
        }
    }

private:
    HWND dialog_;
};

}  // namespace

TMainForm::TMainForm()
{
    ::CreateDialogParamW(Instance(), MAKEINTRESOURCEW(IDD_MAINFORM), ApplicationWindow(), DialogProc,
                         reinterpret_cast<LPARAM>(this));
    if (handle_ == nullptr)
        throw std::runtime_error("Cannot create the main window");
}

TMainForm::~TMainForm()
{
    if (::IsWindow(handle_))
        ::DestroyWindow(handle_);
    for (const HFONT font : {font_, boldFont_}) {
        if (font != nullptr)
            ::DeleteObject(font);
    }
}

INT_PTR CALLBACK TMainForm::DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_INITDIALOG) {
        auto* form = reinterpret_cast<TMainForm*>(lParam);
        form->handle_ = dialog;
        ::SetWindowLongPtrW(dialog, DWLP_USER, lParam);
    }
    auto* form = reinterpret_cast<TMainForm*>(::GetWindowLongPtrW(dialog, DWLP_USER));
    return form != nullptr ? form->HandleMessage(message, wParam, lParam) : FALSE;
}

INT_PTR TMainForm::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG:
        SetUpControls();
        return TRUE;  // the focus goes to the first tab stop, the list
    case WM_SHOWWINDOW:
        // Only the program's own showing counts, not a restore from the taskbar.
        if (wParam != 0 && lParam == 0 && !shown_) {
            shown_ = true;
            FormShow(handle_);
        }
        return FALSE;
    case WM_COMMAND: {
        const int id = LOWORD(wParam);
        if (HIWORD(wParam) != BN_CLICKED)
            return FALSE;
        if (id == IDC_VIDITEM || id == IDC_SNDITEM) {
            KeepOneRadioTabStop();
            return TRUE;
        }
        for (const Binding& binding : kClickHandlers) {
            if (binding.id == id) {
                (this->*binding.handler)(reinterpret_cast<HWND>(lParam));
                return TRUE;
            }
        }
        // IDOK (Enter on a control that is no button) and IDCANCEL (Esc) do nothing.
        return TRUE;
    }
    case WM_CLOSE:
        // A request to close during a run (from the taskbar, say) is handled at its end.
        if (running_) {
            closeHeld_ = true;
            return TRUE;
        }
        ::DestroyWindow(handle_);
        return TRUE;
    case WM_DPICHANGED: {
        // Moved to a monitor of another DPI: the same table at the new one, where
        // Windows suggests the frame's corner.
        const auto* suggested = reinterpret_cast<const RECT*>(lParam);
        const POINT corner{suggested->left, suggested->top};
        LayOut(HIWORD(wParam), &corner);
        return TRUE;
    }
    case WM_DESTROY:
        ::PostQuitMessage(0);
        return TRUE;
    default:
        return FALSE;
    }
}

void TMainForm::SetUpControls()
{
    LayOutOnDpiChangeMyself(handle_);
    LayOut(DpiOf(handle_), nullptr);

    ::SendDlgItemMessageW(handle_, IDC_EDIT, EM_SETLIMITTEXT, 0, 0);  // no limit of its own
    ::SendDlgItemMessageW(handle_, IDC_PROGRESSBAR, PBM_SETRANGE32, 0, 100);
    ::CheckRadioButton(handle_, IDC_VIDITEM, IDC_SNDITEM, IDC_VIDITEM);
    KeepOneRadioTabStop();
    // Its hidden label names the bar by Windows' own rule; a screen reader that reads
    // names only from the accessibility services hears it so too.
    NameForScreenReader(Control(IDC_PROGRESSBAR), Wide(kProgressBarName).c_str());
}

void TMainForm::LayOut(UINT dpi, const POINT* corner)
{
    PlaceAtTemplatePixels(handle_, Instance(), MAKEINTRESOURCEW(IDD_MAINFORM), dpi, corner);

    // The template's face at its pixel height scaled to the DPI; the two labels repeat
    // it in bold.
    LOGFONTW face{};
    ::GetObjectW(reinterpret_cast<HFONT>(::SendMessageW(handle_, WM_GETFONT, 0, 0)), sizeof face, &face);
    face.lfHeight = -Scaled(kFontPixels, dpi);
    face.lfWidth = 0;
    face.lfWeight = FW_NORMAL;
    const HFONT font = ::CreateFontIndirectW(&face);
    face.lfWeight = FW_BOLD;
    const HFONT boldFont = ::CreateFontIndirectW(&face);
    for (HWND child = ::GetWindow(handle_, GW_CHILD); child != nullptr; child = ::GetWindow(child, GW_HWNDNEXT)) {
        const int id = ::GetDlgCtrlID(child);
        const HFONT its = id == IDC_LABEL1 || id == IDC_LABEL2 ? boldFont : font;
        ::SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(its), FALSE);
    }
    for (const HFONT old : {std::exchange(font_, font), std::exchange(boldFont_, boldFont)}) {
        if (old != nullptr)
            ::DeleteObject(old);
    }
    ::SendDlgItemMessageW(handle_, IDC_LISTBOX, LB_SETITEMHEIGHT, 0, Scaled(kListRowHeight, dpi));
    ::InvalidateRect(handle_, nullptr, TRUE);
}

void TMainForm::KeepOneRadioTabStop()
{
    // Of the two radio items only the checked one is a tab stop.
    for (const int item : {IDC_VIDITEM, IDC_SNDITEM}) {
        const HWND button = Control(item);
        LONG style = ::GetWindowLongW(button, GWL_STYLE);
        if (::IsDlgButtonChecked(handle_, item) == BST_CHECKED)
            style |= WS_TABSTOP;
        else
            style &= ~WS_TABSTOP;
        ::SetWindowLongW(button, GWL_STYLE, style);
    }
}

template <typename Body>
void TMainForm::Guarded(Body&& body) noexcept
{
    // Windows keeps input from a window that a box disables, but not a click already
    // posted as messages: no handler runs inside a run.
    if (running_)
        return;
    try {
        body();
    } catch (const std::exception& error) {
        ShowErrorBox(error.what());
    } catch (...) {
        ShowErrorBox(kUnknownErrorText);
    }
}

void TMainForm::ShowCount()
{
    ::SetDlgItemTextW(handle_, IDC_STATICTEXT, Wide(actions_.CountText()).c_str());
}

void TMainForm::FormShow(HWND)
{
    Guarded([this] { ShowCount(); });
}

void TMainForm::AddButtonClick(HWND)
{
    Guarded([this] {
        std::optional<std::string> refused;
        {
            // The count follows whatever was added, also when the list refused a path or
            // the dialog failed.
            const ScopeGuard countAfterwards([this] { ShowCount(); });
            if (OpenDialog.Execute(handle_))
                refused = AddPaths(OpenDialog.Files());
        }
        if (refused)
            ShowErrorBox(*refused);
    });
}

std::optional<std::string> TMainForm::AddPaths(const std::vector<std::string>& paths)
{
    return actions_.Add(paths, [&](std::size_t index) {
        const LRESULT added = ::SendDlgItemMessageW(handle_, IDC_LISTBOX, LB_ADDSTRING, 0,
                                                    reinterpret_cast<LPARAM>(Wide(paths[index]).c_str()));
        return added != LB_ERR && added != LB_ERRSPACE;
    });
}

void TMainForm::DelButtonClick(HWND)
{
    Guarded([this] {
        const LRESULT selected = ::SendDlgItemMessageW(handle_, IDC_LISTBOX, LB_GETCURSEL, 0, 0);
        std::optional<std::size_t> row;
        if (selected != LB_ERR)
            row = static_cast<std::size_t>(selected);
        // Deleting the selected entry leaves no entry selected.
        if (const auto deleted = actions_.Delete(row))
            ::SendDlgItemMessageW(handle_, IDC_LISTBOX, LB_DELETESTRING, static_cast<WPARAM>(*deleted), 0);
        ShowCount();
    });
}

void TMainForm::SelectButtonClick(HWND)
{
    Guarded([this] {
        if (OpenDialog.Execute(handle_))
            ::SetDlgItemTextW(handle_, IDC_EDIT, Wide(OpenDialog.FileName()).c_str());
    });
}

void TMainForm::GoButtonClick(HWND)
{
    Guarded([this] {
        if (const auto text = JoinFiles())
            ShowErrorBox(*text);
    });
    // Closed only now, after the "OK" or the error box.
    if (std::exchange(closeHeld_, false))
        ::SendMessageW(handle_, WM_CLOSE, 0, 0);
}

void TMainForm::ExitButtonClick(HWND)
{
    Guarded([this] { ::SendMessageW(handle_, WM_CLOSE, 0, 0); });
}

void TMainForm::AboutButtonClick(HWND)
{
    Guarded([this] { ShowMessage(handle_, kAboutText); });
}

std::optional<std::string> TMainForm::JoinFiles()
{
    if (!actions_.CanJoin())
        return std::nullopt;
    // The run holds the thread until it ends. Between its blocks the window paints and
    // answers Windows, but clicks and keys that arrive meanwhile wait in the queue, and
    // a request to close waits for the run's end: the window takes no input.
    // The SND item picks that layout; anything else, none checked too, is VID.
    const Layout layout = ::IsDlgButtonChecked(handle_, IDC_SNDITEM) == BST_CHECKED ? Layout::Snd : Layout::Vid;
    DialogJoinObserver observer(actions_.Entries(), handle_);
    running_ = true;
    const ScopeGuard endOfRun([this] { running_ = false; });
    return actions_.Join(WindowText(Control(IDC_EDIT)), layout, observer, fileSystem_);
}

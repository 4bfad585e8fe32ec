#include "MainUnit.h"

#include "Application.h"
#include "DialogPixels.h"
#include "MessageBoxes.h"
#include "Resource.h"
#include "win32/Utf16.h"
#include "WindowTexts.h"

#include <commctrl.h>

#include <algorithm>
#include <climits>
#include <exception>
#include <stdexcept>

using namespace varnel;
using namespace varnel::win32;

namespace {

constexpr int kListRowHeight = 13;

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

// The window as the join run's host: the layout choice and the output path from its
// controls, progress on its bar, and "OK" in the message dialog.
class DialogJoinHost final : public WindowJoinHost {
public:
    DialogJoinHost(EntryList& entries, HWND dialog) : WindowJoinHost(entries), dialog_(dialog) {}

    int LayoutChoice() const override
    {
        if (::IsDlgButtonChecked(dialog_, IDC_SNDITEM) == BST_CHECKED)
            return kSndChoice;
        return ::IsDlgButtonChecked(dialog_, IDC_VIDITEM) == BST_CHECKED ? 0 : -1;
    }
    std::string OutputPath() const override { return WindowText(::GetDlgItem(dialog_, IDC_EDIT)); }

    void SetProgressMaximum(std::size_t maximum) override
    {
        ::SendDlgItemMessageW(dialog_, IDC_PROGRESSBAR, PBM_SETRANGE32, 0, static_cast<LPARAM>(ClampToInt(maximum)));
    }
    void SetProgressPosition(std::size_t position) override
    {
        ::SendDlgItemMessageW(dialog_, IDC_PROGRESSBAR, PBM_SETPOS, ClampToInt(position), 0);
    }
    // The run does not return to the event loop until it ends; only the bar has
    // changed, and it paints its new position now.
    void Repaint() override { ::UpdateWindow(::GetDlgItem(dialog_, IDC_PROGRESSBAR)); }
    void Message(const std::string& text) override { ShowMessage(dialog_, text); }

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
    if (boldFont_ != nullptr)
        ::DeleteObject(boldFont_);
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
        ::DestroyWindow(handle_);
        return TRUE;
    case WM_DESTROY:
        ::PostQuitMessage(0);
        return TRUE;
    default:
        return FALSE;
    }
}

void TMainForm::SetUpControls()
{
    PlaceAtTemplatePixels(handle_, Instance(), MAKEINTRESOURCEW(IDD_MAINFORM));

    // The two labels repeat the window's font in bold.
    LOGFONTW face{};
    ::GetObjectW(reinterpret_cast<HFONT>(::SendMessageW(handle_, WM_GETFONT, 0, 0)), sizeof face, &face);
    face.lfWeight = FW_BOLD;
    boldFont_ = ::CreateFontIndirectW(&face);
    for (const int label : {IDC_LABEL1, IDC_LABEL2})
        ::SendDlgItemMessageW(handle_, label, WM_SETFONT, reinterpret_cast<WPARAM>(boldFont_), FALSE);

    ::SendDlgItemMessageW(handle_, IDC_LISTBOX, LB_SETITEMHEIGHT, 0, kListRowHeight);
    ::SendDlgItemMessageW(handle_, IDC_EDIT, EM_SETLIMITTEXT, 0, 0);  // no limit of its own
    ::SendDlgItemMessageW(handle_, IDC_PROGRESSBAR, PBM_SETRANGE32, 0, 100);
    ::CheckRadioButton(handle_, IDC_VIDITEM, IDC_SNDITEM, IDC_VIDITEM);
    KeepOneRadioTabStop();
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
    ::SetDlgItemTextW(handle_, IDC_STATICTEXT, Wide(CountText(entries_.Count())).c_str());
}

void TMainForm::FormShow(HWND)
{
    Guarded([this] { ShowCount(); });
}

void TMainForm::AddButtonClick(HWND)
{
    Guarded([this] {
        // The count follows whatever was added, also when the list refused a path.
        struct CountAfterwards {
            TMainForm& form;
            ~CountAfterwards() { form.ShowCount(); }
        } countAfterwards{*this};
        if (!OpenDialog.Execute(handle_))
            return;
        for (const std::string& path : OpenDialog.Files()) {
            const LRESULT added =
                ::SendDlgItemMessageW(handle_, IDC_LISTBOX, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Wide(path).c_str()));
            if (added == LB_ERR || added == LB_ERRSPACE)
                throw std::runtime_error(kInsertFailedText);
            entries_.Add(path);
        }
    });
}

void TMainForm::DelButtonClick(HWND)
{
    Guarded([this] {
        const LRESULT count = ::SendDlgItemMessageW(handle_, IDC_LISTBOX, LB_GETCOUNT, 0, 0);
        const LRESULT selected = ::SendDlgItemMessageW(handle_, IDC_LISTBOX, LB_GETCURSEL, 0, 0);
        if (count > 0 && selected != LB_ERR) {
            // Deleting the selected entry leaves no entry selected.
            ::SendDlgItemMessageW(handle_, IDC_LISTBOX, LB_DELETESTRING, static_cast<WPARAM>(selected), 0);
            entries_.Remove(static_cast<std::size_t>(selected));
        }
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
    Guarded([this] { JoinFiles(); });
}

void TMainForm::ExitButtonClick(HWND)
{
    Guarded([this] { ::SendMessageW(handle_, WM_CLOSE, 0, 0); });
}

void TMainForm::AboutButtonClick(HWND)
{
    Guarded([this] { ShowMessage(handle_, kAboutText); });
}

void TMainForm::JoinFiles()
{
    // The run holds the thread until it ends: input that arrives meanwhile waits in
    // the queue, and only the progress bar paints itself as it moves.
    DialogJoinHost host(entries_, handle_);
    const std::string text = JoinFromWindow(host, codec_);
    if (!text.empty())
        throw std::runtime_error(text);
}

/*
 * Runs the viewer's main window: a virtual list of a joined file's entries with a filter field, a
 * status bar and a strip showing work in progress. Window messages pass through WindowProc to
 * Handle, which routes commands by way of RunCommand and list notifications by way of Notify.
 * document_ holds the entries and view_ maps them to filtered, sorted rows, while the list control
 * holds the live selection; PullSelection copies it into view_ before an action and ShowRows
 * paints the result and puts it back. Long jobs go through StartWork, whose continuation runs once
 * kWorkDone arrives, and a job that locks the document leaves the list painting from cache_.
 */
#include "ViewWindow.h"

#include "Dpi.h"
#include "FileDialogs.h"
#include "ScreenReader.h"
#include "ViewQuestion.h"
#include "ViewResource.h"
#include "ViewTexts.h"

#include "varnel/JoinedFileReader.h"
#include "varnel/win32/Utf16.h"

#include <commctrl.h>
#include <shellapi.h>

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace varnel::win32 {

namespace {

constexpr wchar_t kWindowClass[] = L"VarnelViewWindow";

// The list's columns by index. The name is column 0, the item's own text, so that the
// list's in-place rename and type-to-find work on it; the file's order shows first.
constexpr view::Column kColumns[] = {view::Column::Name, view::Column::Number, view::Column::Size,
                                     view::Column::Offset};
// Runs parallel to kColumns and the width table: the same index must mean the same column in all
// three, and the loops over columns count to four.
constexpr const wchar_t* kColumnTitles[] = {L"Имя", L"№", L"Размер", L"Смещение"};
// Widths at 96 DPI.
constexpr int kColumnWidths[] = {300, 70, 110, 110};

// The layout's numbers, pixels at 96 DPI.
constexpr int kMargin = 6;
constexpr int kFieldHeight = 23;
constexpr int kLabelWidth = 60;
constexpr int kWorkHeight = 26;
constexpr int kWorkLabelWidth = 130;
constexpr int kCancelWidth = 90;

// Text that Widen cannot convert becomes an empty string, so a label or cell shows blank rather
// than failing.
std::wstring Wide(const std::string& text)
{
    return Widen(text).value_or(std::wstring());
}

// Digits in groups of three, with the no-break space Russian puts between them.
std::wstring Number(std::uint64_t value)
{
    std::wstring digits = std::to_wstring(value);
    // Works from the right, so an insertion never shifts the positions still to come. For 1234567,
    // at is 4 and then 1, giving 1 234 567; three digits or fewer start at 0 or below and are left
    // as they are.
    for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3)
        digits.insert(static_cast<std::size_t>(at), 1, L'\u00A0');
    return digits;
}

std::string FileNameOf(const std::string& path)
{
    // Either kind of slash ends the folder part; a path with neither is returned whole.
    const std::size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A dropped file the reader takes as a joined file is opened; anything else is added.
bool IsJoinedFile(const std::string& path)
{
    // A file that cannot be opened counts as not joined. In DropFiles it then goes to AddPaths
    // when a document is open, and the error shown comes from there.
    auto file = DefaultFileSystem().OpenReadable(path);
    if (!file.ok())
        return false;
    // One problem is enough to settle the answer, so the check need not go on to the rest of the
    // directory.
    auto directory = CheckDirectory(*file.value(), path, LayoutOption::Auto, Checking::UntilFirstProblem);
    return directory.ok() && directory.value().Valid();
}

HFONT MessageFont(UINT dpi)
{
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    ::SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
    // The metrics are at the system's DPI; the window may stand on another monitor.
    const HDC screen = ::GetDC(nullptr);
    const int systemDpi = ::GetDeviceCaps(screen, LOGPIXELSY);
    ::ReleaseDC(nullptr, screen);
    // Rescales from the system's DPI to the window's: a height of -12 at 96 DPI becomes -18 for a
    // window at 144. The sign, which tells GDI that the height is that of the characters, survives
    // the scaling.
    metrics.lfMessageFont.lfHeight = ::MulDiv(metrics.lfMessageFont.lfHeight, static_cast<int>(dpi), systemDpi);
    return ::CreateFontIndirectW(&metrics.lfMessageFont);
}

// Commands that need nothing but the window.
bool Always(UINT id)
{
    return id == IDM_OPEN || id == IDM_CLOSE || id == IDM_FILTER;
}

}  // namespace

// The dispatch table for RunCommand. A new command needs a row here, and a case in Enabled if it
// depends on the selection; otherwise it is enabled whenever a document is open and no work runs.
// Code pages are a range of IDs and are handled in Handle instead.
const ViewWindow::Command ViewWindow::kCommands[] = {
    {IDM_OPEN, &ViewWindow::OpenCommand},
    {IDM_SAVE, &ViewWindow::SaveCommand},
    {IDM_SAVEAS, &ViewWindow::SaveAsCommand},
    {IDM_CLOSE, &ViewWindow::CloseCommand},
    {IDM_ADD, &ViewWindow::AddCommand},
    {IDM_REPLACE, &ViewWindow::ReplaceCommand},
    {IDM_REPLACEFOLDER, &ViewWindow::ReplaceFolderCommand},
    {IDM_RENAME, &ViewWindow::RenameCommand},
    {IDM_REMOVE, &ViewWindow::RemoveCommand},
    {IDM_MOVEUP, &ViewWindow::MoveUpCommand},
    {IDM_MOVEDOWN, &ViewWindow::MoveDownCommand},
    {IDM_SELECTALL, &ViewWindow::SelectAllCommand},
    {IDM_EXTRACTSELECTED, &ViewWindow::ExtractSelectedCommand},
    {IDM_EXTRACTALL, &ViewWindow::ExtractAllCommand},
    {IDM_LAYOUT_VID, &ViewWindow::LayoutVidCommand},
    {IDM_LAYOUT_SND, &ViewWindow::LayoutSndCommand},
    {IDM_FILTER, &ViewWindow::FilterCommand},
};

// Registers the class, loads the menu and both accelerator tables, makes the window and then its
// controls. Throws if the window cannot be made; nothing later in the class tests for a missing
// window except the destructor.
ViewWindow::ViewWindow(HINSTANCE instance) : instance_(instance)
{
    // The lambdas read window_ when they are called, not now: it is still to be set, during window
    // creation below.
    ask = [this](const std::string& text, const std::vector<std::wstring>& answers, int escape) {
        return AskQuestion(window_, text, answers, escape);
    };
    showError = [this](const std::string& text) { ShowViewError(window_, text); };
    tell = [this](const std::string& text) { ShowViewMessage(window_, text); };
    codepages_ = view::CommonCodepages();
    // The first listed page is the starting choice, and the codec's default stands in for an empty
    // list. StartOpen passes this value on and replaces it with the page of the document it
    // opened.
    codepage_ = codepages_.empty() ? std::string(NameCodec::kDefaultCodepage) : codepages_.front();

    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = WindowProc;
    windowClass.hInstance = instance;
    windowClass.hIcon = ::LoadIconW(instance, L"MAINICON");
    windowClass.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    // A class brush given as a system colour is the colour's index plus one, by Win32 convention.
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = kWindowClass;
    ::RegisterClassExW(&windowClass);

    menu_ = ::LoadMenuW(instance, MAKEINTRESOURCEW(IDR_VIEWMENU));
    keys_ = ::LoadAcceleratorsW(instance, MAKEINTRESOURCEW(IDR_VIEWACCEL));
    fieldKeys_ = ::LoadAcceleratorsW(instance, MAKEINTRESOURCEW(IDR_VIEWACCEL_FIELD));
    // The last argument, this, reaches WindowProc in WM_NCCREATE. The accept-files style is what
    // makes the system send WM_DROPFILES. The size is provisional, as the window's DPI is not
    // known until it exists; CreateControls sets the scaled one.
    window_ = ::CreateWindowExW(WS_EX_ACCEPTFILES, kWindowClass, Wide(view::kViewerName).c_str(),
                                WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, CW_USEDEFAULT, CW_USEDEFAULT, 720, 520,
                                nullptr, menu_, instance, this);
    if (window_ == nullptr)
        throw std::runtime_error("the viewer's window could not be made");
    work_.Attach(window_);
    CreateControls();
}

// Clearing the user data first makes WindowProc hand the messages of destruction to the default
// procedure, so no member function runs on a half-destroyed object and WM_DESTROY posts no quit
// message from here. After an ordinary close IsWindow is false and only the font is left to free.
ViewWindow::~ViewWindow()
{
    if (window_ != nullptr && ::IsWindow(window_)) {
        ::SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
        ::DestroyWindow(window_);
    }
    if (font_ != nullptr)
        ::DeleteObject(font_);
}

LRESULT CALLBACK ViewWindow::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The first message that carries the object's pointer. window_ is set here because
    // CreateWindowExW has not returned yet and messages already arrive.
    if (message == WM_NCCREATE) {
        auto* self = static_cast<ViewWindow*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        self->window_ = window;
        ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<ViewWindow*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    // Until CreateControls assigns list_, messages take the default path, since Handle and what it
    // calls use the child controls without checking them.
    if (self == nullptr || self->list_ == nullptr)
        return ::DefWindowProcW(window, message, wParam, lParam);
    return self->Handle(message, wParam, lParam);
}

// Makes the children at a dummy size, fills in the columns and the code page menu, then scales
// everything to the window's DPI. The final position of each child comes from LayOut.
void ViewWindow::CreateControls()
{
    const auto child = [this](DWORD exStyle, const wchar_t* cls, const wchar_t* text, DWORD style, int id) {
        return ::CreateWindowExW(exStyle, cls, text, WS_CHILD | WS_VISIBLE | style, 0, 0, 10, 10, window_,
                                 reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance_, nullptr);
    };
    // The order of creation is the tab order; each label just before what it names, which
    // is how a screen reader learns the field's name.
    filterLabel_ = child(0, WC_STATICW, L"Ф&ильтр:", SS_CENTERIMAGE, IDC_FILTERLABEL);
    filter_ = child(WS_EX_CLIENTEDGE, WC_EDITW, L"", WS_TABSTOP | ES_AUTOHSCROLL, IDC_FILTER);
    const HWND list = child(WS_EX_CLIENTEDGE, WC_LISTVIEWW, L"",
                            WS_TABSTOP | LVS_REPORT | LVS_OWNERDATA | LVS_SHOWSELALWAYS | LVS_EDITLABELS,
                            IDC_ENTRIES);
    workLabel_ = child(0, WC_STATICW, L"", SS_CENTERIMAGE | SS_NOPREFIX, IDC_WORKLABEL);
    progress_ = child(0, PROGRESS_CLASSW, L"", 0, IDC_PROGRESS);
    workCancel_ = child(0, WC_BUTTONW, L"Отмена", WS_TABSTOP | BS_PUSHBUTTON, IDC_WORKCANCEL);
    status_ = child(0, STATUSCLASSNAMEW, L"", SBARS_SIZEGRIP, IDC_STATUS);
    for (const HWND hidden : {workLabel_, progress_, workCancel_})
        ::ShowWindow(hidden, SW_HIDE);
    ::SendMessageW(progress_, PBM_SETRANGE32, 0, 1000);

    ListView_SetExtendedListViewStyle(list, LVS_EX_FULLROWSELECT | LVS_EX_HEADERDRAGDROP | LVS_EX_DOUBLEBUFFER);
    dpi_ = DpiOf(window_);
    // Only the name is aligned left; the three numeric columns are aligned right so that their
    // digits line up.
    for (int i = 0; i < 4; ++i) {
        LVCOLUMNW column{};
        column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
        column.fmt = (kColumns[i] == view::Column::Name) ? LVCFMT_LEFT : LVCFMT_RIGHT;
        column.cx = Scaled(kColumnWidths[i], dpi_);
        column.pszText = const_cast<wchar_t*>(kColumnTitles[i]);
        ListView_InsertColumn(list, i, &column);
    }
    // Column indices in the order they are shown: the number first, then the name, size and
    // offset. Notifications still give the column's own index, so kColumns is looked up directly
    // whatever order the user drags them into.
    int order[] = {1, 0, 2, 3};
    ListView_SetColumnOrderArray(list, 4, order);
    // Assigned only now that all controls and columns exist, because a non-null list_ is what lets
    // WindowProc start calling Handle.
    list_ = list;

    NameForScreenReader(list_, L"Записи");
    NameForScreenReader(ListView_GetHeader(list_), L"Заголовки столбцов");
    NameForScreenReader(status_, L"Строка состояния");
    NameForScreenReader(progress_, L"Ход работы");

    // The Вид menu's code pages, from the document's own list.
    const HMENU viewMenu = ::GetSubMenu(menu_, 3);
    // Found by position, so the menu resource must keep this popup as the first item of its fourth
    // top-level menu. The popup's own first item is deleted before the pages are appended.
    codepageMenu_ = ::GetSubMenu(viewMenu, 0);
    ::DeleteMenu(codepageMenu_, 0, MF_BYPOSITION);
    // The range 40100 to 40199 has room for 100 pages; names past that get no menu item. The
    // offset from the first ID is the index into codepages_, which ChooseCodepage and EnableMenu
    // rely on.
    for (std::size_t i = 0; i < codepages_.size() && IDM_CODEPAGE_FIRST + i <= IDM_CODEPAGE_LAST; ++i)
        ::AppendMenuW(codepageMenu_, MF_STRING, IDM_CODEPAGE_FIRST + i, Wide(codepages_[i]).c_str());

    // Passing the DPI already stored sets the font and lays out the controls but leaves the column
    // widths alone, as they were scaled when the columns were inserted.
    SetUpForDpi(dpi_);
    // The 720 by 520 here is the client area at 96 DPI, 1080 by 780 at 144; AddFrame turns it into
    // the outer size that SetWindowPos expects.
    RECT frame{0, 0, Scaled(720, dpi_), Scaled(520, dpi_)};
    AddFrame(frame, WS_OVERLAPPEDWINDOW, WS_EX_ACCEPTFILES, dpi_);
    ::SetWindowPos(window_, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    SetSortArrows();
    UpdateTitle();
    UpdateStatus();
    ::SetFocus(list_);
}

// Used both at creation and when the window moves to a monitor with another DPI. It replaces the
// font, rescales the columns if the DPI changed, and lays out again.
void ViewWindow::SetUpForDpi(UINT dpi)
{
    const UINT old = dpi_;
    dpi_ = dpi;
    const HFONT font = MessageFont(dpi);
    for (const HWND control : {filterLabel_, filter_, list_, workLabel_, workCancel_, status_})
        ::SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    // The old font is deleted only after the controls have been given the new one, since a control
    // does not own its font and would go on drawing with a deleted handle.
    if (font_ != nullptr)
        ::DeleteObject(font_);
    font_ = font;
    if (old != dpi) {
        // The user's widths, carried to the new DPI.
        for (int i = 0; i < 4; ++i)
            ListView_SetColumnWidth(list_, i, ::MulDiv(ListView_GetColumnWidth(list_, i), static_cast<int>(dpi),
                                                       static_cast<int>(old)));
    }
    LayOut();
}

// Places the children from the client size: filter row on top, status bar at the bottom, the list
// in between. While work runs, a strip above the status bar is taken from the list, so this must
// be called again when work starts or ends. Widths and heights that could go negative in a tiny
// window are held at zero.
void ViewWindow::LayOut()
{
    RECT client{};
    ::GetClientRect(window_, &client);
    const auto s = [this](int pixels) { return Scaled(pixels, dpi_); };
    ::SendMessageW(status_, WM_SIZE, 0, 0);
    RECT statusRect{};
    ::GetWindowRect(status_, &statusRect);
    const int statusHeight = statusRect.bottom - statusRect.top;
    const int width = client.right;
    // Right edges of the three parts: at a width of 720 they are 240, 480 and -1, which stands for
    // the window's edge. They hold the row count, the verdict and the last message.
    const int parts[] = {width / 3, width * 2 / 3, -1};
    ::SendMessageW(status_, SB_SETPARTS, 3, reinterpret_cast<LPARAM>(parts));

    int y = s(kMargin);
    ::MoveWindow(filterLabel_, s(8), y, s(kLabelWidth), s(kFieldHeight), TRUE);
    ::MoveWindow(filter_, s(8) + s(kLabelWidth) + s(4), y, std::max(0, width - s(8) * 2 - s(kLabelWidth) - s(4)),
                 s(kFieldHeight), TRUE);
    // At 96 DPI the list starts at 6 + 23 + 6 = 35.
    y += s(kFieldHeight) + s(kMargin);
    int bottom = client.bottom - statusHeight;
    if (work_.Running()) {
        // At 96 DPI the strip takes 26 + 6 = 32 pixels, and its controls start 3 pixels below the
        // list.
        bottom -= s(kWorkHeight) + s(kMargin);
        const int top = bottom + s(kMargin) / 2;
        ::MoveWindow(workLabel_, s(8), top, s(kWorkLabelWidth), s(kWorkHeight) - s(2), TRUE);
        ::MoveWindow(progress_, s(8) + s(kWorkLabelWidth) + s(4), top + s(3),
                     std::max(0, width - s(8) * 2 - s(kWorkLabelWidth) - s(kCancelWidth) - s(8)), s(kWorkHeight) - s(8),
                     TRUE);
        ::MoveWindow(workCancel_, width - s(8) - s(kCancelWidth), top, s(kCancelWidth), s(kWorkHeight) - s(2), TRUE);
    }
    ::MoveWindow(list_, 0, y, width, std::max(0, bottom - y), TRUE);
}

// Returns 0 for what it deals with itself; a break leads to the default procedure, which still has
// its own part to do.
LRESULT ViewWindow::Handle(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_SIZE:
        LayOut();
        return 0;
    case WM_ACTIVATE:
        // The control that had the keyboard gets it back when the window is active again.
        if (LOWORD(wParam) == WA_INACTIVE) {
            const HWND focus = ::GetFocus();
            if (focus != nullptr && ::IsChild(window_, focus))
                lastFocus_ = focus;
        }
        // The default handling of activation sets the focus to the window itself, which brings
        // WM_SETFOCUS and from there the remembered control. Returning 0 here would break that
        // chain.
        break;
    case WM_SETFOCUS:
        ::SetFocus(lastFocus_ != nullptr && ::IsWindow(lastFocus_) && ::IsWindowEnabled(lastFocus_) ? lastFocus_
                                                                                                    : list_);
        return 0;
    case WM_COMMAND: {
        const UINT id = LOWORD(wParam);
        // Runs on each change of the text, including those made by SetWindowTextW. With no
        // document or a locked one the change is ignored.
        if (id == IDC_FILTER && HIWORD(wParam) == EN_CHANGE) {
            if (view_ != nullptr && !documentLocked_) {
                const int length = ::GetWindowTextLengthW(filter_);
                // One more than the length, for the terminator that GetWindowTextW writes; the
                // resize below drops it again.
                std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
                ::GetWindowTextW(filter_, text.data(), length + 1);
                text.resize(static_cast<std::size_t>(length));
                // The selection and the focus are read while the list still shows the old rows.
                // After SetFilter the same row numbers may mean other entries, so the focus is
                // carried as an entry's ID.
                PullSelection();
                const auto focus = FocusedId();
                view_->SetFilter(Narrow(text));
                ShowRows(focus);
            }
            return 0;
        }
        if (id == IDC_WORKCANCEL) {
            work_.Cancel();
            return 0;
        }
        // IsDialogMessageW in PreTranslate turns Esc into this command. Emptying the field raises
        // EN_CHANGE, which does the actual refiltering.
        if (id == IDCANCEL) {
            // Esc in the filter clears it.
            if (::GetFocus() == filter_)
                ::SetWindowTextW(filter_, L"");
            return 0;
        }
        if (id >= IDM_CODEPAGE_FIRST && id <= IDM_CODEPAGE_LAST) {
            ChooseCodepage(id - IDM_CODEPAGE_FIRST);
            return 0;
        }
        // An ID that is not in kCommands, such as the IDOK that Enter produces, falls through
        // RunCommand with no effect.
        RunCommand(id);
        return 0;
    }
    case WM_NOTIFY:
        return Notify(*reinterpret_cast<const NMHDR*>(lParam));
    case WM_CONTEXTMENU:
        if (reinterpret_cast<HWND>(wParam) == list_) {
            ShowContextMenu(lParam);
            return 0;
        }
        break;
    case WM_INITMENUPOPUP:
        // Greying and check marks are worked out each time a popup opens, so code that changes the
        // document has no menu state to keep up.
        EnableMenu(reinterpret_cast<HMENU>(wParam));
        return 0;
    case WM_DROPFILES:
        DropFiles(reinterpret_cast<HDROP>(wParam));
        return 0;
    case kWorkProgress:
        ::SendMessageW(progress_, PBM_SETPOS, static_cast<WPARAM>(work_.Permille()), 0);
        return 0;
    case kWorkDone:
        // Leads to the continuation given to StartWork, which therefore runs in the window's
        // message handling and may touch the controls.
        work_.Finish();
        return 0;
    case WM_DPICHANGED: {
        const auto* suggested = reinterpret_cast<const RECT*>(lParam);
        ::SetWindowPos(window_, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                       suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
        // Comes after the move: the resize lays out with the old DPI, and this call puts that
        // right with the new one.
        SetUpForDpi(HIWORD(wParam));
        return 0;
    }
    case WM_SYSCOLORCHANGE:
        // High contrast and the user's colours: the controls take them from the system.
        for (const HWND control : {list_, status_})
            ::SendMessageW(control, WM_SYSCOLORCHANGE, 0, 0);
        ListView_SetBkColor(list_, ::GetSysColor(COLOR_WINDOW));
        ListView_SetTextBkColor(list_, ::GetSysColor(COLOR_WINDOW));
        ListView_SetTextColor(list_, ::GetSysColor(COLOR_WINDOWTEXT));
        return 0;
    case WM_CLOSE:
        if (work_.Running()) {
            // Closing stops the work; the window closes once it has stopped.
            closeAfterWork_ = true;
            work_.Cancel();
            return 0;
        }
        CloseCommand();
        return 0;
    case WM_DESTROY:
        ::PostQuitMessage(0);
        return 0;
    default:
        break;
    }
    return ::DefWindowProcW(window_, message, wParam, lParam);
}

// Answers the list's notifications. Selection changes are deliberately not followed here: the
// control keeps them, and PullSelection fetches them when they are needed.
LRESULT ViewWindow::Notify(const NMHDR& header)
{
    if (header.hwndFrom != list_)
        return 0;
    switch (header.code) {
    case LVN_GETDISPINFOW:
        FillCell(*reinterpret_cast<NMLVDISPINFOW*>(const_cast<NMHDR*>(&header)));
        return 0;
    case LVN_ODFINDITEMW:
        return FindRow(*reinterpret_cast<const NMLVFINDITEMW*>(&header));
    case LVN_COLUMNCLICK: {
        if (view_ == nullptr || documentLocked_)
            return 0;
        const view::Column column = kColumns[reinterpret_cast<const NMLISTVIEW*>(&header)->iSubItem];
        PullSelection();
        const auto focus = FocusedId();
        // A click on the column already sorted by reverses the direction; another column starts
        // ascending.
        view_->SetSort(column, view_->SortColumn() == column ? !view_->SortDescending() : false);
        ShowRows(focus);
        SetSortArrows();
        return 0;
    }
    case LVN_BEGINLABELEDITW:
        // TRUE refuses: nothing to rename, or the document is busy.
        return (view_ == nullptr || work_.Running()) ? TRUE : FALSE;
    case LVN_ENDLABELEDITW:
        // The answer is FALSE even for an accepted name. The list holds no text of its own, so the
        // new name appears when the repaint asks FillCell for it.
        EndRename(*reinterpret_cast<const NMLVDISPINFOW*>(&header));
        return FALSE;
    case LVN_KEYDOWN: {
        // The menu key and Shift+F10 reach the list as WM_CONTEXTMENU by the system.
        return 0;
    }
    default:
        return 0;
    }
}

// The one way from a menu, a key or the context menu to a command method. The selection is pulled
// first because Enabled counts what view_ holds. An accelerator can arrive without a menu having
// been opened, so the check is made here too, and a refused command beeps. Command methods count
// on it for a document and a selection.
void ViewWindow::RunCommand(UINT id)
{
    for (const Command& command : kCommands) {
        if (command.id == id) {
            PullSelection();
            if (Enabled(id))
                (this->*command.run)();
            else
                ::MessageBeep(MB_OK);
            return;
        }
    }
}

// Tells whether a command may run now, judged by the selection last pulled into view_; callers
// call PullSelection beforehand. Apart from the commands in Always, each needs a document and no
// running work.
bool ViewWindow::Enabled(UINT id) const
{
    if (Always(id))
        return !(id == IDM_OPEN && work_.Running());
    if (document_ == nullptr || work_.Running())
        return false;
    const std::size_t selected = view_ ? view_->Selection().size() : 0;
    switch (id) {
    case IDM_REPLACE:
    case IDM_RENAME:
        return selected == 1;
    case IDM_REMOVE:
    case IDM_MOVEUP:
    case IDM_MOVEDOWN:
    case IDM_EXTRACTSELECTED:
        return selected > 0;
    default:
        return true;
    }
}

void ViewWindow::EnableMenu(HMENU menu)
{
    PullSelection();
    const int count = ::GetMenuItemCount(menu);
    for (int i = 0; i < count; ++i) {
        const UINT id = ::GetMenuItemID(menu, i);
        // GetMenuItemID gives -1 for an item that opens a submenu and 0 for a separator; neither
        // has a state to set.
        if (id == static_cast<UINT>(-1) || id == 0)
            continue;
        bool enabled = Enabled(id);
        if (id >= IDM_CODEPAGE_FIRST && id <= IDM_CODEPAGE_LAST) {
            // Code pages can be chosen with no document open, so the answer from Enabled, which
            // would be false then, is replaced.
            enabled = !work_.Running();
            const std::string& name = codepages_[id - IDM_CODEPAGE_FIRST];
            // An open document's own page is marked; without one, the page that the next file will
            // be opened with.
            const bool chosen = name == (document_ ? document_->Codepage() : codepage_);
            ::CheckMenuItem(menu, id, MF_BYCOMMAND | (chosen ? MF_CHECKED : MF_UNCHECKED));
        }
        if (id == IDM_LAYOUT_VID || id == IDM_LAYOUT_SND) {
            const Layout layout = id == IDM_LAYOUT_VID ? Layout::Vid : Layout::Snd;
            const bool chosen = document_ && document_->GetLayout() == layout;
            ::CheckMenuItem(menu, id, MF_BYCOMMAND | (chosen ? MF_CHECKED : MF_UNCHECKED));
        }
        ::EnableMenuItem(menu, id, MF_BYCOMMAND | (enabled ? MF_ENABLED : MF_GRAYED));
    }
}

void ViewWindow::ShowContextMenu(LPARAM lParam)
{
    // Screen coordinates are signed: on a monitor to the left of the primary one, a low word of
    // 0xFFF6 means -10. Without the cast to short the menu would open far off to the right.
    POINT at{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
    if (lParam == -1) {
        // From the keyboard: at the focused row, or the list's corner.
        const int row = ListView_GetNextItem(list_, -1, LVNI_FOCUSED);
        RECT rect{};
        if (row >= 0 && ListView_GetItemRect(list_, row, &rect, LVIR_LABEL)) {
            at = {rect.left, rect.bottom};
        } else {
            at = {0, 0};
        }
        ::ClientToScreen(list_, &at);
    }
    const HMENU menus = ::LoadMenuW(instance_, MAKEINTRESOURCEW(IDR_VIEWCONTEXT));
    const HMENU menu = ::GetSubMenu(menus, 0);
    EnableMenu(menu);
    // TPM_RETURNCMD makes the call return the chosen ID instead of posting WM_COMMAND, so the menu
    // can be destroyed before the command runs; 0 means nothing was chosen.
    const UINT chosen = static_cast<UINT>(::TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, at.x, at.y, 0,
                                                           window_, nullptr));
    ::DestroyMenu(menus);
    if (chosen != 0)
        RunCommand(chosen);
}

// The text of one cell for a row of the view, as filtered and sorted. It reads the document, so it
// must not be called while the document is locked; row must be below RowCount.
std::wstring ViewWindow::CellText(std::size_t row, int column) const
{
    const view::DocumentEntry& entry = view_->EntryAt(row);
    switch (kColumns[column]) {
    case view::Column::Name:
        return Wide(entry.name);
    case view::Column::Number:
        // PositionAt gives the entry's place in the file counted from 0, whatever the sorting;
        // people see it counted from 1.
        return Number(view_->PositionAt(row) + 1);
    case view::Column::Size:
        return Number(entry.size);
    case view::Column::Offset:
        return Number(document_->OffsetAt(view_->PositionAt(row)));
    }
    return {};
}

// Supplies text when the list paints a cell. It writes into the buffer the list provides and cuts
// the text to fit, terminator included. A row with no data to show gets an empty string.
void ViewWindow::FillCell(NMLVDISPINFOW& info)
{
    if (!(info.item.mask & LVIF_TEXT) || info.item.cchTextMax <= 0 || info.item.iSubItem < 0 || info.item.iSubItem > 3)
        return;
    std::wstring text;
    const int row = info.item.iItem;
    if (documentLocked_) {
        // While the document is locked, text comes from the copy made in StartWork. With cacheTop_
        // at 40, row 42 is cache_[2]; rows outside the copy stay blank.
        const int at = row - cacheTop_;
        if (at >= 0 && at < static_cast<int>(cache_.size()))
            text = cache_[static_cast<std::size_t>(at)][static_cast<std::size_t>(info.item.iSubItem)];
    } else if (view_ != nullptr && row >= 0 && static_cast<std::size_t>(row) < view_->RowCount()) {
        text = CellText(static_cast<std::size_t>(row), info.item.iSubItem);
    }
    const std::size_t room = static_cast<std::size_t>(info.item.cchTextMax) - 1;
    const std::size_t length = std::min(text.size(), room);
    std::copy_n(text.data(), length, info.item.pszText);
    info.item.pszText[length] = L'\0';
}

// Returns the matching row or -1. A virtual list cannot search text it does not hold, so it asks
// here.
int ViewWindow::FindRow(const NMLVFINDITEMW& find) const
{
    // Type-to-find: the next name from the start row that begins with what was typed.
    if (view_ == nullptr || documentLocked_ || !(find.lvfi.flags & (LVFI_STRING | LVFI_PARTIAL)) ||
        find.lvfi.psz == nullptr)
        return -1;
    const std::size_t count = view_->RowCount();
    if (count == 0)
        return -1;
    const std::string typed = view::FoldCase(Narrow(find.lvfi.psz));
    // A start equal to the number of rows wraps to 0 by the remainder.
    const std::size_t start = find.iStart < 0 ? 0 : static_cast<std::size_t>(find.iStart) % count;
    for (std::size_t i = 0; i < count; ++i) {
        // With 10 rows and a start of 8 the order is 8, 9, 0 and on to 7. Without LVFI_WRAP the
        // search ends after row 9.
        const std::size_t row = (start + i) % count;
        if (view::FoldCase(view_->EntryAt(row).name).starts_with(typed))
            return static_cast<int>(row);
        if (!(find.lvfi.flags & LVFI_WRAP) && row + 1 == count)
            break;
    }
    return -1;
}

// Copies the list's selected rows into view_, where they can be read as entry IDs. Call it while
// the list and view_ still agree on the rows, that is, before changing the sort, the filter or the
// entries. While the document is locked, view_ keeps the selection it had.
void ViewWindow::PullSelection()
{
    if (view_ == nullptr || documentLocked_)
        return;
    std::vector<std::size_t> rows;
    for (int row = ListView_GetNextItem(list_, -1, LVNI_SELECTED); row >= 0;
         row = ListView_GetNextItem(list_, row, LVNI_SELECTED))
        rows.push_back(static_cast<std::size_t>(row));
    view_->SelectRows(rows);
}

std::optional<view::EntryId> ViewWindow::FocusedId() const
{
    if (view_ == nullptr)
        return std::nullopt;
    const int row = ListView_GetNextItem(list_, -1, LVNI_FOCUSED);
    // A row past the view's end gives no focus rather than reading beyond the rows.
    if (row < 0 || static_cast<std::size_t>(row) >= view_->RowCount())
        return std::nullopt;
    return view_->EntryAt(static_cast<std::size_t>(row)).id;
}

// The reverse of PullSelection: marks in the list the rows that view_ has selected. The focus goes
// to the given entry if it has a row, otherwise to the first selected row, otherwise nowhere.
void ViewWindow::PushSelection(std::optional<view::EntryId> focus)
{
    // An index of -1 means all items. Clearing them here does not disturb view_, because Notify
    // ignores selection changes.
    ListView_SetItemState(list_, -1, 0, LVIS_SELECTED | LVIS_FOCUSED);
    if (view_ == nullptr)
        return;
    const std::vector<std::size_t> rows = view_->SelectedRows();
    // Selecting everything takes one message instead of one for each row, which matters in a long
    // list.
    if (!rows.empty() && rows.size() == view_->RowCount()) {
        ListView_SetItemState(list_, -1, LVIS_SELECTED, LVIS_SELECTED);
    } else {
        for (const std::size_t row : rows)
            ListView_SetItemState(list_, static_cast<int>(row), LVIS_SELECTED, LVIS_SELECTED);
    }
    std::optional<std::size_t> focusRow;
    if (focus)
        focusRow = view_->RowOf(*focus);
    if (!focusRow && !rows.empty())
        focusRow = rows.front();
    if (focusRow) {
        ListView_SetItemState(list_, static_cast<int>(*focusRow), LVIS_FOCUSED, LVIS_FOCUSED);
        // The mark is where a Shift selection starts from; without it the next Shift+click would
        // extend from an earlier row.
        ListView_SetSelectionMark(list_, static_cast<int>(*focusRow));
        ListView_EnsureVisible(list_, static_cast<int>(*focusRow), FALSE);
    }
}

std::vector<view::EntryId> ViewWindow::SelectedIds()
{
    PullSelection();
    return view_ ? view_->Selection() : std::vector<view::EntryId>{};
}

// Used after the document's entries have changed: view_ works out its rows again before they are
// shown. A change of sort or filter alone goes straight to ShowRows.
void ViewWindow::Refresh(std::optional<view::EntryId> focus)
{
    if (view_ != nullptr)
        view_->Refresh();
    ShowRows(focus);
}

// Brings the list, title and status bar into line with view_. The row count goes first, since rows
// can be selected only within it. view_'s selection is what ends up in the list, so callers pull
// it beforehand if it should survive.
void ViewWindow::ShowRows(std::optional<view::EntryId> focus)
{
    if (view_ != nullptr) {
        // The list keeps its scroll position when the count changes; PushSelection then scrolls if
        // the focused row is out of sight.
        ListView_SetItemCountEx(list_, static_cast<int>(view_->RowCount()), LVSICF_NOSCROLL);
    } else {
        ListView_SetItemCountEx(list_, 0, 0);
    }
    PushSelection(focus);
    ::InvalidateRect(list_, nullptr, FALSE);
    UpdateTitle();
    UpdateStatus();
}

void ViewWindow::SetSortArrows()
{
    const HWND header = ListView_GetHeader(list_);
    for (int i = 0; i < 4; ++i) {
        HDITEMW item{};
        item.mask = HDI_FORMAT;
        Header_GetItem(header, i, &item);
        // Both flags are removed first, so that the arrow disappears from the column sorted
        // before. With no view the arrow stands on the number column, ascending.
        item.fmt &= ~(HDF_SORTUP | HDF_SORTDOWN);
        const view::Column sorted = view_ ? view_->SortColumn() : view::Column::Number;
        const bool descending = view_ && view_->SortDescending();
        if (kColumns[i] == sorted)
            item.fmt |= descending ? HDF_SORTDOWN : HDF_SORTUP;
        Header_SetItem(header, i, &item);
    }
}

void ViewWindow::UpdateTitle()
{
    ::SetWindowTextW(window_, Wide(view::ViewerTitle(document_.get())).c_str());
}

void ViewWindow::UpdateStatus()
{
    // Both strings stay empty without a document, which clears the two parts.
    std::wstring rows;
    std::wstring verdict;
    if (document_ != nullptr && view_ != nullptr) {
        rows = Wide(view::RowsText(view_->RowCount(), document_->Count(), view_->ShownSize()));
        verdict = Wide(view::VerdictText(document_->GetVerdict()));
    }
    ::SendMessageW(status_, SB_SETTEXTW, 0, reinterpret_cast<LPARAM>(rows.c_str()));
    ::SendMessageW(status_, SB_SETTEXTW, 1, reinterpret_cast<LPARAM>(verdict.c_str()));
}

void ViewWindow::SetMessage(const std::string& text)
{
    ::SendMessageW(status_, SB_SETTEXTW, 2, reinterpret_cast<LPARAM>(Wide(text).c_str()));
}

// Starts a job and shows the progress strip; then runs after the work has ended, whether it
// succeeded, failed or was cancelled, and must look at the result itself. A job that uses the
// document in a way the window may not read alongside passes locksDocument, which freezes the list
// and the filter until EndWork.
void ViewWindow::StartWork(const wchar_t* what, bool locksDocument, std::function<void(view::Progress&)> job,
                           std::function<void()> then)
{
    if (locksDocument && view_ != nullptr) {
        // The rows in sight, kept for painting while the document may not be read.
        cacheTop_ = ListView_GetTopIndex(list_);
        // The control counts only rows that fit entirely, so one more is taken for the row cut off
        // at the bottom. With a top row of 40 and 20 full rows, rows 40 to 60 are copied.
        const int page = ListView_GetCountPerPage(list_) + 1;
        cache_.clear();
        for (int row = cacheTop_; row < cacheTop_ + page && static_cast<std::size_t>(row) < view_->RowCount();
             ++row) {
            std::array<std::wstring, 4> cells;
            for (int column = 0; column < 4; ++column)
                cells[static_cast<std::size_t>(column)] = CellText(static_cast<std::size_t>(row), column);
            cache_.push_back(std::move(cells));
        }
        // Set once the copy is complete, because CellText above still reads the document, and
        // before the job starts, so that painting from then on uses the copy.
        documentLocked_ = true;
        ::EnableWindow(list_, FALSE);
        ::EnableWindow(filter_, FALSE);
    }
    ::SetWindowTextW(workLabel_, what);
    ::SendMessageW(progress_, PBM_SETPOS, 0, 0);
    SetMessage({});
    work_.Start(std::move(job), [this, then = std::move(then)] {
        // Unlocks first: the continuation usually refreshes the rows, and PullSelection and
        // FillCell behave differently while the lock is set.
        EndWork();
        then();
        // A close asked for during the work is posted, not performed here, so this completion
        // returns first. WM_CLOSE then goes its normal way, with the question about unsaved
        // changes.
        if (closeAfterWork_) {
            closeAfterWork_ = false;
            ::PostMessageW(window_, WM_CLOSE, 0, 0);
        }
    });
    for (const HWND shown : {workLabel_, progress_, workCancel_})
        ::ShowWindow(shown, SW_SHOW);
    // Comes after Start, because LayOut gives the strip its room only while work_ reports that it
    // is running.
    LayOut();
}

// Undoes what StartWork set up: the lock, the copied rows, the disabled controls and the strip.
void ViewWindow::EndWork()
{
    if (documentLocked_) {
        documentLocked_ = false;
        cache_.clear();
        ::EnableWindow(list_, TRUE);
        ::EnableWindow(filter_, TRUE);
    }
    for (const HWND hidden : {workLabel_, progress_, workCancel_})
        ::ShowWindow(hidden, SW_HIDE);
    LayOut();
    // Disabling the list or hiding the cancel button can leave the keyboard with no control. A
    // focus that the user has put elsewhere is left alone.
    if (::GetFocus() == nullptr || ::GetFocus() == workCancel_)
        ::SetFocus(list_);
}

void ViewWindow::Open(const std::string& path)
{
    WhenDiscardable([this, path] { StartOpen(path, LayoutOption::Auto); });
}

// Reads the file into a new document while the present one stays open and usable; it is replaced
// only on success. A cancelled or failed open therefore loses nothing. Unsaved changes must have
// been dealt with before, as Open and ChooseLayout do through WhenDiscardable.
void ViewWindow::StartOpen(const std::string& path, LayoutOption layout)
{
    // Shared by the job, which fills it, and the continuation, which reads it after this method
    // has returned.
    auto result = std::make_shared<view::OpenResult>();
    view::OpenOptions options;
    options.layout = layout;
    options.codepage = codepage_;
    StartWork(L"Открытие…", false,
              [result, path, options](view::Progress& progress) {
                  *result = view::Document::Open(path, options, progress);
              },
              [this, result, path] {
                  if (result->document) {
                      // The view is built on the document it shows, so it goes before that
                      // document is replaced.
                      view_.reset();
                      document_ = std::move(result->document);
                      codepage_ = document_->Codepage();
                      // The new view must exist before the filter is emptied below, since that
                      // raises EN_CHANGE, which works on view_.
                      view_ = std::make_unique<view::DocumentView>(*document_);
                      ::SetWindowTextW(filter_, L"");
                      // Done after the filter is emptied, whose EN_CHANGE pulls the list's
                      // selection and would overwrite this choice.
                      if (view_->RowCount() > 0)
                          view_->SelectRows({0});
                      ShowRows(std::nullopt);
                      SetSortArrows();
                      ::SetFocus(list_);
                      return;
                  }
                  if (result->error && result->error->kind == ErrorKind::Cancelled) {
                      SetMessage("Отменено");
                      return;
                  }
                  if (result->chooseLayout) {
                      // Answers are numbered from 0 and Esc gives 2, the cancel button. The other
                      // two start again with a stated layout in place of the automatic one.
                      const int answer =
                          ask("«" + FileNameOf(path) + "» не читается ни как VID, ни как SND сам собой. "
                                                       "В каком формате его открыть?",
                              {L"VID формат", L"SND формат", L"Отмена"}, 2);
                      if (answer == 0 || answer == 1)
                          StartOpen(path, answer == 0 ? LayoutOption::Vid : LayoutOption::Snd);
                      return;
                  }
                  showError(view::OpenFailureText(*result, path));
              });
}

// Runs then at once if nothing would be lost or the user gives the changes up, and after a
// successful save if the user asks for one. On cancel, or if the save fails, it is not run. It may
// thus run long after this method returns, so what it needs has to be captured by value.
void ViewWindow::WhenDiscardable(std::function<void()> then)
{
    if (document_ == nullptr || !document_->Modified()) {
        then();
        return;
    }
    switch (ask(view::UnsavedQuestion(FileNameOf(document_->Path())), {L"Сохранить", L"Не сохранять", L"Отмена"}, 2)) {
    case 0:
        StartSave(std::nullopt, std::move(then));
        break;
    case 1:
        then();
        break;
    default:
        break;
    }
}

// Saves to the document's own path, or to asPath if given. after runs only when the save succeeds,
// which lets WhenDiscardable chain a close or an open to it; it may be empty.
void ViewWindow::StartSave(std::optional<std::string> asPath, std::function<void()> after)
{
    PullSelection();
    // Taken before StartWork locks the document, and kept as an ID so that the focus finds its
    // entry again after the refresh.
    const auto focus = FocusedId();
    auto status = std::make_shared<Status>();
    StartWork(L"Сохранение…", true,
              [this, status, asPath](view::Progress& progress) {
                  *status = asPath ? document_->SaveAs(*asPath, progress) : document_->Save(progress);
              },
              [this, status, focus, after] {
                  // Done whatever the outcome, so that the list shows the document as the job left
                  // it.
                  Refresh(focus);
                  if (status->ok()) {
                      SetMessage("Сохранено: " + FileNameOf(document_->Path()));
                      if (after)
                          after();
                      return;
                  }
                  const Error& error = status->error();
                  if (error.kind == ErrorKind::Cancelled) {
                      SetMessage("Отменено");
                  } else if (error.kind == ErrorKind::SourceChanged) {
                      const int answer = ask("Файл «" + FileNameOf(document_->Path()) +
                                                 "» изменён другой программой после открытия и не сохранён. "
                                                 "Сохранить изменения в другой файл?",
                                             {L"Сохранить как…", L"Отмена"}, 1);
                      if (answer == 0) {
                          // The second attempt carries after along, so a close or an open that was
                          // waiting for this save still follows if it succeeds.
                          if (auto path = ChooseFileToSave(window_, L"Сохранить как", document_->Path()))
                              StartSave(*path, after);
                      }
                  } else {
                      showError(view::DocumentErrorText(error));
                  }
              });
}

// Asks all its questions before the work starts: the folder, then what to do with names already
// taken there. The document is not locked, so the list can still be scrolled, sorted and filtered,
// while Enabled refuses the editing commands for as long as the work runs.
void ViewWindow::StartExtract(std::vector<view::EntryId> ids)
{
    const auto folder = ChooseFolder(window_, L"Извлечь в папку");
    if (!folder)
        return;
    auto check = document_->CheckExtract(ids, *folder);
    if (!check.ok()) {
        showError(view::DocumentErrorText(check.error()));
        return;
    }
    // With no names taken no question is asked and Refuse is passed on.
    view::WhenTaken whenTaken = view::WhenTaken::Refuse;
    if (!check.value().taken.empty()) {
        const int answer = ask(view::TakenNamesQuestion(check.value()), {L"Заменить", L"Оставить", L"Отмена"}, 2);
        if (answer == 2)
            return;
        whenTaken = answer == 0 ? view::WhenTaken::Replace : view::WhenTaken::Keep;
    }
    auto result = std::make_shared<view::ExtractResult>();
    const std::string into = *folder;
    // ids is moved into the job and the folder is copied, since both must outlive this call.
    StartWork(L"Извлечение…", false,
              [this, result, ids = std::move(ids), into, whenTaken](view::Progress& progress) {
                  *result = document_->Extract(ids, into, whenTaken, progress);
              },
              [this, result, into] {
                  if (result->status.ok()) {
                      SetMessage("Извлечено: " + std::to_string(result->written) + " в «" + into + "»");
                  } else if (result->status.error().kind == ErrorKind::Cancelled) {
                      SetMessage("Отменено");
                  } else {
                      showError(view::DocumentErrorText(result->status.error()));
                  }
              });
}

void ViewWindow::AddPaths(const std::vector<std::string>& paths)
{
    if (document_ == nullptr || paths.empty())
        return;
    const std::vector<view::EntryId> selected = SelectedIds();
    std::optional<view::EntryId> after;
    if (!selected.empty()) {
        // After the selected entry that comes last in the file.
        std::size_t last = 0;
        for (const view::EntryId id : selected) {
            const auto position = document_->PositionOf(id);
            // The comparison includes equality so that an entry at position 0 is accepted while
            // last is still 0. For selected positions 2, 7 and 5 the new entries go after 7. With
            // nothing selected, after stays empty.
            if (position && *position >= last) {
                last = *position;
                after = id;
            }
        }
    }
    auto added = document_->Add(paths, after);
    if (!added.ok()) {
        showError(view::DocumentErrorText(added.error()));
        return;
    }
    view_->Select(added.value());
    Refresh(added.value().empty() ? std::nullopt : std::optional<view::EntryId>(added.value().front()));
    // Refresh keeps the selection the list had: the added entries are chosen anew.
    view_->Select(added.value());
    PushSelection(added.value().empty() ? std::nullopt : std::optional<view::EntryId>(added.value().front()));
}

// Opens or adds the dropped files. They are ignored while work runs, but the drop handle is
// released first in any case.
void ViewWindow::DropFiles(HDROP drop)
{
    std::vector<std::string> paths;
    // The index 0xFFFFFFFF asks for the number of files; a null buffer asks for a path's length
    // without its terminator.
    const UINT count = ::DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
    for (UINT i = 0; i < count; ++i) {
        const UINT length = ::DragQueryFileW(drop, i, nullptr, 0);
        std::wstring path(length + 1, L'\0');
        ::DragQueryFileW(drop, i, path.data(), length + 1);
        path.resize(length);
        paths.push_back(Narrow(path));
    }
    ::DragFinish(drop);
    if (paths.empty() || work_.Running())
        return;
    // With no document open only the first file is used, and it is opened even if it does not look
    // like a joined file, so that the user gets the open error or the question about the layout.
    if (document_ == nullptr || (paths.size() == 1 && IsJoinedFile(paths.front())))
        Open(paths.front());
    else
        AddPaths(paths);
}

// Receives the edited text when the in-place editor closes. A null text means the edit was
// cancelled, and an unchanged name is dropped before it reaches the document.
void ViewWindow::EndRename(const NMLVDISPINFOW& info)
{
    if (info.item.pszText == nullptr || view_ == nullptr || info.item.iItem < 0 ||
        static_cast<std::size_t>(info.item.iItem) >= view_->RowCount())
        return;
    const view::EntryId id = view_->EntryAt(static_cast<std::size_t>(info.item.iItem)).id;
    const std::string name = Narrow(info.item.pszText);
    if (name == view_->EntryAt(static_cast<std::size_t>(info.item.iItem)).name)
        return;
    const view::RenameResult result = document_->Rename(id, name);
    if (result.refusal != view::NameRefusal::None) {
        showError(view::RenameRefusalText(result, document_->Codepage()));
        return;
    }
    PullSelection();
    // Passing the ID keeps the focus on the renamed entry even if sorting by name moves it to
    // another row.
    Refresh(id);
}

void ViewWindow::OpenCommand()
{
    const auto chosen = ChooseFilesToOpen(window_, L"Открыть склеенный файл", true, false);
    if (!chosen.empty())
        Open(chosen.front());
}

void ViewWindow::SaveCommand()
{
    StartSave(std::nullopt, nullptr);
}

void ViewWindow::SaveAsCommand()
{
    if (auto path = ChooseFileToSave(window_, L"Сохранить как", document_->Path()))
        StartSave(*path, nullptr);
}

// The common end for the menu command and the close box. closing_ is set only once the changes are
// settled, so a cancelled question leaves the window able to close later, and a repeated request
// during destruction is ignored.
void ViewWindow::CloseCommand()
{
    if (closing_)
        return;
    WhenDiscardable([this] {
        closing_ = true;
        ::DestroyWindow(window_);
    });
}

void ViewWindow::AddCommand()
{
    AddPaths(ChooseFilesToOpen(window_, L"Добавить файлы", false, true));
}

void ViewWindow::ReplaceCommand()
{
    // The target is fixed before the file dialog opens, so the entry chosen at that moment is the
    // one replaced.
    const auto ids = SelectedIds();
    const auto chosen = ChooseFilesToOpen(window_, L"Заменить запись файлом", false, false);
    if (chosen.empty() || ids.size() != 1)
        return;
    if (const Status status = document_->Replace(ids.front(), chosen.front()); !status.ok()) {
        showError(view::DocumentErrorText(status.error()));
        return;
    }
    Refresh(ids.front());
}

void ViewWindow::ReplaceFolderCommand()
{
    const auto folder = ChooseFolder(window_, L"Заменить записи файлами из папки");
    if (!folder)
        return;
    // The folder is listed before the work starts, so an unreadable folder is reported without
    // locking the document.
    auto names = view::ListFileNames(*folder);
    if (!names.ok()) {
        showError(view::DocumentErrorText(names.error()));
        return;
    }
    PullSelection();
    const auto focus = FocusedId();
    auto result = std::make_shared<ErrorOr<view::FolderReplaceResult>>(view::FolderReplaceResult{});
    StartWork(L"Замена из папки…", true,
              [this, result, into = *folder, files = std::move(names.value())](view::Progress& progress) {
                  *result = document_->ReplaceFromFolder(into, files, progress);
              },
              [this, result, focus] {
                  // The refresh comes first, so the list behind the report already shows the
                  // outcome.
                  Refresh(focus);
                  if (result->ok())
                      tell(view::FolderReplaceText(result->value()));
                  else if (result->error().kind == ErrorKind::Cancelled)
                      SetMessage("Отменено");
                  else
                      showError(view::DocumentErrorText(result->error()));
              });
}

void ViewWindow::RenameCommand()
{
    const auto ids = SelectedIds();
    // front() relies on Enabled having required exactly one selected entry. An entry without a row
    // in the view cannot be edited in place and is passed over.
    if (const auto row = view_->RowOf(ids.front())) {
        ::SetFocus(list_);
        // The list must have the focus before it will open its editor. The result arrives in
        // EndRename.
        ListView_EditLabel(list_, static_cast<int>(*row));
    }
}

void ViewWindow::RemoveCommand()
{
    const auto ids = SelectedIds();
    // Esc gives 1, the same as the second button, so only an explicit yes removes anything.
    if (ask(view::RemoveQuestion(ids.size()), {L"Да", L"Нет"}, 1) != 0)
        return;
    document_->Remove(ids);
    Refresh();
}

void ViewWindow::MoveUpCommand()
{
    // Read before the move, while rows and entries still match; the focus then follows the entry
    // to its new place. If nothing moved, the list is left as it is.
    const auto focus = FocusedId();
    if (document_->MoveUp(SelectedIds()))
        Refresh(focus);
}

void ViewWindow::MoveDownCommand()
{
    const auto focus = FocusedId();
    if (document_->MoveDown(SelectedIds()))
        Refresh(focus);
}

void ViewWindow::SelectAllCommand()
{
    // A list in virtual mode does not do it by itself.
    ListView_SetItemState(list_, -1, LVIS_SELECTED, LVIS_SELECTED);
    PullSelection();
}

void ViewWindow::ExtractSelectedCommand()
{
    StartExtract(SelectedIds());
}

void ViewWindow::ExtractAllCommand()
{
    // Collected from the document, not from the view, so entries hidden by the filter are
    // extracted too.
    std::vector<view::EntryId> ids;
    ids.reserve(document_->Count());
    for (std::size_t i = 0; i < document_->Count(); ++i)
        ids.push_back(document_->At(i).id);
    StartExtract(std::move(ids));
}

void ViewWindow::LayoutVidCommand()
{
    ChooseLayout(Layout::Vid);
}

void ViewWindow::LayoutSndCommand()
{
    ChooseLayout(Layout::Snd);
}

// Choosing the layout already in use does nothing. Otherwise the file is opened anew, which is why
// unsaved changes are asked about first.
void ViewWindow::ChooseLayout(Layout layout)
{
    if (document_ == nullptr || document_->GetLayout() == layout)
        return;
    const std::string path = document_->Path();
    WhenDiscardable([this, path, layout] {
        // Edits are dropped: the file is read again in the other layout.
        StartOpen(path, layout == Layout::Vid ? LayoutOption::Vid : LayoutOption::Snd);
    });
}

void ViewWindow::ChooseCodepage(std::size_t index)
{
    // This does not pass through RunCommand and Enabled, so it checks for running work itself.
    if (index >= codepages_.size() || work_.Running())
        return;
    const std::string& chosen = codepages_[index];
    if (document_ == nullptr) {
        codepage_ = chosen;
        return;
    }
    // The document may refuse the page. codepage_ is changed only after it has accepted, so the
    // page used for the next file stays in step with it.
    if (const Status status = document_->SetCodepage(chosen); !status.ok()) {
        showError(view::DocumentErrorText(status.error()));
        return;
    }
    codepage_ = chosen;
    PullSelection();
    Refresh(FocusedId());
}

void ViewWindow::FilterCommand()
{
    ::SetFocus(filter_);
    ::SendMessageW(filter_, EM_SETSEL, 0, -1);
}

// Returns true if the message was used up here and must not be dispatched. Accelerators are tried
// before the dialog keys, so a key in the table wins over Tab, Enter and Esc navigation. Messages
// for windows outside this one are left alone.
bool ViewWindow::PreTranslate(MSG& message)
{
    if (message.hwnd != window_ && !::IsChild(window_, message.hwnd))
        return false;
    // The rename field takes its own Enter and Esc.
    if (ListView_GetEditControl(list_) != nullptr)
        return false;
    // Editing keys such as Delete must reach the filter while it has the focus, so the shorter
    // table is used there.
    const HACCEL keys = ::GetFocus() == filter_ ? fieldKeys_ : keys_;
    if (::TranslateAcceleratorW(window_, keys, &message))
        return true;
    return ::IsDialogMessageW(window_, &message) != FALSE;
}

int RunViewLoop(ViewWindow& window)
{
    MSG message{};
    // Stops on 0, which is WM_QUIT, and also on -1, which reports an error and would otherwise
    // loop for ever.
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (window.PreTranslate(message))
            continue;
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
    // For WM_QUIT this is the exit code given to PostQuitMessage, 0 when the window was destroyed
    // by closing.
    return static_cast<int>(message.wParam);
}

}  // namespace varnel::win32

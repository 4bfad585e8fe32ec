#pragma once

// varnel-view's window on Windows: the menus and keys of ViewUnit.rc, the filter field,
// a report-view list in virtual mode over the document's view (the control keeps only
// selection and focus; each row is asked for when painted), the progress row of long
// work and the status bar. Every command arrives as its ID and runs through one table,
// whether a menu, a key or the rows' menu sent it.

#include "BackgroundWork.h"
#include "Document.h"
#include "DocumentView.h"

#include <windows.h>
#include <commctrl.h>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace varnel::win32 {

class ViewWindow {
public:
    // A question with its answers' captions; the answer's index, or `escape` for Esc
    // and the close box. Shows the question box unless replaced (tests answer here).
    using Asker = std::function<int(const std::string& text, const std::vector<std::wstring>& answers, int escape)>;
    using Teller = std::function<void(const std::string& text)>;

    explicit ViewWindow(HINSTANCE instance);
    ~ViewWindow();
    ViewWindow(const ViewWindow&) = delete;
    ViewWindow& operator=(const ViewWindow&) = delete;

    HWND Handle() const { return window_; }
    HWND List() const { return list_; }
    HWND FilterField() const { return filter_; }
    HWND StatusBar() const { return status_; }
    HWND ProgressBar() const { return progress_; }

    // Opens the joined file in the background, asking first about unsaved changes.
    void Open(const std::string& path);
    // Long work is running (open, save, extract, replace from a folder).
    bool Working() const { return work_.Running(); }
    const view::Document* Document() const { return document_.get(); }
    const view::DocumentView* View() const { return view_.get(); }
    // Whether the command can run now (a document, no work, the selection it needs).
    bool Enabled(UINT command) const;
    // Runs `pace` on the worker's thread at each step of long work (tests slow it).
    void PaceWork(std::function<void()> pace) { work_.PaceWith(std::move(pace)); }

    // The keys of the window before they are dispatched: the accelerators, then the
    // dialog keys (Tab, Esc). True when the message was used.
    bool PreTranslate(MSG& message);

    Asker ask;
    Teller showError;
    Teller tell;

private:
    struct Command {
        UINT id;
        void (ViewWindow::*run)();
    };
    static const Command kCommands[];

    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT Notify(const NMHDR& header);
    void RunCommand(UINT id);

    void CreateControls();
    void SetUpForDpi(UINT dpi);
    void LayOut();
    void ShowContextMenu(LPARAM lParam);
    void EnableMenu(HMENU menu);

    // The rows' text, for the list as it paints.
    std::wstring CellText(std::size_t row, int column) const;
    void FillCell(NMLVDISPINFOW& info);
    int FindRow(const NMLVFINDITEMW& find) const;

    // The selection between the list control and the view.
    void PullSelection();
    void PushSelection(std::optional<view::EntryId> focus);
    std::optional<view::EntryId> FocusedId() const;
    std::vector<view::EntryId> SelectedIds();
    // Builds the rows again after an edit, a filter or a sort, keeping the selection.
    void Refresh(std::optional<view::EntryId> focus = std::nullopt);
    // Shows the view's rows as they stand (after a filter or a sort, which build them).
    void ShowRows(std::optional<view::EntryId> focus);
    void SetSortArrows();
    void UpdateTitle();
    void UpdateStatus();
    void SetMessage(const std::string& text);

    // Long work: the progress row shows, the document is locked as Document.h says.
    void StartWork(const wchar_t* what, bool locksDocument, std::function<void(view::Progress&)> job,
                   std::function<void()> then);
    void EndWork();
    void StartOpen(const std::string& path, LayoutOption layout);
    void StartSave(std::optional<std::string> asPath, std::function<void()> after);
    void StartExtract(std::vector<view::EntryId> ids);
    void WhenDiscardable(std::function<void()> then);
    void AddPaths(const std::vector<std::string>& paths);
    void DropFiles(HDROP drop);
    void EndRename(const NMLVDISPINFOW& info);

    // The commands.
    void OpenCommand();
    void SaveCommand();
    void SaveAsCommand();
    void CloseCommand();
    void AddCommand();
    void ReplaceCommand();
    void ReplaceFolderCommand();
    void RenameCommand();
    void RemoveCommand();
    void MoveUpCommand();
    void MoveDownCommand();
    void SelectAllCommand();
    void ExtractSelectedCommand();
    void ExtractAllCommand();
    void LayoutVidCommand();
    void LayoutSndCommand();
    void FilterCommand();
    void ChooseLayout(Layout layout);
    void ChooseCodepage(std::size_t index);

    HINSTANCE instance_;
    HWND window_ = nullptr;
    HWND filterLabel_ = nullptr;
    HWND filter_ = nullptr;
    HWND list_ = nullptr;
    HWND workLabel_ = nullptr;
    HWND progress_ = nullptr;
    HWND workCancel_ = nullptr;
    HWND status_ = nullptr;
    HWND lastFocus_ = nullptr;
    HMENU menu_ = nullptr;
    HMENU codepageMenu_ = nullptr;
    HACCEL keys_ = nullptr;
    HACCEL fieldKeys_ = nullptr;
    HFONT font_ = nullptr;
    UINT dpi_ = 96;

    std::unique_ptr<view::Document> document_;
    std::unique_ptr<view::DocumentView> view_;
    std::vector<std::string> codepages_;
    std::string codepage_;
    BackgroundWork work_;
    // While a save runs the document may not be read: the rows in sight are kept here.
    bool documentLocked_ = false;
    int cacheTop_ = 0;
    std::vector<std::array<std::wstring, 4>> cache_;
    // Close was asked for while work ran: the window closes once it ends.
    bool closeAfterWork_ = false;
    bool closing_ = false;
    std::wstring cellBuffer_;
};

// The window's event loop, with its keys; returns when the window is gone.
int RunViewLoop(ViewWindow& window);

}  // namespace varnel::win32

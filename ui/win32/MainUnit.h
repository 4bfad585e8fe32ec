#pragma once

// The main window: the input list and its commands, the output path, the layout
// choice, the count, the progress bar, and the buttons that join, tell about the
// program and end it. The window is described in MainUnit.rc; its handlers are bound
// to the controls by identifier in one table.

#include "varnel/JoinedFile.h"
#include "OpenDialog.h"
#include "WindowActions.h"

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

class TMainForm {
public:
    // Makes the window, hidden, owned by the application's window.
    TMainForm();
    ~TMainForm();
    TMainForm(const TMainForm&) = delete;
    TMainForm& operator=(const TMainForm&) = delete;

    HWND Handle() const { return handle_; }

    // Writes the number of entries into the static text.
    void ShowCount();
    // Joins the list into the output file; returns the error box's text of a failed run.
    std::optional<std::string> JoinFiles();
    // Appends the paths to the list; a path the list box refuses ends it, and the error
    // box's text comes back.
    std::optional<std::string> AddPaths(const std::vector<std::string>& paths);
    // Joins on these files instead of the platform's, for the tests.
    void UseFileSystem(varnel::FileSystem& files) { fileSystem_ = &files; }

    // The handlers, each given the control (or the window) that fired it.
    void FormShow(HWND Sender);
    void AddButtonClick(HWND Sender);
    void DelButtonClick(HWND Sender);
    void SelectButtonClick(HWND Sender);
    void GoButtonClick(HWND Sender);
    void ExitButtonClick(HWND Sender);
    void AboutButtonClick(HWND Sender);

private:
    static INT_PTR CALLBACK DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
    INT_PTR HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
    void SetUpControls();
    // Places every control and sizes the window for `dpi`, with its fonts; the frame's
    // corner goes to `corner`, or to the table's place.
    void LayOut(UINT dpi, const POINT* corner);
    void KeepOneRadioTabStop();
    HWND Control(int id) const { return ::GetDlgItem(handle_, id); }

    // Runs a handler's body; whatever it throws ends it there and is shown in the
    // error box, so no exception ever unwinds through Windows.
    template <typename Body>
    void Guarded(Body&& body) noexcept;

    HWND handle_ = nullptr;
    HFONT font_ = nullptr;
    HFONT boldFont_ = nullptr;
    bool shown_ = false;
    bool running_ = false;
    bool closeHeld_ = false;
    varnel::FileSystem* fileSystem_ = nullptr;
    varnel::WindowActions actions_;
    varnel::win32::OpenDialog OpenDialog;
};

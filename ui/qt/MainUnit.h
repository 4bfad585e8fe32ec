#pragma once

// The main window: the input list and its commands, the output path, the layout
// choice, the count, the progress bar, and the buttons that join, tell about the
// program and end it. Its handlers are bound by name in MainUnit.ui.

#include "WindowActions.h"
#include "ui_MainUnit.h"

#include <QWidget>

#include <memory>
#include <optional>
#include <string>

namespace varnel {
class FileSystem;
class OpenFileDialog;
}  // namespace varnel

class TMainForm : public QWidget {
    Q_OBJECT

public:
    explicit TMainForm(QWidget* parent = nullptr);
    // With another open-file dialog in place of the toolkit's own.
    explicit TMainForm(std::unique_ptr<varnel::OpenFileDialog> openDialog, QWidget* parent = nullptr);
    ~TMainForm() override;

    // Writes the number of entries into the static text.
    void ShowCount();
    // Joins the list into the output file; returns the error box's text of a failed run.
    std::optional<std::string> JoinFiles();

    // The input list with the sizes the last run recorded, in the list box's order.
    const varnel::EntryList& Entries() const { return actions_.Entries(); }
    // Joins on these files instead of the platform's, for the tests.
    void UseFileSystem(varnel::FileSystem& files) { fileSystem_ = &files; }

signals:
    void Shown();

public slots:
    void FormShow();
    void AddButtonClick();
    void DelButtonClick();
    void SelectButtonClick();
    void GoButtonClick();
    void ExitButtonClick();
    void AboutButtonClick();

protected:
    void showEvent(QShowEvent* event) override;
    // A request to close during a run waits for the run's end.
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Runs a handler's body; whatever it throws ends it there and is shown in the
    // error box, so no exception ever unwinds through the toolkit.
    template <typename Body>
    void Guarded(Body&& body) noexcept;

    void KeepOneRadioTabStop();

    Ui::TMainForm ui;
    varnel::WindowActions actions_;
    std::unique_ptr<varnel::OpenFileDialog> OpenDialog;
    varnel::FileSystem* fileSystem_ = nullptr;
    bool running_ = false;
    bool closeHeld_ = false;
    bool closed_ = false;
};

#pragma once

// varnel-view's window: a joined file's entries in a table, a filter field over it, a
// status line under it, the menus and their shortcuts, and the long work (opening,
// saving, extracting, replacing from a folder) on a thread of its own with a progress
// bar and Отмена. Its command handlers are bound by name in ViewUnit.ui.

#include "BackgroundWork.h"
#include "Document.h"
#include "varnel/JoinedFileReader.h"
#include "FileChooser.h"
#include "ui_ViewUnit.h"

#include <QMainWindow>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QActionGroup;
class QLabel;

namespace varnel {
class EntryTableModel;
}  // namespace varnel

class TViewForm : public QMainWindow {
    Q_OBJECT

public:
    explicit TViewForm(QWidget* parent = nullptr);
    // With other file dialogs in place of the toolkit's own (tests, the driver).
    explicit TViewForm(std::unique_ptr<varnel::FileChooser> chooser, QWidget* parent = nullptr);
    ~TViewForm() override;

    // Opens `path` in the background (after the question on unsaved changes); the
    // window keeps what it had if the file cannot be opened.
    void OpenFile(const std::string& path, const std::string& codepage);
    // The code page that names are read in from now on.
    void UseCodePage(const std::string& codepage);

    // Whether long work runs, and whether it is a save (edits are locked meanwhile).
    bool Busy() const { return work_.Running(); }
    bool Saving() const { return saving_; }
    // Blocks until the running work has ended and its end is shown.
    void WaitForWork() { work_.Wait(); }
    // Makes every later piece of background work wait this long after each block, so
    // that tests and the benchmark can watch the window while it works.
    void SlowWorkForTesting(std::chrono::milliseconds perBlock);

    varnel::EntryTableModel& Model() { return *model_; }

signals:
    // The work of a command has ended and its outcome is shown.
    void WorkEnded();

public slots:
    void OpenActionExecute();
    void SaveActionExecute();
    void SaveAsActionExecute();
    void CloseActionExecute();
    void AddActionExecute();
    void ReplaceActionExecute();
    void ReplaceFromFolderActionExecute();
    void RenameActionExecute();
    void RemoveActionExecute();
    void MoveUpActionExecute();
    void MoveDownActionExecute();
    void SelectAllActionExecute();
    void ExtractSelectedActionExecute();
    void ExtractAllActionExecute();
    void FilterActionExecute();
    void CancelButtonClick();

protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    template <typename Body>
    void Guarded(Body&& body) noexcept;

    void BuildViewMenu();
    void UpdateTitle();
    void UpdateStatus();
    void UpdateCommands();
    void ShowWorkStarted(const QString& what);
    // Runs `then` once unsaved changes are saved or given up; not at all on Отмена or
    // a save that failed.
    void WhenDiscardable(std::function<void()> then);
    void StartOpen(const std::string& path, varnel::LayoutOption layout);
    // Saves over the opened file, or as `asPath`; `then` learns whether it was saved.
    void StartSave(std::optional<std::string> asPath, std::function<void(bool saved)> then);
    void StartExtract(bool selectedOnly);
    void StartReplaceFromFolder(const std::string& folder);
    void ShowDocument(std::unique_ptr<varnel::view::Document> document);
    void AddPaths(const std::vector<std::string>& paths);
    void ChooseCodePage(const QString& codepage);
    void ChooseLayout(varnel::Layout layout);
    void ShowError(const varnel::Error& error);
    // A work has ended: the bar goes, the rows are the document's again, the commands
    // come back, and a close held meanwhile runs.
    void FinishWork();

    // The selection by the entries' identities, in the order of the rows.
    std::vector<varnel::view::EntryId> SelectedIds() const;
    std::optional<varnel::view::EntryId> CurrentId() const;
    void SelectIds(const std::vector<varnel::view::EntryId>& ids, std::optional<varnel::view::EntryId> current);
    // After an edit: the rows again, these selected, the title and status line updated.
    void AfterEdit(const std::vector<varnel::view::EntryId>& select, std::optional<varnel::view::EntryId> current);

    Ui::TViewForm ui;
    std::unique_ptr<varnel::view::Document> document_;
    std::string codepage_ = varnel::NameCodec::kDefaultCodepage;
    std::chrono::milliseconds slowWork_{0};
    // Saved selection while the rows change under it.
    std::vector<varnel::view::EntryId> keptSelection_;
    std::optional<varnel::view::EntryId> keptCurrent_;
    std::unique_ptr<varnel::FileChooser> chooser_;
    varnel::EntryTableModel* model_ = nullptr;
    varnel::BackgroundWork work_;
    QLabel* rowsLabel_ = nullptr;
    QLabel* verdictLabel_ = nullptr;
    QActionGroup* codePages_ = nullptr;
    QActionGroup* layouts_ = nullptr;
    bool saving_ = false;
    // The open file reads in both layouts: the Вид menu lets the user pick.
    bool bothLayouts_ = false;
    // A close asked for while work ran, done once it has ended.
    bool closeHeld_ = false;
    // The user has answered the question on close: the next close goes through.
    bool closeAgreed_ = false;
};

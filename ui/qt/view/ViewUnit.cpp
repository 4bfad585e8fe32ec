/*
 * Runs the viewer's window: quick edits change the document on the window's thread, while opening,
 * saving, extracting and replacing from a folder go to work_. Such work follows one path:
 * ShowWorkStarted, a body on another thread that writes to a shared result, then a finish step on
 * this thread that calls FinishWork before it looks at the result. Work that changes the document
 * freezes model_ first. Selections survive row changes as entry ids, because row numbers do not.
 * Steps that would lose unsaved changes pass through WhenDiscardable, which may continue much
 * later, after a save.
 */
#include "ViewUnit.h"

#include "DocumentView.h"
#include "EntryTableModel.h"
#include "ViewQuestions.h"
#include "ViewTexts.h"
#include "ViewWindowTexts.h"

#include "varnel/JoinedFileReader.h"

#include <QActionGroup>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QItemSelection>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QStatusBar>
#include <QUrl>

#include <algorithm>
#include <exception>
#include <memory>
#include <thread>
#include <utility>

using varnel::EntryTableModel;
using varnel::view::Document;
using varnel::view::EntryId;

namespace {

// How long the status line keeps the outcome of a piece of work.
constexpr int kMessageMilliseconds = 10000;

// The document's progress, passed to the window's thread through the work's atomics;
// a test may slow each block down to watch the window meanwhile.
class WorkProgress : public varnel::view::Progress {
public:
    WorkProgress(varnel::WorkControl& control, std::chrono::milliseconds slow) : control_(control), slow_(slow) {}

    void Advanced(std::uint64_t done, std::uint64_t total) override
    {
        // The share is stored before the total, and the polling side loads the total first: once
        // it sees a total, the share stored with it is there too.
        control_.done = static_cast<long long>(done);
        control_.total = static_cast<long long>(total);
    }
    // Asked between every two blocks.
    bool Cancelled() override
    {
        // The pause comes before the flag is read, so a cancel given during it already counts in
        // this call.
        if (slow_.count() > 0)
            std::this_thread::sleep_for(slow_);
        return control_.cancelled.load();
    }

private:
    // A plain reference will do, since the thread's function holds the shared control until the
    // body, where this object lives, has returned.
    varnel::WorkControl& control_;
    std::chrono::milliseconds slow_;
};

QString FromUtf8(const std::string& text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The path holds the file system's encoding, so it is decoded before its last part is taken, and
// the result is UTF-8: /data/a.bin gives a.bin.
std::string FileName(const std::string& path)
{
    return QFileInfo(QFile::decodeName(QByteArray::fromStdString(path))).fileName().toStdString();
}

// Whether the reader takes the file at `path` in that layout (Auto: in the one it tells).
bool ReadsAs(const std::string& path, std::optional<varnel::Layout> layout)
{
    // A file that cannot be opened counts as not readable in the layout; no error is passed on.
    auto file = varnel::DefaultFileSystem().OpenReadable(path);
    if (!file.ok())
        return false;
    const varnel::LayoutOption option = !layout                        ? varnel::LayoutOption::Auto
                                        : *layout == varnel::Layout::Vid ? varnel::LayoutOption::Vid
                                                                         : varnel::LayoutOption::Snd;
    // One problem is enough for a no, so the check stops at the first and does not list the rest.
    auto directory = varnel::CheckDirectory(*file.value(), path, option, varnel::Checking::UntilFirstProblem);
    return directory.ok() && directory.value().Valid();
}

// A dropped file that the reader takes as a joined file is opened; anything else is added.
bool IsJoinedFile(const std::string& path)
{
    return ReadsAs(path, std::nullopt);
}

}  // namespace

TViewForm::TViewForm(QWidget* parent) : TViewForm(nullptr, parent) {}

TViewForm::TViewForm(std::unique_ptr<varnel::FileChooser> chooser, QWidget* parent)
    : QMainWindow(parent), chooser_(std::move(chooser))
{
    ui.setupUi(this);
    // A chooser handed in is kept. The system one is made here in the body because it needs the
    // window as its owner.
    if (!chooser_)
        chooser_ = varnel::MakeSystemFileChooser(this);
    setAcceptDrops(true);

    model_ = new EntryTableModel(this);
    QTableView* table = ui.EntryTable;
    // Has to come before the selection model is used below: setModel gives the table a new one,
    // and connections to the former would not follow.
    table->setModel(model_);
    // Rows of one height, known without asking any cell: the table then lays out 100,000
    // rows at once. No column is measured from its contents for the same reason.
    QHeaderView* rows = table->verticalHeader();
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->setDefaultSectionSize(table->fontMetrics().height() + 6);
    rows->hide();
    QHeaderView* columns = table->horizontalHeader();
    columns->setSectionResizeMode(QHeaderView::Interactive);
    columns->setSectionResizeMode(1, QHeaderView::Stretch);
    columns->resizeSection(0, 70);
    columns->resizeSection(2, 110);
    columns->resizeSection(3, 110);
    columns->setSortIndicatorShown(true);
    // Set before sorting is switched on, because setSortingEnabled sorts at once by the section
    // the indicator shows.
    columns->setSortIndicator(0, Qt::AscendingOrder);
    table->setSortingEnabled(true);
    columns->setAccessibleName(QStringLiteral("Заголовки столбцов"));

    // This pair depends on the order in Reshape: ids are read while the old rows stand and looked
    // up again once the new ones are in. An entry that the new rows lack simply drops out of the
    // selection.
    connect(model_, &EntryTableModel::RowsAboutToChange, this, [this] {
        keptSelection_ = SelectedIds();
        keptCurrent_ = CurrentId();
    });
    connect(model_, &EntryTableModel::RowsChanged, this, [this] {
        SelectIds(keptSelection_, keptCurrent_);
        UpdateStatus();
    });
    connect(model_, &EntryTableModel::RenameRefused, this,
            [this](const QString& text) { varnel::ShowViewError(this, text); });
    connect(model_, &EntryTableModel::Renamed, this, [this] {
        UpdateTitle();
        UpdateCommands();
    });
    // Both signals are needed, as either can come without the other: removing and moving depend on
    // the selection, replacing and renaming on the current row.
    connect(table->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { UpdateCommands(); });
    connect(table->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { UpdateCommands(); });

    connect(ui.FilterEdit, &QLineEdit::textChanged, this, [this](const QString& text) { model_->SetFilter(text); });
    ui.FilterEdit->installEventFilter(this);
    ui.EntryTable->installEventFilter(this);

    // Alt+F4 closes as Ctrl+W does, also where no window manager would send the close.
    ui.CloseAction->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_W), QKeySequence(Qt::ALT | Qt::Key_F4)});
    // The filter's shortcut belongs to no menu; it works wherever the focus is.
    addAction(ui.FilterAction);
    // The row commands, also on the rows' own menu.
    for (QAction* action : {ui.ExtractSelectedAction, ui.ReplaceAction, ui.RenameAction, ui.RemoveAction,
                            ui.MoveUpAction, ui.MoveDownAction, ui.AddAction})
        table->addAction(action);
    for (QAction* action : findChildren<QAction*>())
        action->setShortcutContext(Qt::WindowShortcut);

    rowsLabel_ = new QLabel(this);
    rowsLabel_->setAccessibleName(QStringLiteral("Записи в таблице"));
    verdictLabel_ = new QLabel(this);
    verdictLabel_->setAccessibleName(QStringLiteral("Проверка файла"));
    // Apart, each in its sunken panel, so that the count and the verdict read as two.
    for (QLabel* label : {rowsLabel_, verdictLabel_}) {
        label->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
        label->setContentsMargins(6, 0, 6, 0);
        statusBar()->addPermanentWidget(label);
    }

    ui.ProgressBar->setRange(0, 1000);
    connect(&work_, &varnel::BackgroundWork::Ended, this, &TViewForm::WorkEnded);
    connect(&work_, &varnel::BackgroundWork::Progress, this, [this](int permille) {
        // A range of 0 to 0 turns the bar into a busy sign with no share shown. The full range has
        // to be back before setValue, which ignores a value outside the range.
        if (permille < 0) {
            ui.ProgressBar->setRange(0, 0);
        } else {
            ui.ProgressBar->setRange(0, 1000);
            ui.ProgressBar->setValue(permille);
        }
    });

    // The menus have to exist before UpdateCommands, which walks both action groups, and the two
    // labels before UpdateStatus, which writes to them.
    BuildViewMenu();
    UpdateTitle();
    UpdateStatus();
    UpdateCommands();
    table->setFocus();
}

TViewForm::~TViewForm()
{
    // The work may still use the document.
    work_.Cancel();
    // Wait does more than block: it also runs the work's finish step, which uses the model, the
    // labels and the document. All of them must still be whole, so this stands in the destructor's
    // body and is not left to the destructor of work_.
    work_.Wait();
    // The model is a child object, deleted only after the window's own members, the document among
    // them, are gone. It lets go of the document while that still exists.
    model_->SetDocument(nullptr);
}

// Command bodies and finish steps run in here, since Qt does not support exceptions that pass out
// of a slot into its event loop. A caught one becomes an error box, and the command ends where it
// threw; what it had changed by then stays changed.
template <typename Body>
void TViewForm::Guarded(Body&& body) noexcept
{
    try {
        body();
    } catch (const std::exception& error) {
        varnel::ShowViewError(this, QString::fromUtf8(error.what()));
    } catch (...) {
        varnel::ShowViewError(this, QStringLiteral("Неизвестная ошибка"));
    }
}

void TViewForm::BuildViewMenu()
{
    codePages_ = new QActionGroup(this);
    // None stands checked for a code page from the command line that the menu lacks.
    codePages_->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    // The common ones, windows-1251 first; the command line takes any other the
    // platform knows, which then stands checked in none of them.
    for (const std::string& name : varnel::view::CommonCodepages()) {
        QAction* action = ui.CodePageMenu->addAction(FromUtf8(name));
        action->setCheckable(true);
        action->setData(FromUtf8(name));
        action->setChecked(codepage_ == name);
        codePages_->addAction(action);
    }
    // The group's triggered signal comes from a user's choice and not from setChecked, so
    // UpdateCommands can set the marks again without starting another change of code page. The
    // same holds for the layouts below.
    connect(codePages_, &QActionGroup::triggered, this,
            [this](QAction* action) { Guarded([&] { ChooseCodePage(action->data().toString()); }); });

    layouts_ = new QActionGroup(this);
    layouts_->setExclusive(true);
    for (const auto& [layout, caption] : {std::pair{varnel::Layout::Vid, "VID формат"},
                                         std::pair{varnel::Layout::Snd, "SND формат"}}) {
        QAction* action = ui.LayoutMenu->addAction(QString::fromUtf8(caption));
        action->setCheckable(true);
        // Carries the enum's value as a number; the handler below casts it back, and
        // UpdateCommands compares it with the document's layout.
        action->setData(static_cast<int>(layout));
        layouts_->addAction(action);
    }
    connect(layouts_, &QActionGroup::triggered, this, [this](QAction* action) {
        Guarded([&] { ChooseLayout(static_cast<varnel::Layout>(action->data().toInt())); });
    });
}

void TViewForm::SlowWorkForTesting(std::chrono::milliseconds perBlock)
{
    slowWork_ = perBlock;
}

void TViewForm::UpdateTitle()
{
    setWindowTitle(FromUtf8(varnel::view::ViewerTitle(document_.get())));
}

void TViewForm::UpdateStatus()
{
    // A save or a replace from a folder may change the document on the worker's thread
    // until it ends: the line keeps what it said.
    if (model_->Frozen())
        return;
    if (!document_) {
        rowsLabel_->clear();
        verdictLabel_->clear();
        return;
    }
    const varnel::view::DocumentView* view = model_->View();
    // The model can be without a view while a document is held: ShowDocument detaches the old
    // document first, and the signal from that reset leads here. The counts then cover the whole
    // document.
    const std::size_t shown = view == nullptr ? document_->Count() : view->RowCount();
    const std::uint64_t bytes = view == nullptr ? document_->TotalSize() : view->ShownSize();
    rowsLabel_->setText(FromUtf8(varnel::view::RowsText(shown, document_->Count(), bytes)));
    verdictLabel_->setText(FromUtf8(varnel::view::VerdictText(document_->GetVerdict())));
}

void TViewForm::UpdateCommands()
{
    // Everything that depends on the document, the selection or running work is switched here, so
    // a change in one of them has to be followed by this call. BackgroundWork clears its thread
    // before it runs a finish step; the call from FinishWork therefore finds nothing running and
    // unlocks the commands.
    const bool busy = work_.Running();
    const bool open = document_ != nullptr;
    const bool editable = open && !busy;
    const bool selected = editable && ui.EntryTable->selectionModel()->hasSelection();
    const bool current = editable && ui.EntryTable->currentIndex().isValid();

    ui.OpenAction->setEnabled(!busy);
    ui.SaveAction->setEnabled(editable);
    ui.SaveAsAction->setEnabled(editable);
    ui.AddAction->setEnabled(editable);
    ui.ReplaceAction->setEnabled(current);
    ui.ReplaceFromFolderAction->setEnabled(editable);
    ui.RenameAction->setEnabled(current);
    ui.RemoveAction->setEnabled(selected);
    ui.MoveUpAction->setEnabled(selected);
    ui.MoveDownAction->setEnabled(selected);
    // Stays available during work, as it changes the selection and not the document.
    ui.SelectAllAction->setEnabled(open);
    ui.ExtractSelectedAction->setEnabled(selected);
    ui.ExtractAllAction->setEnabled(editable);
    codePages_->setEnabled(!busy);
    layouts_->setEnabled(editable && bothLayouts_);
    // The document is not read while work may change it; its layout stays as it was.
    if (!busy) {
        for (QAction* action : layouts_->actions())
            action->setChecked(open && action->data().toInt() == static_cast<int>(document_->GetLayout()));
    }
    for (QAction* action : codePages_->actions())
        action->setChecked(action->data().toString().toStdString() == codepage_);

    // While the document changes on the worker's thread the rows are a copy, which
    // neither filters nor sorts.
    const bool frozen = model_->Frozen();
    ui.FilterEdit->setEnabled(!frozen);
    ui.EntryTable->horizontalHeader()->setSectionsClickable(!frozen);
}

// ---- Selection by identity

std::vector<EntryId> TViewForm::SelectedIds() const
{
    QModelIndexList rows = ui.EntryTable->selectionModel()->selectedRows();
    // The selection model promises no order, so the rows are sorted: callers get the ids from the
    // top of the table down.
    std::sort(rows.begin(), rows.end(), [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    std::vector<EntryId> ids;
    ids.reserve(static_cast<std::size_t>(rows.size()));
    for (const QModelIndex& index : rows) {
        if (const auto id = model_->IdAt(index.row()))
            ids.push_back(*id);
    }
    return ids;
}

std::optional<EntryId> TViewForm::CurrentId() const
{
    const QModelIndex current = ui.EntryTable->currentIndex();
    return current.isValid() ? model_->IdAt(current.row()) : std::nullopt;
}

void TViewForm::SelectIds(const std::vector<EntryId>& ids, std::optional<EntryId> current)
{
    std::vector<int> rows;
    rows.reserve(ids.size());
    for (const EntryId id : ids) {
        // An id without a row, as when the entry was removed, is passed over. While the model is
        // frozen RowOf finds none at all, so this works only after Thaw.
        if (const auto row = model_->RowOf(id))
            rows.push_back(*row);
    }
    std::sort(rows.begin(), rows.end());
    // Runs of rows in one range each: selecting all 100,000 is then one range.
    QItemSelection selection;
    const int lastColumn = EntryTableModel::kColumns - 1;
    // Rows 2, 3, 4 and 7 become two ranges, 2 to 4 and 7 to 7: j runs on while the next row
    // follows directly, and the next range starts behind it.
    for (std::size_t i = 0; i < rows.size();) {
        std::size_t j = i;
        while (j + 1 < rows.size() && rows[j + 1] == rows[j] + 1)
            ++j;
        selection.select(model_->index(rows[i], 0), model_->index(rows[j], lastColumn));
        i = j + 1;
    }
    QItemSelectionModel* model = ui.EntryTable->selectionModel();
    std::optional<int> currentRow = current ? model_->RowOf(*current) : std::nullopt;
    // NoUpdate moves the current cell and leaves the selection alone; the whole selection is then
    // set in one step. The cell is in column 1, the name, which is the one that can be edited.
    if (currentRow)
        model->setCurrentIndex(model_->index(*currentRow, 1), QItemSelectionModel::NoUpdate);
    model->select(selection, QItemSelectionModel::ClearAndSelect);
    if (currentRow)
        ui.EntryTable->scrollTo(model_->index(*currentRow, 1));
}

// The shared end of an edit. The rows are rebuilt first, because SelectIds looks the ids up in the
// new ones; the ids themselves have to be read before this call, as the rebuild clears the table's
// selection.
void TViewForm::AfterEdit(const std::vector<EntryId>& select, std::optional<EntryId> current)
{
    model_->RefreshAfterEdit();
    SelectIds(select, current);
    UpdateTitle();
    UpdateStatus();
    UpdateCommands();
}

// ---- Opening

void TViewForm::OpenFile(const std::string& path, const std::string& codepage)
{
    Guarded([&] {
        // StartOpen takes the code page from this member, so it is set before the opening can
        // begin.
        codepage_ = codepage;
        WhenDiscardable([this, path] { StartOpen(path, varnel::LayoutOption::Auto); });
        UpdateCommands();
    });
}

void TViewForm::UseCodePage(const std::string& codepage)
{
    codepage_ = codepage;
    UpdateCommands();
}

// Runs `then` at once when nothing is unsaved or the user gives the changes up, after the save
// when that succeeds, and not at all on a cancel or a failed save. Since it may run long after the
// caller has returned, `then` must capture values, never references to the caller's locals.
void TViewForm::WhenDiscardable(std::function<void()> then)
{
    if (!document_ || !document_->Modified()) {
        then();
        return;
    }
    const QString question = FromUtf8(varnel::view::UnsavedQuestion(FileName(document_->Path())));
    switch (varnel::AskSaveChanges(this, question)) {
    case varnel::SaveChoice::Save:
        StartSave(std::nullopt, [then = std::move(then)](bool saved) {
            if (saved)
                then();
        });
        break;
    case varnel::SaveChoice::DontSave:
        then();
        break;
    case varnel::SaveChoice::Cancel:
        break;
    }
}

// Needs work_ to be idle, since Start refuses a second piece of work. The document on show stays
// in place until the new one has been read, so a failed or cancelled opening leaves it as it was.
void TViewForm::StartOpen(const std::string& path, varnel::LayoutOption layout)
{
    auto result = std::make_shared<varnel::view::OpenResult>();
    auto bothLayouts = std::make_shared<bool>(false);
    varnel::view::OpenOptions options;
    options.layout = layout;
    options.codepage = codepage_;
    // Copied, like the options, so that the worker's thread reads no member of the window.
    const auto slow = slowWork_;
    ShowWorkStarted(varnel::texts::Opening());
    work_.Start(
        [result, path, options, slow, bothLayouts](varnel::WorkControl& control) {
            WorkProgress progress(control, slow);
            *result = Document::Open(path, options, progress);
            // The Вид menu offers the other layout only where it reads the file too.
            if (result->document) {
                // Trying the other layout reads the file once more, so it is done here on the
                // worker's thread, before the result goes to the window.
                const varnel::Layout other = result->document->GetLayout() == varnel::Layout::Vid
                                                 ? varnel::Layout::Snd
                                                 : varnel::Layout::Vid;
                *bothLayouts = ReadsAs(path, other);
            }
        },
        [this, result, path, bothLayouts] {
            // Comes before the result is looked at: the progress row is gone and the commands are
            // unlocked before a box can open. Nothing is running by now, so StartOpen can be
            // called again from below.
            FinishWork();
            Guarded([&] {
                if (result->document) {
                    // Set before ShowDocument, whose last step enables the layout menu by it.
                    bothLayouts_ = *bothLayouts;
                    ShowDocument(std::move(result->document));
                } else if (result->chooseLayout) {
                    // The opening ended with the layout undecided. The answer starts a second
                    // opening with a fixed layout in place of Auto; a cancel keeps what was on
                    // show.
                    const auto choice = varnel::AskLayout(this, FromUtf8(FileName(path)));
                    if (choice != varnel::LayoutChoice::Cancel)
                        StartOpen(path, choice == varnel::LayoutChoice::Vid ? varnel::LayoutOption::Vid
                                                                            : varnel::LayoutOption::Snd);
                } else if (result->error && result->error->kind == varnel::ErrorKind::Cancelled) {
                    statusBar()->showMessage(varnel::texts::Cancelled(), kMessageMilliseconds);
                } else {
                    varnel::ShowViewError(this, FromUtf8(varnel::view::OpenFailureText(*result, path)));
                }
            });
        });
    UpdateCommands();
}

void TViewForm::ShowDocument(std::unique_ptr<Document> document)
{
    // The model's view is built on the old document, which the next assignment destroys, so the
    // model is detached first and gets the new one only when the field and the header have been
    // reset.
    model_->SetDocument(nullptr);
    document_ = std::move(document);
    codepage_ = document_->Codepage();
    // Cleared without a signal, since the view made below starts unfiltered and has nothing to be
    // told.
    ui.FilterEdit->blockSignals(true);
    ui.FilterEdit->clear();
    ui.FilterEdit->blockSignals(false);
    // Moving the indicator makes the table call sort, which does nothing while the model has no
    // view. The new view starts in the file's order, so header and rows agree.
    ui.EntryTable->horizontalHeader()->setSortIndicator(0, Qt::AscendingOrder);
    model_->SetDocument(document_.get());
    // The table takes the keyboard, its first row current and selected.
    if (model_->rowCount() > 0) {
        ui.EntryTable->selectionModel()->setCurrentIndex(
            model_->index(0, 1), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        ui.EntryTable->scrollToTop();
    }
    ui.EntryTable->setFocus();
    UpdateTitle();
    UpdateStatus();
    UpdateCommands();
}

void TViewForm::ChooseCodePage(const QString& codepage)
{
    const std::string chosen = codepage.toStdString();
    if (document_) {
        // A refused code page leaves both the document and codepage_ alone. The click has already
        // moved the check mark by then, and UpdateCommands puts it back.
        if (const varnel::Status status = document_->SetCodepage(chosen); !status.ok()) {
            ShowError(status.error());
            UpdateCommands();
            return;
        }
        model_->Refresh();
        UpdateStatus();
    }
    // With no document open the choice is just remembered, and StartOpen uses it for the next
    // file.
    codepage_ = chosen;
    UpdateCommands();
}

void TViewForm::ChooseLayout(varnel::Layout layout)
{
    if (!document_ || document_->GetLayout() == layout)
        return;
    // Copied now, because the continuation may run only after a save. The change of layout reads
    // the file from disk again, which is why unsaved edits have to be settled before it.
    const std::string path = document_->Path();
    UpdateCommands();  // the menu shows the layout the file has until it is read in the other
    WhenDiscardable([this, path, layout] {
        StartOpen(path, layout == varnel::Layout::Vid ? varnel::LayoutOption::Vid : varnel::LayoutOption::Snd);
    });
}

// ---- Long work

void TViewForm::ShowWorkStarted(const QString& what)
{
    ui.WorkLabel->setText(what);
    ui.ProgressBar->setRange(0, 0);
    ui.WorkRow->show();
    ui.CancelButton->setEnabled(true);
    statusBar()->clearMessage();
}

// Thaw stands before the updates: UpdateStatus returns early while the rows are frozen, and
// UpdateCommands would leave the filter and the header locked.
void TViewForm::FinishWork()
{
    ui.WorkRow->hide();
    saving_ = false;
    model_->Thaw();
    UpdateTitle();
    UpdateStatus();
    UpdateCommands();
    // Repeats a close that closeEvent held back during the work. The exchange clears the flag so
    // that it is repeated once, and the queued call keeps the close from running inside this
    // function.
    if (std::exchange(closeHeld_, false))
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

// A cancel was the user's own wish, so it gets a line in the status bar and no box to dismiss.
void TViewForm::ShowError(const varnel::Error& error)
{
    if (error.kind == varnel::ErrorKind::Cancelled) {
        statusBar()->showMessage(varnel::texts::Cancelled(), kMessageMilliseconds);
        return;
    }
    varnel::ShowViewError(this, FromUtf8(varnel::view::DocumentErrorText(error)));
}

// Saves to the document's own path, or to `asPath` when given. `then` hears how the save ended; it
// is not called when the save is turned down at the start, with no document or with work running.
void TViewForm::StartSave(std::optional<std::string> asPath, std::function<void(bool saved)> then)
{
    if (!document_ || work_.Running())
        return;
    auto status = std::make_shared<varnel::Status>();
    // The worker can use a plain pointer: document_ is replaced only in the finish step of an
    // opening, which cannot overlap this work, and the window's destructor waits for the work.
    Document* document = document_.get();
    const auto slow = slowWork_;
    // Tells closeEvent to wait for this work and not cancel it; FinishWork clears it.
    saving_ = true;
    // The document is read again from disk at the end of the save, on the worker's
    // thread: meanwhile the table shows a copy and every edit waits.
    model_->Freeze();
    ShowWorkStarted(varnel::texts::Saving());
    work_.Start(
        [status, document, asPath, slow](varnel::WorkControl& control) {
            WorkProgress progress(control, slow);
            *status = asPath ? document->SaveAs(*asPath, progress) : document->Save(progress);
        },
        [this, status, then = std::move(then)] {
            FinishWork();
            bool saved = status->ok();
            Guarded([&] {
                if (saved) {
                    statusBar()->showMessage(varnel::texts::Saved(FromUtf8(FileName(document_->Path()))),
                                             kMessageMilliseconds);
                } else if (status->error().kind == varnel::ErrorKind::SourceChanged) {
                    // The file on disk is no longer the one the document was read from, so the
                    // user is offered another path. The second save takes `then` along and answers
                    // it when it ends.
                    if (varnel::AskSaveElsewhere(this, FromUtf8(FileName(document_->Path())))) {
                        const QStringList chosen = chooser_->Choose(varnel::ChooserKind::SaveAs,
                                                                    FromUtf8(document_->Path()));
                        if (!chosen.isEmpty()) {
                            StartSave(QFile::encodeName(chosen.first()).toStdString(), then);
                            return;
                        }
                    }
                } else {
                    ShowError(status->error());
                }
            });
            // The return above leaves only the guarded body, so this test still runs. If a second
            // save has started, work_ is running and `then` belongs to that one; a call here would
            // report a failure too early. With nothing running the failure is final, and `then`
            // gets false.
            if (then && (saved || !work_.Running()))
                then(saved);
        });
    UpdateCommands();
}

void TViewForm::StartExtract(bool selectedOnly)
{
    if (!document_ || work_.Running())
        return;
    std::vector<EntryId> ids;
    if (selectedOnly) {
        ids = SelectedIds();
    } else {
        // Takes every entry of the document, including those the filter hides, in the file's
        // order.
        ids.reserve(document_->Count());
        for (std::size_t i = 0; i < document_->Count(); ++i)
            ids.push_back(document_->At(i).id);
    }
    if (ids.empty())
        return;
    const QStringList chosen = chooser_->Choose(varnel::ChooserKind::ExtractFolder, FromUtf8(document_->Path()));
    if (chosen.isEmpty())
        return;
    const std::string folder = QFile::encodeName(chosen.first()).toStdString();
    varnel::view::WhenTaken whenTaken = varnel::view::WhenTaken::Refuse;
    // An empty folder has no name taken: the check, which looks up every name there,
    // is left out. Should a name be taken meanwhile, Refuse stops before writing.
    if (!QDir(chosen.first()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)) {
        // Reached only for a folder that holds something. Names already there lead to a question,
        // and its answer replaces Refuse for the whole run; a cancel returns before any work has
        // started.
        auto check = document_->CheckExtract(ids, folder);
        if (!check.ok()) {
            ShowError(check.error());
            return;
        }
        if (!check.value().taken.empty()) {
            switch (varnel::AskNamesTaken(this, FromUtf8(varnel::view::TakenNamesQuestion(check.value())))) {
            case varnel::TakenChoice::Replace: whenTaken = varnel::view::WhenTaken::Replace; break;
            case varnel::TakenChoice::Keep: whenTaken = varnel::view::WhenTaken::Keep; break;
            case varnel::TakenChoice::Cancel: return;
            }
        }
    }
    auto result = std::make_shared<varnel::view::ExtractResult>();
    // Extract reads the document only; edits wait while it runs.
    Document* document = document_.get();
    const auto slow = slowWork_;
    // The rows are not frozen for this work, so the table can still be sorted and filtered while
    // the files are written.
    ShowWorkStarted(varnel::texts::Extracting());
    work_.Start(
        [result, document, ids = std::move(ids), folder, whenTaken, slow](varnel::WorkControl& control) {
            WorkProgress progress(control, slow);
            *result = document->Extract(ids, folder, whenTaken, progress);
        },
        [this, result, folder] {
            FinishWork();
            Guarded([&] {
                if (!result->status.ok())
                    ShowError(result->status.error());
                // A run that failed or was cancelled may have written files before it stopped, and
                // their number is shown as well: a cancel after 3 files reports 3, in place of the
                // note that it was cancelled.
                if (result->status.ok() || result->written > 0)
                    statusBar()->showMessage(
                        varnel::texts::Extracted(static_cast<qint64>(result->written), FromUtf8(folder)),
                        kMessageMilliseconds);
            });
        });
    UpdateCommands();
}

// The caller has to make sure that a document is open and no work is running. The folder is listed
// before the rows are frozen, so a failure there leaves nothing to undo.
void TViewForm::StartReplaceFromFolder(const std::string& folder)
{
    auto names = varnel::view::ListFileNames(folder);
    if (!names.ok()) {
        ShowError(names.error());
        return;
    }
    // The optional is empty until the body stores its outcome; should it still be empty at the
    // end, the finish step shows nothing.
    auto result = std::make_shared<std::optional<varnel::ErrorOr<varnel::view::FolderReplaceResult>>>();
    Document* document = document_.get();
    const auto slow = slowWork_;
    model_->Freeze();
    ShowWorkStarted(varnel::texts::ReplacingFromFolder());
    work_.Start(
        [result, document, folder, fileNames = std::move(names.value()), slow](varnel::WorkControl& control) {
            WorkProgress progress(control, slow);
            result->emplace(document->ReplaceFromFolder(folder, fileNames, progress));
        },
        [this, result] {
            // Thaw, called in here, rebuilds the rows from the changed document and keeps the
            // selection, so AfterEdit is not needed.
            FinishWork();
            Guarded([&] {
                if (!result->has_value())
                    return;
                if (!(*result)->ok())
                    ShowError((*result)->error());
                else
                    varnel::ShowReport(this, FromUtf8(varnel::view::FolderReplaceText((*result)->value())));
            });
        });
    UpdateCommands();
}

// ---- Commands

void TViewForm::OpenActionExecute()
{
    Guarded([this] {
        if (work_.Running())
            return;
        // The question about unsaved changes comes before the file dialog. The path is read inside
        // the continuation, so after a save the dialog starts beside the document as it then is.
        WhenDiscardable([this] {
            const QStringList chosen = chooser_->Choose(
                varnel::ChooserKind::OpenJoined, document_ ? FromUtf8(document_->Path()) : QString());
            if (!chosen.isEmpty())
                StartOpen(QFile::encodeName(chosen.first()).toStdString(), varnel::LayoutOption::Auto);
        });
    });
}

void TViewForm::SaveActionExecute()
{
    Guarded([this] { StartSave(std::nullopt, nullptr); });
}

void TViewForm::SaveAsActionExecute()
{
    Guarded([this] {
        if (!document_ || work_.Running())
            return;
        const QStringList chosen = chooser_->Choose(varnel::ChooserKind::SaveAs, FromUtf8(document_->Path()));
        if (!chosen.isEmpty())
            StartSave(QFile::encodeName(chosen.first()).toStdString(), nullptr);
    });
}

void TViewForm::CloseActionExecute()
{
    // Goes through closeEvent, which deals with running work and unsaved changes.
    Guarded([this] { close(); });
}

void TViewForm::AddActionExecute()
{
    Guarded([this] {
        if (!document_ || work_.Running())
            return;
        const QStringList chosen = chooser_->Choose(varnel::ChooserKind::AddFiles, FromUtf8(document_->Path()));
        std::vector<std::string> paths;
        for (const QString& path : chosen)
            paths.push_back(QFile::encodeName(path).toStdString());
        AddPaths(paths);
    });
}

void TViewForm::AddPaths(const std::vector<std::string>& paths)
{
    if (paths.empty() || !document_ || work_.Running())
        return;
    // After the selection: behind its last entry in the file's order, whatever the sort.
    std::optional<EntryId> after;
    std::optional<std::size_t> lastPosition;
    // With entries at positions 2 and 7 selected, `after` ends up as the one at 7. With none
    // selected it stays empty, and Add is left to pick the place.
    for (const EntryId id : SelectedIds()) {
        const auto position = document_->PositionOf(id);
        if (position && (!lastPosition || *position > *lastPosition)) {
            lastPosition = position;
            after = id;
        }
    }
    auto added = document_->Add(paths, after);
    if (!added.ok()) {
        ShowError(added.error());
        return;
    }
    const std::vector<EntryId>& ids = added.value();
    // The new entries become the selection and the first of them the current row; one without a
    // row in the table is left out by SelectIds.
    AfterEdit(ids, ids.empty() ? std::nullopt : std::optional<EntryId>(ids.front()));
}

void TViewForm::ReplaceActionExecute()
{
    Guarded([this] {
        // Works on the current row alone, however many rows are selected.
        const auto id = CurrentId();
        if (!document_ || !id || work_.Running())
            return;
        const QStringList chosen = chooser_->Choose(varnel::ChooserKind::ReplaceFrom, FromUtf8(document_->Path()));
        if (chosen.isEmpty())
            return;
        if (const varnel::Status status = document_->Replace(*id, QFile::encodeName(chosen.first()).toStdString());
            !status.ok()) {
            ShowError(status.error());
            return;
        }
        // The selection is read as an argument, before AfterEdit resets the model and clears it.
        AfterEdit(SelectedIds(), id);
    });
}

void TViewForm::ReplaceFromFolderActionExecute()
{
    Guarded([this] {
        if (!document_ || work_.Running())
            return;
        const QStringList chosen =
            chooser_->Choose(varnel::ChooserKind::ReplaceFolder, FromUtf8(document_->Path()));
        if (!chosen.isEmpty())
            StartReplaceFromFolder(QFile::encodeName(chosen.first()).toStdString());
    });
}

void TViewForm::RenameActionExecute()
{
    Guarded([this] {
        const QModelIndex current = ui.EntryTable->currentIndex();
        if (!document_ || !current.isValid() || work_.Running())
            return;
        // Only the name column can be edited, so the cursor moves there from whichever cell of the
        // row is current. The new name arrives in the model's setData when the editor closes.
        const QModelIndex name = current.siblingAtColumn(1);
        ui.EntryTable->setCurrentIndex(name);
        ui.EntryTable->edit(name);
    });
}

void TViewForm::RemoveActionExecute()
{
    Guarded([this] {
        if (!document_ || work_.Running())
            return;
        const std::vector<EntryId> ids = SelectedIds();
        if (ids.empty())
            return;
        if (!varnel::AskRemove(this, FromUtf8(varnel::view::RemoveQuestion(ids.size()))))
            return;
        // The row of the first removed entry is current afterwards, held by the entry
        // that comes up into it.
        QModelIndexList rows = ui.EntryTable->selectionModel()->selectedRows();
        // Starts one past the last row, so the smallest selected row replaces it. It has to be
        // found before the rows are rebuilt.
        int firstRow = model_->rowCount();
        for (const QModelIndex& index : rows)
            firstRow = std::min(firstRow, index.row());
        document_->Remove(ids);
        model_->RefreshAfterEdit();
        // When the last rows are removed there is none to come up: of 10 rows, removing 8 and 9
        // gives min(8, 7), so row 7 becomes current. With no row left the result is -1 and nothing
        // is selected.
        const int row = std::min(firstRow, model_->rowCount() - 1);
        if (row >= 0) {
            const auto id = model_->IdAt(row);
            SelectIds({*id}, id);
        }
        UpdateTitle();
        UpdateStatus();
        UpdateCommands();
    });
}

void TViewForm::MoveUpActionExecute()
{
    Guarded([this] {
        if (!document_ || work_.Running())
            return;
        const std::vector<EntryId> ids = SelectedIds();
        const auto current = CurrentId();
        // The ids were read before the move, while rows and document still matched. When MoveUp
        // returns false the table is left as it is.
        if (!ids.empty() && document_->MoveUp(ids))
            AfterEdit(ids, current);
    });
}

void TViewForm::MoveDownActionExecute()
{
    Guarded([this] {
        if (!document_ || work_.Running())
            return;
        const std::vector<EntryId> ids = SelectedIds();
        const auto current = CurrentId();
        if (!ids.empty() && document_->MoveDown(ids))
            AfterEdit(ids, current);
    });
}

void TViewForm::SelectAllActionExecute()
{
    Guarded([this] {
        // In the filter field, Ctrl+A selects its text, which the field takes itself.
        ui.EntryTable->selectAll();
    });
}

void TViewForm::ExtractSelectedActionExecute()
{
    Guarded([this] { StartExtract(true); });
}

void TViewForm::ExtractAllActionExecute()
{
    Guarded([this] { StartExtract(false); });
}

void TViewForm::FilterActionExecute()
{
    // The field is disabled while the rows are frozen, and the shortcut then leaves the focus
    // where it is.
    if (!ui.FilterEdit->isEnabled())
        return;
    ui.FilterEdit->setFocus(Qt::ShortcutFocusReason);
    ui.FilterEdit->selectAll();
}

void TViewForm::CancelButtonClick()
{
    work_.Cancel();
    // One press is enough, as the work sees the flag only between blocks and may run on for a
    // moment. ShowWorkStarted enables the button again for the next work.
    ui.CancelButton->setEnabled(false);
}

// ---- Events

bool TViewForm::eventFilter(QObject* watched, QEvent* event)
{
    // Esc in the filter clears it; in an empty filter, it goes back to the table.
    if (watched == ui.FilterEdit && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        if (ui.FilterEdit->text().isEmpty())
            ui.EntryTable->setFocus(Qt::OtherFocusReason);
        else
            ui.FilterEdit->clear();
        return true;
    }
    // Alt+Up and Alt+Down move entries; while moving is locked they reach the table,
    // which would take them for plain arrows and move the cursor instead.
    if (watched == ui.EntryTable && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() == Qt::Key_Up || key->key() == Qt::Key_Down) && key->modifiers() == Qt::AltModifier)
            return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

void TViewForm::closeEvent(QCloseEvent* event)
{
    if (work_.Running()) {
        // A save is let finish, so the file is whole; other work stops at its next
        // block. The window closes once the work has ended.
        if (!saving_)
            work_.Cancel();
        // FinishWork finds this flag and asks for the close again.
        closeHeld_ = true;
        event->ignore();
        return;
    }
    // Once the user has given the changes up, Modified() may still be true; closeAgreed_ lets the
    // second close through without asking again.
    if (closeAgreed_ || !document_ || !document_->Modified()) {
        event->accept();
        return;
    }
    // Refused for now, because the answer may have to wait for a save to end. The continuation
    // then sends a new close.
    event->ignore();
    Guarded([this] {
        WhenDiscardable([this] {
            closeAgreed_ = true;
            QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
        });
    });
}

void TViewForm::dragEnterEvent(QDragEnterEvent* event)
{
    // Looks only for the presence of URLs; dropEvent picks out the local files among them.
    if (event->mimeData()->hasUrls() && !work_.Running())
        event->acceptProposedAction();
}

void TViewForm::dropEvent(QDropEvent* event)
{
    std::vector<std::string> paths;
    for (const QUrl& url : event->mimeData()->urls()) {
        if (url.isLocalFile())
            paths.push_back(QFile::encodeName(url.toLocalFile()).toStdString());
    }
    if (paths.empty() || work_.Running())
        return;
    event->acceptProposedAction();
    // Shown after the drop has ended, so that the source is not kept waiting on a box.
    QMetaObject::invokeMethod(
        this,
        [this, paths] {
            Guarded([&] {
                // With no document open the first path is opened, whatever it is, and the others
                // are not used. With one open, a single joined file replaces it after the question
                // about unsaved changes, while two or more files are added as entries even if they
                // are joined files themselves.
                if (!document_ || (paths.size() == 1 && IsJoinedFile(paths.front()))) {
                    const std::string path = paths.front();
                    WhenDiscardable([this, path] { StartOpen(path, varnel::LayoutOption::Auto); });
                } else {
                    AddPaths(paths);
                }
            });
        },
        Qt::QueuedConnection);
}

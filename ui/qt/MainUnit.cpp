#include "MainUnit.h"

#include "FormJoinObserver.h"
#include "varnel/JoinedFile.h"
#include "MessageBoxes.h"
#include "OpenFileDialog.h"
#include "varnel/ScopeGuard.h"
#include "WindowTexts.h"

#include <QCloseEvent>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QLabel>
#include <QShowEvent>
#include <QStyledItemDelegate>
#include <QWindow>

#include <exception>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr QPoint kWindowPosition{221, 122};
constexpr int kFontPixelSize = 11;
constexpr int kListRowHeight = 13;
constexpr int kVidIndex = 0;
constexpr int kSndIndex = 1;

// Rows of one fixed height, and never wider than the box: the list then has nothing
// to scroll sideways, and a long path is cut at the box's edge instead of elided.
class ListRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return {1, kListRowHeight}; }
};

}  // namespace

TMainForm::TMainForm(QWidget* parent) : TMainForm(nullptr, parent) {}

TMainForm::TMainForm(std::unique_ptr<varnel::OpenFileDialog> openDialog, QWidget* parent)
    : QWidget(parent), OpenDialog(std::move(openDialog))
{
    ui.setupUi(this);
    if (!OpenDialog)
        OpenDialog = varnel::MakeSystemOpenDialog(this);

    // Close box only: no minimise or maximise box, and the size is fixed.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    move(kWindowPosition);

    // The captions were measured in this face at this size; the fallbacks are faces
    // of the same widths that Linux systems carry.
    QFont face = font();
    face.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"),
                      QStringLiteral("FreeSans")});
    face.setPixelSize(kFontPixelSize);
    setFont(face);

    ui.ListBox->setItemDelegate(new ListRowDelegate(ui.ListBox));
    ui.Edit->setMaxLength(std::numeric_limits<int>::max());
    // A screen reader names a control by the label tied to it, but Qt's list views
    // do not look for theirs.
    for (const QLabel* label : findChildren<QLabel*>()) {
        if (label->buddy() != nullptr && label->buddy()->accessibleName().isEmpty())
            label->buddy()->setAccessibleName(label->text());
    }
    // No label stands over the bar to name it for a screen reader.
    ui.ProgressBar->setAccessibleName(QString::fromUtf8(varnel::kProgressBarName));

    ui.RadioGroupItems->setId(ui.VidItem, kVidIndex);
    ui.RadioGroupItems->setId(ui.SndItem, kSndIndex);
    connect(ui.RadioGroupItems, &QButtonGroup::idToggled, this, [this] { KeepOneRadioTabStop(); });
    ui.VidItem->installEventFilter(this);
    ui.SndItem->installEventFilter(this);
    KeepOneRadioTabStop();

    ui.ListBox->setFocus();
}

TMainForm::~TMainForm() = default;

template <typename Body>
void TMainForm::Guarded(Body&& body) noexcept
{
    // Clicks and keys that waited for a run come in once it shows its box, which should
    // have kept them from the window, or after a request to close that waited too has
    // closed it: no handler runs inside a run, nor in a closed window.
    if (running_ || closed_)
        return;
    try {
        body();
    } catch (const std::exception& error) {
        varnel::ShowErrorBox(this, QString::fromUtf8(error.what()));
    } catch (...) {
        varnel::ShowErrorBox(this, QString::fromUtf8(varnel::kUnknownErrorText));
    }
}

void TMainForm::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    closed_ = false;
    // Qt adds the window-menu hint to any window with a close box. On X11 that asks
    // the window manager for a menu button, which most draw as the program's icon;
    // the title bar holds the caption and the close box only. (Windows needs the
    // hint for the close box itself.)
    if (QGuiApplication::platformName() == QLatin1String("xcb") && windowHandle() != nullptr)
        windowHandle()->setFlags(windowHandle()->flags() & ~Qt::WindowSystemMenuHint);
    // A window restored from the task bar is shown again by the system; only the
    // program's own showing counts.
    if (!event->spontaneous())
        emit Shown();
}

void TMainForm::closeEvent(QCloseEvent* event)
{
    if (running_) {
        closeHeld_ = true;
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
    closed_ = event->isAccepted();
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event)
{
    // A radio item that takes the focus makes itself the group's tab stop, even while
    // unchecked; once the focus moves on, the checked item is the stop again.
    if (event->type() == QEvent::FocusOut && (watched == ui.VidItem || watched == ui.SndItem))
        KeepOneRadioTabStop();
    return QWidget::eventFilter(watched, event);
}

void TMainForm::KeepOneRadioTabStop()
{
    for (QAbstractButton* item : ui.RadioGroupItems->buttons())
        item->setFocusPolicy(item->isChecked() ? Qt::StrongFocus : Qt::ClickFocus);
}

void TMainForm::ShowCount()
{
    ui.StaticText->setText(QString::fromStdString(actions_.CountText()));
}

void TMainForm::FormShow()
{
    Guarded([this] { ShowCount(); });
}

void TMainForm::AddButtonClick()
{
    Guarded([this] {
        if (OpenDialog->Execute()) {
            const QStringList files = OpenDialog->Files();
            std::vector<std::string> paths;
            for (const QString& path : files)
                paths.push_back(QFile::encodeName(path).toStdString());
            // Qt's list takes every line.
            actions_.Add(paths, [&](std::size_t index) {
                ui.ListBox->addItem(files[static_cast<qsizetype>(index)]);
                return true;
            });
        }
        ShowCount();
    });
}

void TMainForm::DelButtonClick()
{
    Guarded([this] {
        // The current row alone is no selection: only a selected entry goes.
        const QList<QListWidgetItem*> selected = ui.ListBox->selectedItems();
        std::optional<std::size_t> row;
        if (!selected.isEmpty())
            row = static_cast<std::size_t>(ui.ListBox->row(selected.first()));
        if (const auto deleted = actions_.Delete(row)) {
            delete ui.ListBox->takeItem(static_cast<int>(*deleted));
            // The list would select the next entry in the deleted one's place.
            ui.ListBox->clearSelection();
        }
        ShowCount();
    });
}

void TMainForm::SelectButtonClick()
{
    Guarded([this] {
        if (OpenDialog->Execute())
            ui.Edit->setText(OpenDialog->FileName());
    });
}

void TMainForm::GoButtonClick()
{
    Guarded([this] {
        if (const auto text = JoinFiles())
            varnel::ShowErrorBox(this, QString::fromStdString(*text));
    });
    // Closed only now, after the "OK" or the error box.
    if (std::exchange(closeHeld_, false))
        close();
}

void TMainForm::ExitButtonClick()
{
    Guarded([this] { close(); });
}

void TMainForm::AboutButtonClick()
{
    Guarded([this] { varnel::ShowMessage(this, QString::fromUtf8(varnel::kAboutText)); });
}

std::optional<std::string> TMainForm::JoinFiles()
{
    if (!actions_.CanJoin())
        return std::nullopt;
    // The run holds the thread until it ends. Between its blocks the window paints and
    // answers the window manager, but clicks and keys that arrive meanwhile wait in the
    // queue, and a request to close waits for the run's end: the window takes no input.
    // The SND item picks that layout; anything else, none checked too, is VID.
    const varnel::Layout layout =
        ui.RadioGroupItems->checkedId() == kSndIndex ? varnel::Layout::Snd : varnel::Layout::Vid;
    varnel::FormJoinObserver observer(actions_.Entries(), *ui.ProgressBar, [this](const std::string& text) {
        varnel::ShowMessage(this, QString::fromUtf8(text));
    });
    running_ = true;
    const varnel::ScopeGuard endOfRun([this] { running_ = false; });
    return actions_.Join(QFile::encodeName(ui.Edit->text()).toStdString(), layout, observer, fileSystem_);
}

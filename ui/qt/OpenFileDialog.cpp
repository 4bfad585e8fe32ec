#include "OpenFileDialog.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLineEdit>
#include <QPointer>
#include <QScrollBar>
#include <QTreeView>

#include <algorithm>

#include <limits>

namespace varnel {

QString OpenFileDialog::FileName() const
{
    const QStringList files = Files();
    return files.isEmpty() ? QString() : files.first();
}

namespace {

// Qt's dialog either picks several existing files or takes one name that may be new,
// never both. This one runs in the one-name mode, lets its views select many, and
// reads the choice itself from its name box, which holds either the names of the
// files selected in the view or what the user typed over them. Typed names win
// over a selection still standing in the view.
class NameBoxFileDialog : public QFileDialog {
    Q_OBJECT

public:
    explicit NameBoxFileDialog(QWidget* owner) : QFileDialog(owner)
    {
        setOption(DontUseNativeDialog);
        setFileMode(AnyFile);
        setAcceptMode(AcceptOpen);
        view_ = findChild<QAbstractItemView*>(QStringLiteral("listView"));
        for (const char* name : {"listView", "treeView"}) {
            if (auto* view = findChild<QAbstractItemView*>(QString::fromLatin1(name)))
                view->setSelectionMode(QAbstractItemView::ExtendedSelection);
        }
        detail_ = findChild<QTreeView*>(QStringLiteral("treeView"));
        if (const auto* files = view_ != nullptr ? qobject_cast<const QFileSystemModel*>(view_->model()) : nullptr)
            connect(files, &QFileSystemModel::directoryLoaded, this, &NameBoxFileDialog::FitColumns);
        nameBox_ = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        // A choice of thousands of files must reach the box whole.
        if (nameBox_ != nullptr)
            nameBox_->setMaxLength(std::numeric_limits<int>::max());
    }

    // Shows `name` (a full path, or nothing) in the name box the next time it opens.
    void PresetName(const QString& name)
    {
        if (!name.isEmpty())
            selectFile(name);
        else if (nameBox_ != nullptr)
            nameBox_->clear();
    }

    const QStringList& Chosen() const { return chosen_; }

    void accept() override
    {
        const QString text = nameBox_ != nullptr ? nameBox_->text() : QString();
        QStringList paths = SelectedPaths(text);
        if (paths.isEmpty())
            paths = TypedPaths(text, directory());
        if (paths.isEmpty())
            return;
        // A folder's name opens that folder, as in any file dialog.
        if (paths.size() == 1 && QFileInfo(paths.first()).isDir()) {
            setDirectory(paths.first());
            if (nameBox_ != nullptr)
                nameBox_->clear();
            return;
        }
        chosen_ = paths;
        // Neither existence nor the folder is checked: the output may be new.
        QDialog::accept();
    }

    void done(int result) override
    {
        // Enter in the name box closes the dialog under its completion list, which
        // would stay open over the main window, holding the keyboard and the next
        // click. A dialog made afresh each time takes the list with it; this one
        // lives on.
        if (nameBox_ != nullptr && nameBox_->completer() != nullptr && nameBox_->completer()->popup() != nullptr)
            nameBox_->completer()->popup()->hide();
        QFileDialog::done(result);
    }

private:
    // Qt sizes the detail view's size, type and date columns for short English
    // texts, and cuts longer ones short ("pla...ent"). Each folder read widens them to
    // what they show; the first also widens the dialog until every column is in sight.
    void FitColumns()
    {
        if (detail_ == nullptr)
            return;
        QHeaderView* header = detail_->header();
        int needed = header->sectionSize(0);
        for (int column = 1; column < header->count(); ++column) {
            detail_->resizeColumnToContents(column);
            // The last column stretches over the view's rest, so its size says nothing.
            const QAbstractItemView* view = detail_;
            needed += std::max(view->sizeHintForColumn(column), header->sectionSizeHint(column));
        }
        if (widened_)
            return;
        widened_ = true;
        const int missing = needed - detail_->viewport()->width();
        if (missing > 0)
            resize(width() + missing + detail_->verticalScrollBar()->sizeHint().width(), height());
    }

    // The selected files' full paths, in the order the dialog lists them in the name
    // box, when the box still says just that; otherwise nothing.
    QStringList SelectedPaths(const QString& text) const
    {
        if (view_ == nullptr || view_->selectionModel() == nullptr)
            return {};
        const auto* files = qobject_cast<const QFileSystemModel*>(view_->model());
        if (files == nullptr)
            return {};
        QStringList names, paths;
        for (const QModelIndex& row : view_->selectionModel()->selectedRows()) {
            if (files->isDir(row))
                continue;
            names << files->fileName(row);
            paths << files->filePath(row);
        }
        if (names.size() > 1) {
            for (QString& name : names)
                name = QLatin1Char('"') + name + QLatin1Char('"');
        }
        return names.join(QLatin1Char(' ')) == text ? paths : QStringList();
    }

    // The names in the box: one name, or several each in double quotes; relative
    // names are taken in the folder shown.
    static QStringList TypedPaths(const QString& text, const QDir& folder)
    {
        QStringList names;
        if (!text.contains(QLatin1Char('"'))) {
            if (!text.isEmpty())
                names << text;
        } else {
            const QStringList tokens = text.split(QLatin1Char('"'));
            for (qsizetype i = 1; i < tokens.size(); i += 2) {
                if (!tokens[i].isEmpty())
                    names << tokens[i];
            }
        }
        QStringList paths;
        paths.reserve(names.size());
        for (const QString& name : names)
            paths << QDir::cleanPath(folder.absoluteFilePath(ExpandHome(name)));
        return paths;
    }

    static QString ExpandHome(const QString& name)
    {
        if (name == QLatin1String("~") || name.startsWith(QLatin1String("~/")))
            return QDir::homePath() + name.mid(1);
        return name;
    }

    QAbstractItemView* view_ = nullptr;
    QTreeView* detail_ = nullptr;
    QLineEdit* nameBox_ = nullptr;
    bool widened_ = false;
    QStringList chosen_;
};

class SystemOpenDialog : public OpenFileDialog {
public:
    explicit SystemOpenDialog(QWidget* owner) : owner_(owner) {}

    ~SystemOpenDialog() override { delete dialog_.data(); }

    bool Execute() override
    {
        if (dialog_.isNull())
            dialog_ = new NameBoxFileDialog(owner_);
        files_.clear();
        dialog_->PresetName(lastName_);
        if (dialog_->exec() != QDialog::Accepted)
            return false;
        files_ = dialog_->Chosen();
        if (files_.isEmpty())
            return false;
        lastName_ = files_.first();
        return true;
    }

    QStringList Files() const override { return files_; }

private:
    QWidget* owner_;
    QPointer<NameBoxFileDialog> dialog_;
    QStringList files_;
    QString lastName_;  // shown in the name box when the dialog opens again
};

}  // namespace

std::unique_ptr<OpenFileDialog> MakeSystemOpenDialog(QWidget* owner)
{
    return std::make_unique<SystemOpenDialog>(owner);
}

}  // namespace varnel

#include "OpenFileDialog.moc"

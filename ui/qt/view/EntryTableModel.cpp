/*
 * Feeds the entry table from one of two sources: the live DocumentView, or the copy in frozen_,
 * which goes first wherever both exist. Sorting, filtering and a plain refresh go through Reshape,
 * which puts a signal before and after the model reset so that a listener can save the selection
 * and restore it. Freeze has to come before another thread starts changing the document and Thaw
 * after that thread is done; in between, sorting, filtering and renaming are refused.
 */
#include "EntryTableModel.h"

#include "ViewTexts.h"
#include "ViewWindowTexts.h"

#include <QString>

namespace varnel {

namespace {

// Section 0 falls to the default, and so does a number outside 1 to 3, such as the -1 Qt uses for
// no sort column: the rows are then ordered by number.
view::Column ColumnOf(int section)
{
    switch (section) {
    case 1: return view::Column::Name;
    case 2: return view::Column::Size;
    case 3: return view::Column::Offset;
    default: return view::Column::Number;
    }
}

}  // namespace

EntryTableModel::EntryTableModel(QObject* parent) : QAbstractTableModel(parent) {}

EntryTableModel::~EntryTableModel() = default;

template <typename Change>
void EntryTableModel::Reshape(Change&& change)
{
    // Sent ahead of beginResetModel because the listener reads the selection, which the reset
    // clears, and asks IdAt for ids, which must still see the old rows.
    emit RowsAboutToChange();
    beginResetModel();
    change();
    endResetModel();
    emit RowsChanged();
}

void EntryTableModel::SetDocument(view::Document* document)
{
    // The view was built on the old document, so it goes before the pointer changes. The copy goes
    // too, since its rows would hide the new view's.
    Reshape([&] {
        frozen_.reset();
        view_.reset();
        document_ = document;
        if (document_ != nullptr)
            view_ = std::make_unique<view::DocumentView>(*document_);
    });
}

void EntryTableModel::Refresh()
{
    Reshape([&] {
        if (view_)
            view_->Refresh();
    });
}

// Sends neither of Reshape's signals: after an edit the old row numbers may point at other
// entries, and ids read now would be wrong. The reset clears the table's selection, so the caller
// has to set one.
void EntryTableModel::RefreshAfterEdit()
{
    beginResetModel();
    if (view_)
        view_->Refresh();
    endResetModel();
}

void EntryTableModel::SetFilter(const QString& text)
{
    if (!view_ || frozen_)
        return;
    const std::string filter = text.toStdString();
    if (filter == view_->Filter())
        return;
    Reshape([&] { view_->SetFilter(filter); });
}

void EntryTableModel::sort(int column, Qt::SortOrder order)
{
    if (!view_ || frozen_)
        return;
    const view::Column by = ColumnOf(column);
    const bool descending = order == Qt::DescendingOrder;
    // Asking for the order already in force ends here, before a reset could cost the table its
    // scroll position.
    if (by == view_->SortColumn() && descending == view_->SortDescending())
        return;
    Reshape([&] { view_->SetSort(by, descending); });
}

void EntryTableModel::Freeze()
{
    // Gathered in a local list and moved in last, because RowAt reads from frozen_ as soon as it
    // holds a value. With no view the copy is an empty list, and the model still counts as frozen.
    std::vector<Row> rows;
    if (view_) {
        rows.reserve(view_->RowCount());
        for (std::size_t row = 0; row < view_->RowCount(); ++row)
            rows.push_back(RowAt(static_cast<int>(row)));
    }
    // The same rows as before: the table keeps its selection and place.
    frozen_ = std::move(rows);
}

void EntryTableModel::Thaw()
{
    // Work that never froze the rows, such as opening a file, may therefore end with the same
    // call.
    if (!frozen_)
        return;
    // The selection is read from the copy, which still matches the table.
    Reshape([&] {
        frozen_.reset();
        if (view_)
            view_->Refresh();
    });
}

EntryTableModel::Row EntryTableModel::RowAt(int row) const
{
    if (frozen_)
        return (*frozen_)[static_cast<std::size_t>(row)];
    const std::size_t at = static_cast<std::size_t>(row);
    const std::size_t position = view_->PositionAt(at);
    const view::DocumentEntry& entry = document_->At(position);
    // The number is the place in the file, not in the table: the entry at position 4 shows 5 under
    // whatever sort.
    return Row{position + 1, entry.name, entry.size, document_->OffsetAt(position), entry.id};
}

std::optional<view::EntryId> EntryTableModel::IdAt(int row) const
{
    if (row < 0 || row >= rowCount())
        return std::nullopt;
    if (frozen_)
        return (*frozen_)[static_cast<std::size_t>(row)].id;
    return view_->EntryAt(static_cast<std::size_t>(row)).id;
}

std::optional<int> EntryTableModel::RowOf(view::EntryId id) const
{
    if (!view_ || frozen_)
        return std::nullopt;
    if (const auto row = view_->RowOf(id))
        return static_cast<int>(*row);
    return std::nullopt;
}

int EntryTableModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid())
        return 0;
    if (frozen_)
        return static_cast<int>(frozen_->size());
    return view_ ? static_cast<int>(view_->RowCount()) : 0;
}

int EntryTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : kColumns;
}

QVariant EntryTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    if (role == Qt::TextAlignmentRole)
        return index.column() == 1 ? QVariant(Qt::AlignLeft | Qt::AlignVCenter)
                                   : QVariant(Qt::AlignRight | Qt::AlignVCenter);
    if (role != Qt::DisplayRole && role != Qt::EditRole && role != Qt::ToolTipRole)
        return {};
    if (role == Qt::ToolTipRole && index.column() != 1)
        return {};
    const Row row = RowAt(index.row());
    switch (index.column()) {
    case 0: return texts::Number(static_cast<qint64>(row.number));
    case 1: return QString::fromStdString(row.name);
    case 2: return texts::Number(static_cast<qint64>(row.size));
    case 3: return texts::Number(static_cast<qint64>(row.offset));
    default: return {};
    }
}

QVariant EntryTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    return texts::ColumnTitle(section);
}

Qt::ItemFlags EntryTableModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    // Without the flag the table opens no editor while frozen; setData checks again for an editor
    // that was open before.
    if (index.isValid() && index.column() == 1 && !frozen_)
        flags |= Qt::ItemIsEditable;
    return flags;
}

bool EntryTableModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != Qt::EditRole || index.column() != 1 || frozen_ || document_ == nullptr)
        return false;
    const auto id = IdAt(index.row());
    if (!id)
        return false;
    const std::string name = value.toString().toStdString();
    // An editor closed with the name unchanged ends here, so the document is not touched and no
    // signal goes out.
    if (name == document_->At(view_->PositionAt(static_cast<std::size_t>(index.row()))).name)
        return false;
    const view::RenameResult result = document_->Rename(*id, name);
    if (result.refusal != view::NameRefusal::None) {
        emit RenameRefused(QString::fromStdString(view::RenameRefusalText(result, document_->Codepage())));
        return false;
    }
    emit dataChanged(index, index);
    // The new name may move the row (a sort by name) or hide it (the filter): the rows
    // are made again once the editor that called here has closed.
    QMetaObject::invokeMethod(this, [this] { Refresh(); }, Qt::QueuedConnection);
    emit Renamed();
    return true;
}

}  // namespace varnel

#pragma once

// The table's model over the document's view: a row per entry the filter lets through,
// in the view's order, with the columns №, Имя, Размер, Смещение. Cells are made when
// the table asks for them, so 100,000 entries cost no more than the rows on screen.
//
// While the document changes on another thread (a save reads it again from disk, a
// replace from a folder edits it), the model shows a copy of the rows taken before,
// and neither sorts nor filters.

#include "DocumentView.h"

#include <QAbstractTableModel>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace varnel {

class EntryTableModel : public QAbstractTableModel {
    Q_OBJECT

public:
    static constexpr int kColumns = 4;

    explicit EntryTableModel(QObject* parent = nullptr);
    ~EntryTableModel() override;

    // Shows `document` (nullptr: nothing), in the file's order with no filter.
    void SetDocument(view::Document* document);
    view::Document* Document() const { return document_; }
    view::DocumentView* View() const { return view_.get(); }

    // Rebuilds the rows from the document as it stands, keeping the selection by
    // identity. Only while the rows still match the document: after an edit, that
    // changed the entries under them, use RefreshAfterEdit.
    void Refresh();
    // Rebuilds the rows after an edit; the window then selects what the edit calls for.
    void RefreshAfterEdit();
    void SetFilter(const QString& text);

    // The copy of the rows for the time the document is busy on another thread, and
    // the rows of the document again afterwards, with the selection kept.
    void Freeze();
    void Thaw();
    bool Frozen() const { return frozen_.has_value(); }

    // The entry shown in `row`.
    std::optional<view::EntryId> IdAt(int row) const;
    std::optional<int> RowOf(view::EntryId id) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // Renames the entry; a refused name leaves it and says why (RenameRefused).
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

signals:
    // Around every change of the rows, so that the window can keep the selection by
    // the entries' identities.
    void RowsAboutToChange();
    void RowsChanged();
    void RenameRefused(const QString& text);
    // A rename changed the document.
    void Renamed();

private:
    struct Row {
        std::uint64_t number = 0;
        std::string name;
        std::uint64_t size = 0;
        std::uint64_t offset = 0;
        view::EntryId id = 0;
    };
    Row RowAt(int row) const;
    template <typename Change>
    void Reshape(Change&& change);

    view::Document* document_ = nullptr;
    std::unique_ptr<view::DocumentView> view_;
    std::optional<std::vector<Row>> frozen_;
};

}  // namespace varnel

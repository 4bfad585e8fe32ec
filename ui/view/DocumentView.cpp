#include "DocumentView.h"

#include "varnel/FileNameRules.h"

#include <algorithm>
#include <limits>

namespace varnel::view {

namespace {

constexpr std::size_t kHidden = std::numeric_limits<std::size_t>::max();

}  // namespace

std::string FoldCase(const std::string& text)
{
    // The same folding that tells names apart in folders that ignore case.
    return UpperCaseName(text);
}

DocumentView::DocumentView(const Document& document) : document_(document)
{
    Refresh();
}

void DocumentView::SetFilter(const std::string& text)
{
    filter_ = text;
    foldedFilter_ = FoldCase(text);
    Rebuild();
}

void DocumentView::SetSort(Column column, bool descending)
{
    column_ = column;
    descending_ = descending;
    Rebuild();
}

void DocumentView::Refresh()
{
    // The names are folded once per change of the document, not once per keystroke.
    folded_.clear();
    folded_.reserve(document_.Count());
    for (std::size_t i = 0; i < document_.Count(); ++i)
        folded_.push_back(FoldCase(document_.At(i).name));
    Rebuild();
}

void DocumentView::Rebuild()
{
    const std::size_t count = document_.Count();
    rows_.clear();
    for (std::size_t i = 0; i < count; ++i) {
        if (foldedFilter_.empty() || folded_[i].find(foldedFilter_) != std::string::npos)
            rows_.push_back(i);
    }
    Sort();
    rowOfPosition_.assign(count, kHidden);
    for (std::size_t row = 0; row < rows_.size(); ++row)
        rowOfPosition_[rows_[row]] = row;
    // What is no longer shown is no longer selected.
    std::erase_if(selection_, [this](EntryId id) { return !RowOf(id); });
}

void DocumentView::Sort()
{
    // Equal keys keep the file's order, up or down alike.
    const auto byKey = [this](auto key) {
        std::stable_sort(rows_.begin(), rows_.end(), [&](std::size_t a, std::size_t b) {
            const auto ka = key(a);
            const auto kb = key(b);
            return descending_ ? kb < ka : ka < kb;
        });
    };
    switch (column_) {
    case Column::Number:
        if (descending_)
            std::reverse(rows_.begin(), rows_.end());
        break;
    case Column::Name:
        byKey([this](std::size_t position) -> const std::string& { return folded_[position]; });
        break;
    case Column::Size:
        byKey([this](std::size_t position) { return document_.At(position).size; });
        break;
    case Column::Offset:
        byKey([this](std::size_t position) { return document_.OffsetAt(position); });
        break;
    }
}

std::optional<std::size_t> DocumentView::RowOf(EntryId id) const
{
    const std::optional<std::size_t> position = document_.PositionOf(id);
    if (!position || *position >= rowOfPosition_.size() || rowOfPosition_[*position] == kHidden)
        return std::nullopt;
    return rowOfPosition_[*position];
}

void DocumentView::Select(const std::vector<EntryId>& ids)
{
    selection_.clear();
    for (const EntryId id : ids) {
        if (RowOf(id))
            selection_.insert(id);
    }
}

void DocumentView::SelectRows(const std::vector<std::size_t>& rows)
{
    selection_.clear();
    for (const std::size_t row : rows) {
        if (row < rows_.size())
            selection_.insert(EntryAt(row).id);
    }
}

void DocumentView::SelectAll()
{
    selection_.clear();
    for (std::size_t row = 0; row < rows_.size(); ++row)
        selection_.insert(EntryAt(row).id);
}

std::vector<EntryId> DocumentView::Selection() const
{
    std::vector<EntryId> ids;
    for (const std::size_t row : SelectedRows())
        ids.push_back(EntryAt(row).id);
    return ids;
}

std::vector<std::size_t> DocumentView::SelectedRows() const
{
    std::vector<std::size_t> rows;
    rows.reserve(selection_.size());
    for (const EntryId id : selection_) {
        if (const auto row = RowOf(id))
            rows.push_back(*row);
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

std::uint64_t DocumentView::ShownSize() const
{
    std::uint64_t total = 0;
    for (const std::size_t position : rows_)
        total += document_.At(position).size;
    return total;
}

}  // namespace varnel::view

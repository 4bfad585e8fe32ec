/*
 * Turns a document's entries into table rows by filtering on folded names and sorting, and keeps
 * the selection beside them as identities. Refresh folds the names and calls Rebuild; SetFilter
 * and SetSort store their setting and do the same. Rebuild fills rows_, sorts it, inverts it into
 * rowOfPosition_ and then prunes the selection. These tables speak of document positions, so an
 * edit leaves them stale until Refresh runs.
 */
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
    // Names are mostly ASCII and Cyrillic, which are folded here byte by byte: a filter
    // keystroke over 100,000 names must not wait for the locale. Anything else goes the
    // way folders that ignore case compare names.
    std::string folded(text);
    // Each pass takes one character: an ASCII byte, or a pair led by D0 or D1, whose second byte
    // the extra ++i at the end skips. Replacements have the same length, so the string is changed
    // in place.
    for (std::size_t i = 0; i < folded.size(); ++i) {
        auto byte = static_cast<unsigned char>(folded[i]);
        if (byte < 0x80) {
            if (byte >= 'a' && byte <= 'z')
                folded[i] = static_cast<char>(byte - 'a' + 'A');
            continue;
        }
        // Another lead byte, or a D0 or D1 with nothing behind it, abandons the quick way: the
        // whole original text is folded afresh and the part done so far is dropped.
        if ((byte != 0xD0 && byte != 0xD1) || i + 1 == folded.size())
            return UpperCaseName(text);
        const auto next = static_cast<unsigned char>(folded[i + 1]);
        if (byte == 0xD0 && next >= 0xB0 && next <= 0xBF) {
            // Both cases share the lead byte here: а is D0 B0 and А is D0 90.
            folded[i + 1] = static_cast<char>(next - 0x20);  // а-п
        } else if (byte == 0xD1 && next >= 0x80 && next <= 0x8F) {
            // The capitals lie under the other lead byte, so both bytes change: р (D1 80) becomes
            // Р (D0 A0).
            folded[i] = static_cast<char>(0xD0);  // р-я
            folded[i + 1] = static_cast<char>(next + 0x20);
        } else if (byte == 0xD1 && next >= 0x90 && next <= 0x9F) {
            folded[i] = static_cast<char>(0xD0);  // ѐ-џ, ё among them
            // ё (D1 91) becomes Ё (D0 81).
            folded[i + 1] = static_cast<char>(next - 0x10);
        } else if (next < 0x80 || next > 0xBF) {
            return UpperCaseName(text);
        }
        ++i;
    }
    return folded;
}

DocumentView::DocumentView(const Document& document) : document_(document)
{
    Refresh();
}

void DocumentView::SetFilter(const std::string& text)
{
    filter_ = text;
    // Folded as the names are, so that Rebuild can ignore case with a plain byte search.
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
    // Comes last because Rebuild reads folded_ at every position the document now has.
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
    // Needs the final order, so it follows the sort: rows_ {2, 0} over three entries gives {1,
    // kHidden, 0}. The pruning below asks RowOf, which reads this table.
    for (std::size_t row = 0; row < rows_.size(); ++row)
        rowOfPosition_[rows_[row]] = row;
    // What is no longer shown is no longer selected.
    std::erase_if(selection_, [this](EntryId id) { return !RowOf(id); });
}

void DocumentView::Sort()
{
    // Equal keys keep the file's order, up or down alike.
    const auto byKey = [this](auto key) {
        // Descending swaps the operands instead of reversing the result, which would also turn
        // equal keys around: equal sizes at positions 1 and 4 stay 1, 4 both ways.
        std::stable_sort(rows_.begin(), rows_.end(), [&](std::size_t a, std::size_t b) {
            return descending_ ? key(b) < key(a) : key(a) < key(b);
        });
    };
    switch (column_) {
    case Column::Number:
        // Rebuild fills the rows in ascending position and no two are equal, so a reversal is
        // enough.
        if (descending_)
            std::reverse(rows_.begin(), rows_.end());
        break;
    case Column::Name:
        // The explicit reference return type spares a copy of the string at each comparison.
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
    // The bound matters between an edit and Refresh, when the document may hold positions this
    // table does not cover yet.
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
    // The set has no order of its own, so the identities are taken by way of the sorted rows.
    for (const std::size_t row : SelectedRows())
        ids.push_back(EntryAt(row).id);
    return ids;
}

std::vector<std::size_t> DocumentView::SelectedRows() const
{
    std::vector<std::size_t> rows;
    rows.reserve(selection_.size());
    for (const EntryId id : selection_) {
        // An identity that no longer has a row, such as one removed since the last Refresh, is
        // passed over.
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

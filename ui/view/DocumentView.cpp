#include "DocumentView.h"

namespace varnel::view {

DocumentView::DocumentView(const Document& document) : document_(document) { Refresh(); }
void DocumentView::SetFilter(const std::string& text) { filter_ = text; Refresh(); }
void DocumentView::SetSort(Column column, bool descending) { column_ = column; descending_ = descending; Refresh(); }
void DocumentView::Refresh()
{
    rows_.clear();
    for (std::size_t i = 0; i < document_.Count(); ++i)
        rows_.push_back(i);
}
std::optional<std::size_t> DocumentView::RowOf(EntryId) const { return std::nullopt; }
void DocumentView::Select(const std::vector<EntryId>& ids) { selection_ = {ids.begin(), ids.end()}; }
void DocumentView::SelectRows(const std::vector<std::size_t>&) {}
void DocumentView::SelectAll() {}
std::vector<EntryId> DocumentView::Selection() const { return {}; }
std::vector<std::size_t> DocumentView::SelectedRows() const { return {}; }
std::uint64_t DocumentView::ShownSize() const { return 0; }
bool DocumentView::Matches(const DocumentEntry&) const { return true; }
void DocumentView::Sort() {}
std::string FoldCase(const std::string& text) { return text; }

}  // namespace varnel::view

#pragma once

// A view over a document's entries, as a table shows them: a filter (a fixed string,
// matched case-insensitively anywhere in the name) and a sort by one column, up or
// down; the file's own order by default. Rows map to entries and back, and the
// selection is kept as entry identities, so that it survives filtering, sorting and
// edits (an entry hidden by the filter or removed leaves it).

#include "Document.h"

#include <cstddef>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace varnel::view {

enum class Column { Number, Name, Size, Offset };

class DocumentView {
public:
    // The document must outlive the view; call Refresh after each edit or save.
    explicit DocumentView(const Document& document);

    void SetFilter(const std::string& text);
    const std::string& Filter() const { return filter_; }
    void SetSort(Column column, bool descending);
    Column SortColumn() const { return column_; }
    bool SortDescending() const { return descending_; }
    // Builds the rows again from the document as it now stands.
    void Refresh();

    std::size_t RowCount() const { return rows_.size(); }
    // The entry shown in `row`, by its position in the document.
    std::size_t PositionAt(std::size_t row) const { return rows_[row]; }
    const DocumentEntry& EntryAt(std::size_t row) const { return document_.At(rows_[row]); }
    // The row showing the entry, if the filter lets it be seen.
    std::optional<std::size_t> RowOf(EntryId id) const;

    // The selection, as identities; only entries shown can be selected.
    void Select(const std::vector<EntryId>& ids);
    void SelectRows(const std::vector<std::size_t>& rows);
    void SelectAll();
    bool IsSelected(EntryId id) const { return selection_.contains(id); }
    // In the order of the rows.
    std::vector<EntryId> Selection() const;
    std::vector<std::size_t> SelectedRows() const;
    // The sum of the shown entries' sizes.
    std::uint64_t ShownSize() const;

private:
    // The rows again from the folded names, the filter and the sort.
    void Rebuild();
    void Sort();

    const Document& document_;
    std::string filter_;
    std::string foldedFilter_;
    // Each entry's name folded, by position in the document.
    std::vector<std::string> folded_;
    Column column_ = Column::Number;
    bool descending_ = false;
    std::vector<std::size_t> rows_;
    // Position in the document -> row; SIZE_MAX where hidden.
    std::vector<std::size_t> rowOfPosition_;
    std::unordered_set<EntryId> selection_;
};

// The text folded for a match that ignores case: upper case, character by character,
// for Latin and Cyrillic letters (Ё and ё included) and whatever else the platform
// folds; stray bytes stay as they are.
std::string FoldCase(const std::string& text);

}  // namespace varnel::view

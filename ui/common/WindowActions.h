#pragma once

// What the window's handlers decide, whatever draws the window: what goes into the list
// and what leaves it, the count's text, whether a join starts and what its end shows.
// Each window reads its controls, asks here, and shows the answer.

#include "WindowJoin.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace varnel {

class WindowActions {
public:
    // The input list in the list box's order, with the sizes the last run recorded.
    const EntryList& Entries() const { return entries_; }
    // For the run's observer, which records the sizes into it.
    EntryList& Entries() { return entries_; }

    // The count label's text for the list as it stands.
    std::string CountText() const;

    // The paths the open dialog gave go in behind the list, in its order. `intoListBox`
    // shows the one at an index in the list box and says whether the box took it; the
    // first one refused ends the adding there, and the error box's text comes back.
    // Nothing comes back when every path went in.
    std::optional<std::string> Add(const std::vector<std::string>& paths,
                                   const std::function<bool(std::size_t index)>& intoListBox);

    // Deletes the selected entry, if the list has one selected; returns the row the list
    // box must drop. The list has no entry selected afterwards.
    std::optional<std::size_t> Delete(std::optional<std::size_t> selected);

    // A join starts only for a list with entries: an empty one does nothing at all.
    bool CanJoin() const { return entries_.Count() > 0; }

    // Joins the list into `outputPath` in `layout`, on `files` (the platform's when
    // null), shown through `observer`, which must record into Entries(). The code page is
    // opened on the first run. Returns the error box's text of a run that failed with
    // a word to say, and nothing otherwise; a failed run sets the bar back to 0.
    std::optional<std::string> Join(std::string outputPath, Layout layout, WindowJoinObserver& observer,
                                    FileSystem* files = nullptr);

private:
    EntryList entries_;
    std::unique_ptr<NameCodec> codec_;
};

}  // namespace varnel

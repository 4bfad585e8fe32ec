/*
 * Keeps the entry list and the list box in step by row, and turns a join's outcome into an
 * optional text for the error box.
 */
#include "WindowActions.h"

#include "WindowTexts.h"

namespace varnel {

std::string WindowActions::CountText() const
{
    return varnel::CountText(entries_.Count());
}

std::optional<std::string> WindowActions::Add(const std::vector<std::string>& paths,
                                              const std::function<bool(std::size_t index)>& intoListBox)
{
    for (std::size_t i = 0; i < paths.size(); ++i) {
        // The box goes first: if it refuses the second of three paths, only the first is in both.
        if (!intoListBox(i))
            return kInsertFailedText;
        entries_.Add(paths[i]);
    }
    return std::nullopt;
}

std::optional<std::size_t> WindowActions::Delete(std::optional<std::size_t> selected)
{
    // A row at or past the count must not reach Remove, which erases unchecked.
    if (entries_.Count() == 0 || !selected || *selected >= entries_.Count())
        return std::nullopt;
    entries_.Remove(*selected);
    return selected;
}

std::optional<std::string> WindowActions::Join(std::string outputPath, Layout layout, WindowJoinObserver& observer,
                                               FileSystem* files)
{
    if (!CanJoin())
        return std::nullopt;
    const JoinRequest request = WindowRequest(entries_, std::move(outputPath), layout);
    std::string text = JoinFromWindow(request, observer, codec_, files);
    // Success and a silent failure both give empty text, so the caller cannot tell them apart.
    if (text.empty())
        return std::nullopt;
    return text;
}

}  // namespace varnel

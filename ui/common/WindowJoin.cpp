#include "WindowJoin.h"

#include "WindowTexts.h"

namespace varnel {

void WindowJoinObserver::Started(std::size_t count, std::uint64_t)
{
    position_ = 0;
    SetProgressMaximum(count);
}

void WindowJoinObserver::Copied(std::size_t index, std::uint32_t)
{
    position_ = index + 1;
    SetProgressPosition(position_);
    RepaintProgress();
}

void WindowJoinObserver::Stopped(const Error&)
{
    // A bar left part way would read as a run that is still going.
    if (position_ > 0) {
        position_ = 0;
        SetProgressPosition(0);
    }
}

void WindowJoinObserver::Done()
{
    // The box opens over the full bar; the bar empties once the user has seen it.
    ShowMessageDialog(kDoneText);
    position_ = 0;
    SetProgressPosition(0);
}

void WindowJoinObserver::Heartbeat()
{
    const auto now = clock_();
    if (now - lastMessages_ < kMessagesInterval)
        return;
    HandleMessagesButInput();
    // Counted from the end: handling a paint may take a while of its own.
    lastMessages_ = clock_();
}

JoinRequest WindowRequest(const EntryList& entries, std::string outputPath, Layout layout)
{
    JoinRequest request{{}, std::move(outputPath), layout, {}, {}, {}};
    for (std::size_t i = 0; i < entries.Count(); ++i)
        request.inputs.Add(entries[i].path);
    return request;
}

std::string JoinFromWindow(const JoinRequest& request, WindowJoinObserver& observer, std::unique_ptr<NameCodec>& codec,
                           FileSystem* files)
{
    if (request.inputs.empty())
        return {};
    if (!codec) {
        codec = NameCodec::Open();
        if (!codec)
            return kNoCodePageText;
    }
    const Status status = files != nullptr ? JoinFiles(request, *files, *codec, observer)
                                           : JoinFiles(request, *codec, observer);
    if (status.ok())
        return {};
    observer.SetProgressPosition(0);
    return JoinErrorText(status.error());
}

}  // namespace varnel

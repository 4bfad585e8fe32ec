#include "WindowJoin.h"

#include "WindowTexts.h"

namespace varnel {

void WindowJoinHost::Heartbeat()
{
    const auto now = std::chrono::steady_clock::now();
    if (now - lastMessages_ < kMessagesInterval)
        return;
    HandleMessagesButInput();
    // Counted from the end: handling a paint may take a while of its own.
    lastMessages_ = std::chrono::steady_clock::now();
}

std::string JoinFromWindow(WindowJoinHost& host, std::unique_ptr<NameCodec>& codec, FileSystem* files)
{
    if (host.EntryCount() == 0)
        return {};
    if (!codec) {
        codec = NameCodec::Open();
        if (!codec)
            return kNoCodePageText;
    }
    const Status status = files != nullptr ? JoinRun(host, *files, *codec).JoinFiles() : JoinFiles(host, *codec);
    if (status.ok())
        return {};
    host.SetProgressPosition(0);
    return JoinErrorText(status.error());
}

}  // namespace varnel

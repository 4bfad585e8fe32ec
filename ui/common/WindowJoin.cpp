#include "WindowJoin.h"

#include "WindowTexts.h"

namespace varnel {

std::string JoinFromWindow(WindowJoinHost& host, std::unique_ptr<NameCodec>& codec)
{
    if (host.EntryCount() == 0)
        return {};
    if (!codec) {
        codec = NameCodec::Open();
        if (!codec)
            return kNoCodePageText;
    }
    const Status status = JoinFiles(host, *codec);
    if (status.ok())
        return {};
    host.SetProgressPosition(0);
    return JoinErrorText(status.error());
}

}  // namespace varnel

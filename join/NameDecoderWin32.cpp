// Reading names back from a code page is not written for Windows yet: varnel-cli list
// and extract there say that the code page is unknown rather than guess.

#include "JoinedFileReader.h"

namespace varnel {

std::unique_ptr<NameDecoder> NameDecoder::Open(const std::string&)
{
    return nullptr;
}

}  // namespace varnel

/*
 * Turns a code page's name into a codec, keeping a failed load apart from a name that is not
 * known.
 */
#include "OpenCodec.h"

#include "Messages.h"

#include <optional>

namespace varnel::cli {

std::variant<std::unique_ptr<NameCodec>, CodecRefusal> OpenCodec(const std::string& codepage,
                                                                 const std::string& unknownLine)
{
    std::optional<Error> loadFailure;
    std::unique_ptr<NameCodec> codec = NameCodec::Open(codepage, &loadFailure);
    if (codec)
        return codec;
    // Tested first, so that the name is blamed only when no load failure was reported.
    if (loadFailure)
        return CodecRefusal{DescribeCodecFailure(*loadFailure), false};
    return CodecRefusal{unknownLine.empty() ? "unknown code page: " + codepage : unknownLine, true};
}

}  // namespace varnel::cli

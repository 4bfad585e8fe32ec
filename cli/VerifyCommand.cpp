// varnel-cli verify: every check of a joined file's count and directory, one line per
// problem. Nothing is written.

#include "ReaderSupport.h"

#include <cstdio>

namespace varnel::cli {

int RunVerify(const ReaderOptions& options)
{
    auto opened = OpenJoinedFile(options);
    if (!opened)
        return kExitFailure;
    const JoinedDirectory& directory = opened->directory;
    if (directory.Sound()) {
        std::printf("%s: OK (%s, %u %s, %llu bytes)\n", options.file.c_str(), LayoutName(directory.layout),
                    directory.count, directory.count == 1 ? "entry" : "entries",
                    static_cast<unsigned long long>(directory.fileSize));
        return 0;
    }
    for (const auto& problem : directory.problems)
        std::printf("%s: %s\n", options.file.c_str(), DescribeProblem(directory, problem).c_str());
    return kExitFailure;
}

}  // namespace varnel::cli

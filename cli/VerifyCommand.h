#pragma once

// varnel-cli verify: every check of a joined file's count and directory.

#include "ReaderCommand.h"

namespace varnel::cli {

class VerifyCommand final : public ReaderCommand {
public:
    explicit VerifyCommand(CLI::App& app);

private:
    int RunWithFile(const OpenedJoinedFile& joined) override;
};

}  // namespace varnel::cli

#pragma once

// varnel-cli verify: every check of a joined file's count and directory.

#include "Command.h"
#include "ReaderSupport.h"

namespace varnel::cli {

struct VerifyOptions {
    JoinedFileOptions joined;
};

class VerifyCommand final : public Command {
public:
    explicit VerifyCommand(CLI::App& app);
    int Run() override;

private:
    VerifyOptions options_;
};

}  // namespace varnel::cli

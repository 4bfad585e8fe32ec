#pragma once

// varnel-cli list: the entries of a joined file.

#include "ReaderCommand.h"

namespace varnel::cli {

struct ListOptions {
    bool json = false;   // one JSON document
    bool names = false;  // the names alone
};

class ListCommand final : public ReaderCommand {
public:
    explicit ListCommand(CLI::App& app);

private:
    int RunWithFile(const OpenedJoinedFile& joined) override;

    ListOptions options_;
};

}  // namespace varnel::cli

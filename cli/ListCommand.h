#pragma once

// varnel-cli list: the entries of a joined file.

#include "Command.h"
#include "ReaderSupport.h"

namespace varnel::cli {

struct ListOptions {
    JoinedFileOptions joined;
    bool json = false;   // one JSON document
    bool names = false;  // the names alone
};

class ListCommand final : public Command {
public:
    explicit ListCommand(CLI::App& app);
    int Run() override;

private:
    ListOptions options_;
};

}  // namespace varnel::cli

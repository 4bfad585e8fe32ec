#pragma once

// varnel-cli extract: a joined file's entries written into a folder.

#include "Command.h"
#include "ReaderSupport.h"

#include <string>
#include <vector>

namespace varnel::cli {

struct ExtractOptions {
    JoinedFileOptions joined;
    std::string folder = ".";
    bool overwrite = false;
    // Windows: the extracted files do not carry the joined file's mark of the web.
    bool noZoneMark = false;
    // --verbose: say how the files are written.
    bool verbose = false;
    // The names of the entries to extract; none for every entry.
    std::vector<std::string> selection;
};

class ExtractCommand final : public Command {
public:
    explicit ExtractCommand(CLI::App& app);
    int Run() override;

private:
    ExtractOptions options_;
};

}  // namespace varnel::cli

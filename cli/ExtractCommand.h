#pragma once

// varnel-cli extract: a joined file's entries written into a folder.

#include "ReaderCommand.h"

#include "varnel/Extraction.h"

#include <string>

namespace varnel::cli {

class ExtractCommand final : public ReaderCommand {
public:
    explicit ExtractCommand(CLI::App& app);

private:
    int RunWithFile(const OpenedJoinedFile& joined) override;

    // The options go straight into it: -C, --overwrite, --no-zone-mark and the names.
    ExtractRequest request_;
    // --verbose: say how the files are written.
    bool verbose_ = false;
    // --manifest: also write a manifest of the entries extracted here.
    std::string manifest_;
};

}  // namespace varnel::cli

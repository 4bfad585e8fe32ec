#pragma once

// The open-file dialog of the add and choose commands: the system's explorer-style
// dialog, several files at once, and names that need not exist yet (the output's).

#include <windows.h>

#include <string>
#include <vector>

namespace varnel::win32 {

class OpenDialog {
public:
    // Runs the dialog modally over `owner`. True when the user confirmed a choice; a
    // cancelled or failed dialog yields false and nothing else.
    bool Execute(HWND owner);

    // The confirmed paths (UTF-8), each full, in the dialog's order.
    const std::vector<std::string>& Files() const { return files_; }

    // The first of Files(), or empty.
    std::string FileName() const { return files_.empty() ? std::string() : files_.front(); }

private:
    std::vector<std::string> files_;
    std::wstring lastName_;  // shown in the name box when the dialog opens again
};

}  // namespace varnel::win32

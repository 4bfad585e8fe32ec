#pragma once

// The system's file dialogs for the viewer: open one or many files, save as, pick a
// folder. Paths come back in UTF-8; nothing when the user cancelled.

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

namespace varnel::win32 {

// The joined files' filter first, then all files; `many` lets several be chosen.
std::vector<std::string> ChooseFilesToOpen(HWND owner, const std::wstring& caption, bool joinedFiles, bool many);
std::optional<std::string> ChooseFileToSave(HWND owner, const std::wstring& caption, const std::string& current);
std::optional<std::string> ChooseFolder(HWND owner, const std::wstring& caption);

}  // namespace varnel::win32

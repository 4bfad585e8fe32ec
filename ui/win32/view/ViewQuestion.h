#pragma once

// The viewer's question box: a text and up to three answers, the first the default
// (Enter), Esc and the close box giving `escape`.

#include <windows.h>

#include <string>
#include <vector>

namespace varnel::win32 {

int AskQuestion(HWND owner, const std::string& text, const std::vector<std::wstring>& answers, int escape);

// The system's message box with the stop icon, titled with the program's name.
void ShowViewError(HWND owner, const std::string& text);
// The same, with the information icon.
void ShowViewMessage(HWND owner, const std::string& text);

}  // namespace varnel::win32

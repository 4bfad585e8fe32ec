#pragma once

// What varnel-view sets on its application object before its window is made.

#include <QString>

namespace varnel {

// Sets the program's name (the boxes' title), the icon (the joining window's: both are Varnel), the look, the menu
// entry the window belongs to, the screen readers' view of the window, and the toolkit's
// own texts in the user's language.
void SetUpViewApplication();

}  // namespace varnel

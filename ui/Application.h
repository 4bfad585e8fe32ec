#pragma once

// What the program sets on its application object before the main window is made.

#include <QString>

namespace varnel {

// Sets the application's title (used by every box the program shows), its icon
// (MAINICON) and its look.
void SetUpApplication(const QString& title);

}  // namespace varnel

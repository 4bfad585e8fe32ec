#pragma once

// What the program sets on its application object before the main window is made.

#include <QString>

class QLocale;

namespace varnel {

// Sets the application's title (used by every box the program shows), its icon
// (MAINICON) and its look, and has the toolkit speak the user's language.
void SetUpApplication(const QString& title);

// Loads the toolkit's own texts (the file dialog's, an edit box's menu) in the
// language of `locale`, in place of those loaded before. False when the toolkit has
// none in that language: it then speaks English.
bool LoadToolkitTranslation(const QLocale& locale);

}  // namespace varnel

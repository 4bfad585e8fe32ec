#pragma once

// The two boxes the program shows: the message dialog (the "OK" after a join, the about
// text) and the error box. Both are modal, titled with the application's title and
// placed at the centre of the screen.

#include <QString>

class QWidget;

namespace varnel {

// The application's title, as made at start-up from the program file's name.
QString ApplicationTitle();

// A lone "\r", a lone "\n" and "\r\n" each end a line.
QString WithLineBreaks(const QString& text);

// No icon, one "OK" that Enter, Esc and the close box all press; returns once dismissed.
void ShowMessage(QWidget* owner, const QString& text);

// The stop icon and one "OK"; the text gets its full stop here.
void ShowErrorBox(QWidget* owner, const QString& text);

}  // namespace varnel

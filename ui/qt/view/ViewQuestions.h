#pragma once

// The boxes varnel-view shows: its questions, each with its buttons and which of them
// Enter and Esc press, and its error and report boxes. All are modal and titled with
// the program's name.

#include <QString>

class QWidget;

namespace varnel {

enum class SaveChoice { Save, DontSave, Cancel };
// Сохранить / Не сохранять / Отмена; Enter is Сохранить, Esc and the close box Отмена.
SaveChoice AskSaveChanges(QWidget* owner, const QString& question);

// Да / Нет; Enter is Да, Esc and the close box Нет.
bool AskRemove(QWidget* owner, const QString& question);

enum class TakenChoice { Replace, Keep, Cancel };
// Заменить / Оставить / Отмена; Enter is Оставить (nothing is lost), Esc Отмена.
TakenChoice AskNamesTaken(QWidget* owner, const QString& question);

enum class LayoutChoice { Vid, Snd, Cancel };
// VID формат / SND формат / Отмена; Esc Отмена.
LayoutChoice AskLayout(QWidget* owner, const QString& fileName);

// Сохранить как… / Отмена; true for Сохранить как….
bool AskSaveElsewhere(QWidget* owner, const QString& fileName);

// The stop icon and "OK"; the text gets its full stop.
void ShowViewError(QWidget* owner, const QString& text);

// The information icon and "OK".
void ShowReport(QWidget* owner, const QString& text);

}  // namespace varnel

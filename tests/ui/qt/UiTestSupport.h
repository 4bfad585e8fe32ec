#pragma once

// Helpers for driving the real window in tests: a stand-in for the open-file dialog,
// and a way to act on the modal box that a handler is running.

#include "OpenFileDialog.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <deque>
#include <functional>
#include <optional>

class QMessageBox;
class QWidget;

namespace varnel::test {

// Answers each Execute with the next scripted choice; nothing scripted, or an empty
// optional, is a cancelled dialog.
class ScriptedOpenDialog : public OpenFileDialog {
public:
    bool Execute() override;
    QStringList Files() const override { return files_; }

    std::deque<std::optional<QStringList>> answers;
    int runs = 0;
    // When set, Execute throws this text as a std::runtime_error.
    QString failure;

private:
    QStringList files_;
};

// Acts once on the next modal widget to show. A handler shows its boxes with exec(),
// so the test can only reach them from inside that event loop.
class OnNextModal {
public:
    explicit OnNextModal(std::function<void(QWidget*)> action);
    bool acted() const { return acted_; }
    // True when the modal was still open a while after the action: it was then closed
    // by force, so that a failing test ends instead of waiting forever.
    bool stuck() const { return stuck_; }

private:
    QTimer poll_;
    QTimer watchdog_;
    QPointer<QWidget> modal_;
    std::function<void(QWidget*)> action_;
    bool acted_ = false;
    bool stuck_ = false;
};

// What a message box showed.
struct BoxSeen {
    QString title;
    QString text;
    int icon = -1;  // QMessageBox::Icon
    QStringList buttons;
    bool okIsDefaultAndEscape = false;
};
BoxSeen Inspect(QWidget* modal);

// The four ways to dismiss a box: Enter, Esc, a click on its button, its close box.
enum class Dismissal { Enter, Escape, Click, CloseBox };
void Dismiss(QWidget* modal, Dismissal how);

// Delivers every event that is waiting, and those that their delivery brings on, until
// none is left; false when they kept coming. A check that something did not happen goes
// after this, not after a pause: a busy machine can take longer than the pause, and a
// quick one only sits it out.
bool DrainEvents();

// Failing on Qt's warning about a connection that names no such slot or signal keeps
// the handler names in the window's description honest.
void FailOnBadConnections();

}  // namespace varnel::test

Q_DECLARE_METATYPE(varnel::test::Dismissal)

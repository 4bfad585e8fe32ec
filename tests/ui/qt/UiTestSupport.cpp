/*
 * Lets a test act on modal windows whose event loops block it, and replaces the file dialog with
 * scripted answers. A watcher made before the blocking call polls until a modal shows, hands it
 * once to the test's action, then starts a watchdog that rejects a dialog left open. Inside the
 * action, a test can read a message box and dismiss it. The remaining helpers empty the event
 * queue and turn connection warnings into failures.
 */
#include "UiTestSupport.h"

#include <QAbstractButton>
#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QDialog>
#include <QEventLoop>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

#include <stdexcept>

namespace varnel::test {

bool ScriptedOpenDialog::Execute()
{
    ++runs;
    // A throwing run is counted, but leaves the queued answers and the previous files untouched.
    if (!failure.isEmpty())
        throw std::runtime_error(failure.toStdString());
    files_.clear();
    if (answers.empty())
        return false;
    // Read before the answer is popped. A queued empty list still counts as confirmed, while an
    // empty optional is a cancel.
    const bool confirmed = answers.front().has_value();
    if (confirmed)
        files_ = *answers.front();
    answers.pop_front();
    return confirmed;
}

OnNextModal::OnNextModal(std::function<void(QWidget*)> action) : action_(std::move(action))
{
    poll_.setInterval(5);
    QObject::connect(&poll_, &QTimer::timeout, [this] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr || !modal->isVisible())
            return;
        // Stopped before the action, which may run events itself and would otherwise be entered
        // again.
        poll_.stop();
        acted_ = true;
        modal_ = modal;
        action_(modal);
        watchdog_.start();
    });
    poll_.start();

    watchdog_.setSingleShot(true);
    watchdog_.setInterval(5000);
    QObject::connect(&watchdog_, &QTimer::timeout, [this] {
        // The pointer turns null if the modal was deleted meanwhile, and a hidden dialog counts as
        // closed. A modal that is not a QDialog is left alone.
        if (auto* dialog = qobject_cast<QDialog*>(modal_.data()); dialog != nullptr && dialog->isVisible()) {
            stuck_ = true;
            dialog->done(QDialog::Rejected);
        }
    });
}

BoxSeen Inspect(QWidget* modal)
{
    BoxSeen seen;
    auto* box = qobject_cast<QMessageBox*>(modal);
    if (box == nullptr)
        return seen;
    seen.title = box->windowTitle();
    seen.text = box->text();
    seen.icon = box->icon();
    for (QAbstractButton* button : box->buttons())
        seen.buttons << button->text();
    // The size is tested first, so first() is not called on an empty list.
    seen.okIsDefaultAndEscape = box->buttons().size() == 1 && box->defaultButton() == box->buttons().first() &&
                                box->escapeButton() == box->buttons().first();
    return seen;
}

void Dismiss(QWidget* modal, Dismissal how)
{
    auto* box = qobject_cast<QMessageBox*>(modal);
    // Keys go to the focused child, as from a keyboard, or to the modal itself when none has
    // focus.
    QWidget* focus = modal->focusWidget() != nullptr ? modal->focusWidget() : modal;
    switch (how) {
    case Dismissal::Enter:
        QTest::keyClick(focus, Qt::Key_Return);
        break;
    case Dismissal::Escape:
        QTest::keyClick(focus, Qt::Key_Escape);
        break;
    case Dismissal::Click:
        if (box != nullptr && !box->buttons().isEmpty())
            QTest::mouseClick(box->buttons().first(), Qt::LeftButton);
        break;
    case Dismissal::CloseBox:
        modal->close();
        break;
    }
}

bool DrainEvents()
{
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    // Bounded, so that a timer that is always due cannot keep a test here.
    for (int round = 0; round < 1000; ++round) {
        QCoreApplication::sendPostedEvents();
        // False means that this round found nothing to handle, so the queue is quiet.
        if (!dispatcher->processEvents(QEventLoop::AllEvents))
            return true;
    }
    return false;
}

void FailOnBadConnections()
{
    QTest::failOnWarning(QRegularExpression(QStringLiteral("QObject::connect|No such (slot|signal)")));
}

}  // namespace varnel::test

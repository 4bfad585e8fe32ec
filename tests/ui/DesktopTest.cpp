// The window on a desktop with a window manager (run through tests/ui/on-desktop):
// what only shows there, where the manager frames the windows and moves activation
// between them, and keys go where a keyboard sends them.

#include "Application.h"
#include "MainUnit.h"
#include "UiTestSupport.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>

using varnel::test::OnNextModal;

namespace {

QLineEdit* NameBox(QWidget* dialog)
{
    return dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
}

// Types `text` and then Enter as a keyboard does: each key goes to the window, and
// on from there to whatever holds the keyboard, the completion list once it shows.
void TypeLikeAPerson(QWidget* dialog, const QString& text)
{
    QWindow* window = dialog->windowHandle();
    for (const QChar c : text) {
        QTest::keyClick(window, c.toLatin1());
        QTest::qWait(1);
    }
    // The pause a person makes before Enter; the list has long shown by then.
    QTest::qWait(150);
    QTest::keyClick(window, Qt::Key_Return);
}

// The program's visible top-level windows other than `main`, by class.
QStringList OtherVisibleWindows(const QWidget* main)
{
    QStringList others;
    for (const QWidget* window : QApplication::topLevelWidgets()) {
        if (window != main && window->isVisible())
            others << QString::fromLatin1(window->metaObject()->className());
    }
    return others;
}

}  // namespace

class DesktopTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void aTypedPathLeavesNothingOverTheWindow();

private:
    QTemporaryDir dir_;
};

void DesktopTest::initTestCase()
{
    QVERIFY2(QGuiApplication::platformName() == QLatin1String("xcb"), "run this suite through tests/ui/on-desktop");
    // The toolkit's dialog keeps its history in the user's settings; keep the test's apart.
    QStandardPaths::setTestModeEnabled(true);
    varnel::SetUpApplication(QStringLiteral("Varneltest"));
    QVERIFY(dir_.isValid());
    QFile file(dir_.filePath("a.txt"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    QVERIFY(QDir::setCurrent(dir_.path()));
}

void DesktopTest::init()
{
    varnel::test::FailOnBadConnections();
}

void DesktopTest::aTypedPathLeavesNothingOverTheWindow()
{
    TMainForm form;
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    auto* list = form.findChild<QListWidget*>(QStringLiteral("ListBox"));
    const QString path = dir_.filePath("a.txt");
    // Twice: the dialog lives on between commands and opens on the name chosen last.
    for (int run = 1; run <= 2; ++run) {
        bool completionShown = false;
        OnNextModal add([&](QWidget* modal) {
            QVERIFY(QTest::qWaitForWindowActive(modal));
            QLineEdit* box = NameBox(modal);
            QTRY_COMPARE(QApplication::focusWidget(), box);
            QTest::keyClick(modal->windowHandle(), Qt::Key_A, Qt::ControlModifier);
            QTimer watch;
            connect(&watch, &QTimer::timeout, [&] { completionShown |= box->completer()->popup()->isVisible(); });
            watch.start(1);
            TypeLikeAPerson(modal, path);
        });
        QTest::mouseClick(form.findChild<QPushButton*>(QStringLiteral("AddButton")), Qt::LeftButton);
        QVERIFY(add.acted() && !add.stuck());
        QCOMPARE(list->count(), run);
        QCOMPARE(list->item(run - 1)->text(), path);
        QVERIFY2(completionShown, "the completion list never opened, so this run proves nothing");

        QTRY_VERIFY(form.isActiveWindow());
        QCOMPARE(QApplication::activePopupWidget(), nullptr);
        QCOMPARE(OtherVisibleWindows(&form), QStringList());
    }
}

QTEST_MAIN(DesktopTest)
#include "DesktopTest.moc"

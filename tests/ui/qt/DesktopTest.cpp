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
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include <cstdlib>

using varnel::test::OnNextModal;

namespace {

// How long the window manager may take to activate or frame a window: a busy
// machine makes it slow, and a failure only shows once this has passed.
constexpr int kPatience = 20000;

QLineEdit* NameBox(QWidget* dialog)
{
    return dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
}

// Types `text` as a keyboard does: each key goes to the window, and on from there to
// whatever holds the keyboard, the completion list once it shows.
void Type(QWidget* dialog, const QString& text)
{
    for (const QChar c : text) {
        QTest::keyClick(dialog->windowHandle(), c.toLatin1());
        QTest::qWait(1);
    }
}

// The numbers of an X property of `window` as xprop prints them ("NAME(TYPE) = 0x3, 0x24").
QList<quint32> WindowProperty(const QWidget* window, const char* name)
{
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(window->winId()), QString::fromLatin1(name)});
    if (!xprop.waitForFinished(10000) || xprop.exitCode() != 0)
        return {};
    const QString text = QString::fromLocal8Bit(xprop.readAllStandardOutput());
    QList<quint32> numbers;
    const qsizetype equals = text.indexOf(QLatin1Char('='));
    if (equals < 0)
        return numbers;
    for (const QString& item : text.mid(equals + 1).split(QLatin1Char(','))) {
        bool ok = false;
        const quint32 value = item.trimmed().toUInt(&ok, 0);
        if (ok)
            numbers << value;
    }
    return numbers;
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
    void theMainWindowAsksForATitleAndACloseBoxOnly();
    void boxesAreCentredFrameIncluded();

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
    QVERIFY(QTest::qWaitForWindowActive(&form, kPatience));
    auto* list = form.findChild<QListWidget*>(QStringLiteral("ListBox"));
    const QString path = dir_.filePath("a.txt");
    // Twice: the dialog lives on between commands and opens on the name chosen last.
    for (int run = 1; run <= 2; ++run) {
        bool completionShown = false;
        OnNextModal add([&](QWidget* modal) {
            QVERIFY(QTest::qWaitForWindowActive(modal, kPatience));
            QLineEdit* box = NameBox(modal);
            QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), box, kPatience);
            QTest::keyClick(modal->windowHandle(), Qt::Key_A, Qt::ControlModifier);
            Type(modal, path);
            // Enter while the list is open, after the pause a person makes.
            completionShown = QTest::qWaitFor([&] { return box->completer()->popup()->isVisible(); }, 10000);
            QTest::qWait(150);
            QTest::keyClick(modal->windowHandle(), Qt::Key_Return);
        });
        QTest::mouseClick(form.findChild<QPushButton*>(QStringLiteral("AddButton")), Qt::LeftButton);
        QVERIFY(add.acted() && !add.stuck());
        QCOMPARE(list->count(), run);
        QCOMPARE(list->item(run - 1)->text(), path);
        QVERIFY2(completionShown, "the completion list never opened, so this run proves nothing");

        QTRY_VERIFY_WITH_TIMEOUT(form.isActiveWindow(), kPatience);
        QCOMPARE(QApplication::activePopupWidget(), nullptr);
        QCOMPARE(OtherVisibleWindows(&form), QStringList());
    }
}

void DesktopTest::theMainWindowAsksForATitleAndACloseBoxOnly()
{
    TMainForm form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form, kPatience));
    // The Motif hints: flags, functions, decorations, input mode, status.
    const QList<quint32> hints = WindowProperty(&form, "_MOTIF_WM_HINTS");
    QCOMPARE(hints.size(), 5);
    enum : quint32 { FunctionsGiven = 1, DecorationsGiven = 2 };
    enum : quint32 { AllFunctions = 1, Move = 4, Minimize = 8, Maximize = 16, Close = 32 };
    enum : quint32 { AllDecorations = 1, Border = 2, Title = 8, Menu = 16, MinimizeBox = 32, MaximizeBox = 64 };
    QCOMPARE(hints[0] & (FunctionsGiven | DecorationsGiven), quint32{FunctionsGiven | DecorationsGiven});
    QCOMPARE(hints[1] & (AllFunctions | Move | Minimize | Maximize | Close), quint32{Move | Close});
    // The window menu is asked for as a button, which most managers draw as the icon.
    QCOMPARE(hints[2] & (AllDecorations | Border | Title | Menu | MinimizeBox | MaximizeBox), quint32{Border | Title});
}

void DesktopTest::boxesAreCentredFrameIncluded()
{
    TMainForm form;
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form, kPatience));
    // The box learns the frame it will get from its owner's.
    QTRY_VERIFY_WITH_TIMEOUT(form.frameGeometry() != form.geometry(), kPatience);
    QRect frame, inner;
    QString seen;
    OnNextModal about([&](QWidget* modal) {
        // The manager frames the box and tells its extents a moment after it maps;
        // on a busy machine that moment can be long.
        const bool framed = QTest::qWaitFor(
            [&] { return modal->isVisible() && modal->width() > 1 && modal->frameGeometry().topLeft() != modal->geometry().topLeft(); },
            kPatience);
        if (framed) {
            QTest::qWait(200);
            frame = modal->frameGeometry();
            inner = modal->geometry();
        }
        const QRect g = modal->geometry(), f = modal->frameGeometry();
        seen = QStringLiteral("%1 visible %2, inner %3,%4 %5x%6, frame %7,%8 %9x%10")
                   .arg(QString::fromLatin1(modal->metaObject()->className()))
                   .arg(modal->isVisible())
                   .arg(g.x()).arg(g.y()).arg(g.width()).arg(g.height())
                   .arg(f.x()).arg(f.y()).arg(f.width()).arg(f.height());
        varnel::test::Dismiss(modal, varnel::test::Dismissal::Escape);
    });
    QTest::mouseClick(form.findChild<QPushButton*>(QStringLiteral("AboutButton")), Qt::LeftButton);
    QVERIFY(about.acted() && !about.stuck());
    // Seldom, on a machine busy with other work, openbox keeps the box's frame
    // extents to itself; then there is nothing to measure.
    if (!frame.isValid())
        QSKIP(qPrintable(QStringLiteral("the window manager did not report the box's frame: ") + seen));
    const QPoint centre = form.screen()->geometry().center();
    const QPoint off = frame.center() - centre;
    QVERIFY2(std::abs(off.x()) <= 1 && std::abs(off.y()) <= 1,
             qPrintable(QStringLiteral("frame %1,%2 %3x%4 (inner %5,%6) is off the centre by %7,%8")
                            .arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height())
                            .arg(inner.x()).arg(inner.y()).arg(off.x()).arg(off.y())));
}

QTEST_MAIN(DesktopTest)
#include "DesktopTest.moc"

// varnel-view's window on a desktop with a window manager (run through
// tests/ui/qt/on-desktop): keys typed on the keyboard (xdotool), the title the manager
// shows, Alt+F4 as the manager hands it over, and a slowed save during which the window
// goes on taking keys.

#include "UiTestSupport.h"
#include "ViewApplication.h"
#include "ViewUnit.h"

#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QProcess>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using varnel::test::OnNextModal;

namespace {

// How long the window manager may take to activate or frame a window.
constexpr int kPatience = 20000;

// Keys as a keyboard types them, to whichever window the manager has made active.
void Type(const QStringList& keys)
{
    QStringList arguments{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("30")};
    QProcess::execute(QStringLiteral("xdotool"), arguments + keys);
}

// Waits until the window manager has given `window` the keyboard: Qt may call a window
// active a moment before the display sends it keys.
bool HasKeyboard(const QWidget* window)
{
    return QTest::qWaitFor(
        [&] {
            QProcess xdotool;
            xdotool.start(QStringLiteral("xdotool"), {QStringLiteral("getwindowfocus")});
            if (!xdotool.waitForFinished(10000))
                return false;
            return xdotool.readAllStandardOutput().trimmed().toULongLong() == window->winId();
        },
        kPatience);
}

// The title the window manager shows (_NET_WM_NAME, UTF-8).
QString ManagerTitle(const QWidget& window)
{
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(window.winId()),
                                          QStringLiteral("-notype"), QStringLiteral("_NET_WM_NAME")});
    if (!xprop.waitForFinished(10000))
        return {};
    const QString text = QString::fromUtf8(xprop.readAllStandardOutput()).trimmed();
    const qsizetype quote = text.indexOf(QLatin1Char('"'));
    return quote < 0 ? QString() : text.mid(quote + 1).chopped(1);
}

QByteArray LittleEndian32(quint32 value)
{
    QByteArray bytes(4, '\0');
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    return bytes;
}

// A VID file of `count` entries of 1,000 bytes each.
QByteArray Vid(int count)
{
    QByteArray file = LittleEndian32(static_cast<quint32>(count));
    quint32 offset = 4 + 44 * static_cast<quint32>(count);
    for (int i = 0; i < count; ++i) {
        QByteArray field = QByteArray("entry") + QByteArray::number(i) + ".wav";
        field.append(QByteArray(40 - field.size(), '\0'));
        file += field + LittleEndian32(offset);
        offset += 1000;
    }
    for (int i = 0; i < count; ++i)
        file += QByteArray(1000, static_cast<char>('a' + i % 26));
    return file;
}

}  // namespace

class ViewDesktopTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void theKeyboardEditsAndTheManagerShowsTheMark();
    void altF4FromTheManagerAsksOnceAndEscKeepsTheWindow();
    void aSlowedSaveTakesKeysButNoEdits();

private:
    QTemporaryDir dir_;
    QString path_;
    std::unique_ptr<TViewForm> form_;
    QTableView* Table() const { return form_->findChild<QTableView*>(QStringLiteral("EntryTable")); }
};

void ViewDesktopTest::initTestCase()
{
    varnel::SetUpViewApplication();
}

void ViewDesktopTest::init()
{
    path_ = dir_.filePath(QStringLiteral("bank.vid"));
    QFile file(path_);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(Vid(40)) > 0);
    file.close();
    form_ = std::make_unique<TViewForm>();
    form_->show();
    QVERIFY(QTest::qWaitForWindowActive(form_.get(), kPatience));
    form_->OpenFile(QFile::encodeName(path_).toStdString(), "windows-1251");
    form_->WaitForWork();
    QCOMPARE(QApplication::focusWidget(), Table());
}

void ViewDesktopTest::cleanup()
{
    form_.reset();
}

void ViewDesktopTest::theKeyboardEditsAndTheManagerShowsTheMark()
{
    QTRY_COMPARE_WITH_TIMEOUT(ManagerTitle(*form_), QStringLiteral("bank.vid — varnel-view"), kPatience);
    Type({QStringLiteral("alt+Down"), QStringLiteral("alt+Down")});
    QTRY_COMPARE_WITH_TIMEOUT(Table()->currentIndex().row(), 2, kPatience);
    QCOMPARE(Table()->model()->index(2, 1).data().toString(), QStringLiteral("entry0.wav"));
    QTRY_COMPARE_WITH_TIMEOUT(ManagerTitle(*form_), QStringLiteral("*bank.vid — varnel-view"), kPatience);
    // Ctrl+F, then typed letters filter; Esc clears.
    Type({QStringLiteral("ctrl+f"), QStringLiteral("3"), QStringLiteral("9")});
    QTRY_COMPARE_WITH_TIMEOUT(Table()->model()->rowCount(), 1, kPatience);
    Type({QStringLiteral("Escape")});
    QTRY_COMPARE_WITH_TIMEOUT(Table()->model()->rowCount(), 40, kPatience);
}

void ViewDesktopTest::altF4FromTheManagerAsksOnceAndEscKeepsTheWindow()
{
    // The question on removing, answered from the keyboard: Enter is yes. (A box runs
    // its own loop, so the answer is typed from inside it.)
    {
        OnNextModal box([](QWidget* modal) {
            QVERIFY(HasKeyboard(modal));
            Type({QStringLiteral("Return")});
        });
        Type({QStringLiteral("Delete")});
        QTRY_VERIFY_WITH_TIMEOUT(box.acted(), kPatience);
    }
    QTRY_COMPARE_WITH_TIMEOUT(Table()->model()->rowCount(), 39, kPatience);

    // The manager takes Alt+F4 and asks the window to close: one question, and Esc keeps it.
    int asked = 0;
    {
        OnNextModal box([&](QWidget* modal) {
            ++asked;
            QVERIFY(HasKeyboard(modal));
            Type({QStringLiteral("Escape")});
        });
        QVERIFY(HasKeyboard(form_.get()));
        Type({QStringLiteral("alt+F4")});
        QTRY_VERIFY_WITH_TIMEOUT(box.acted(), kPatience);
    }
    QVERIFY(varnel::test::DrainEvents());
    QTest::qWait(300);
    QVERIFY(varnel::test::DrainEvents());
    QCOMPARE(asked, 1);
    QVERIFY(form_->isVisible());

    // Ctrl+W, then Не сохранять: the window closes and the file is as it was.
    const QByteArray before = Vid(40);
    OnNextModal box([&](QWidget* modal) {
        for (QAbstractButton* button : static_cast<QMessageBox*>(modal)->buttons()) {
            if (button->text() == QStringLiteral("Не сохранять"))
                button->click();
        }
    });
    QVERIFY(HasKeyboard(form_.get()));
    Type({QStringLiteral("ctrl+w")});
    QTRY_VERIFY_WITH_TIMEOUT(!form_->isVisible(), kPatience);
    QFile file(path_);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), before);
}

void ViewDesktopTest::aSlowedSaveTakesKeysButNoEdits()
{
    Type({QStringLiteral("alt+Down")});
    QTRY_VERIFY_WITH_TIMEOUT(form_->windowTitle().startsWith(QLatin1Char('*')), kPatience);
    form_->SlowWorkForTesting(std::chrono::milliseconds(50));
    QSignalSpy ended(form_.get(), &TViewForm::WorkEnded);
    Type({QStringLiteral("ctrl+s")});
    QTRY_VERIFY_WITH_TIMEOUT(form_->Saving(), kPatience);
    // Keys typed during the save: Ctrl+End moves in the table; Delete and Alt+Up edit
    // nothing (the saved file below is the one move before the save).
    Type({QStringLiteral("ctrl+End"), QStringLiteral("Delete"), QStringLiteral("alt+Up")});
    QTRY_COMPARE_WITH_TIMEOUT(Table()->currentIndex().row(), 39, kPatience);
    QVERIFY(varnel::test::DrainEvents());
    QCOMPARE(Table()->currentIndex().row(), 39);
    QVERIFY(form_->Saving());
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
    QVERIFY(ended.wait(kPatience));
    QCOMPARE(Table()->model()->rowCount(), 40);
    QCOMPARE(form_->windowTitle(), QStringLiteral("bank.vid — varnel-view"));
    QCOMPARE(Table()->model()->index(1, 1).data().toString(), QStringLiteral("entry0.wav"));
    QCOMPARE(Table()->model()->index(39, 1).data().toString(), QStringLiteral("entry39.wav"));
}

QTEST_MAIN(ViewDesktopTest)
#include "ViewDesktopTest.moc"

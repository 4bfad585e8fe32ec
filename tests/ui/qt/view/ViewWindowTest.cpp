// Drives varnel-view's real window offscreen: its keys, its title, the question on
// close, the long work on the worker's thread (a save slowed block by block) with the
// edits locked meanwhile and Отмена, and drops. Each test opens a small joined file
// written here byte by byte, and checks the file on disk where a command writes it.

#include "EntryTableModel.h"
#include "FileChooser.h"
#include "UiTestSupport.h"
#include "ViewApplication.h"
#include "ViewUnit.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <deque>
#include <memory>
#include <vector>

using varnel::test::Dismiss;
using varnel::test::Dismissal;
using varnel::test::Inspect;
using varnel::test::OnNextModal;

namespace {

// Answers each dialog with the next scripted paths; nothing scripted is a cancelled one.
class ScriptedChooser : public varnel::FileChooser {
public:
    QStringList Choose(varnel::ChooserKind kind, const QString&) override
    {
        asked.push_back(kind);
        if (answers.empty())
            return {};
        QStringList next = answers.front();
        answers.pop_front();
        return next;
    }
    std::deque<QStringList> answers;
    std::vector<varnel::ChooserKind> asked;
};

QByteArray LittleEndian32(quint32 value)
{
    QByteArray bytes(4, '\0');
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    return bytes;
}

struct Part {
    QByteArray name;  // as joined, with its extension
    QByteArray bytes;
};

// The SND layout: the count, 48-byte entries (the name with its first "." made a zero
// byte, the offset, the size), then the bytes.
QByteArray Snd(const std::vector<Part>& parts)
{
    QByteArray file = LittleEndian32(static_cast<quint32>(parts.size()));
    quint32 offset = 4 + 48 * static_cast<quint32>(parts.size());
    for (const Part& part : parts) {
        QByteArray field = part.name.left(40);
        if (const qsizetype dot = field.indexOf('.'); dot >= 0)
            field[dot] = '\0';
        field.append(QByteArray(40 - field.size(), '\0'));
        file += field + LittleEndian32(offset) + LittleEndian32(static_cast<quint32>(part.bytes.size()));
        offset += static_cast<quint32>(part.bytes.size());
    }
    for (const Part& part : parts)
        file += part.bytes;
    return file;
}

QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

bool WriteAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

const std::vector<Part> kParts = {
    {"click.wav", "0123456789"}, {"intro.wav", ""}, {"theme.wav", "abcdefg"}, {"ending.wav", "xyz"}};

}  // namespace

class ViewWindowTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void opensWithTheTableFocusedOnItsFirstRow();
    void aFileThatIsNotJoinedIsRefusedAndTheWindowKeepsWhatItHad();
    void everyCommandHasItsKeyFromTheTable_data();
    void everyCommandHasItsKeyFromTheTable();
    void editsMarkTheTitleAndASaveClearsIt();
    void deleteAsksOnceNamingHowMany();
    void f2RenamesInPlaceAndRefusesANameTooLong();
    void ctrlFFiltersAndEscClears();
    void closingWithChangesAsks_data();
    void closingWithChangesAsks();
    void aSlowedSaveLeavesTheWindowAnsweringWithEditsLocked();
    void cancelStopsASaveAndLeavesTheFile();
    void extractAllWritesEveryEntry();
    void aDroppedJoinedFileOpensAndOtherFilesAreAdded();
    void everyControlIsNamed();

private:
    void Open(const QString& path);
    QTableView* Table() const { return form_->findChild<QTableView*>(QStringLiteral("EntryTable")); }
    QLineEdit* Filter() const { return form_->findChild<QLineEdit*>(QStringLiteral("FilterEdit")); }
    QAction* Action(const char* name) const { return form_->findChild<QAction*>(QString::fromLatin1(name)); }
    QString NameAt(int row) const { return Table()->model()->index(row, 1).data().toString(); }
    // Exactly these rows selected, the first current. (QTableView::selectRow reads the
    // modifiers the application believes held, which earlier key clicks leave behind.)
    void SelectRows(std::initializer_list<int> rows) const
    {
        QItemSelection selection;
        for (const int row : rows)
            selection.select(Table()->model()->index(row, 0), Table()->model()->index(row, 3));
        Table()->selectionModel()->setCurrentIndex(Table()->model()->index(*rows.begin(), 1),
                                                   QItemSelectionModel::NoUpdate);
        Table()->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    }
    // A key where the keyboard is: the focused control, or the table once a box has
    // taken the window's activation with it.
    void Key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QWidget* focus = QApplication::focusWidget();
        if (focus == nullptr) {
            form_->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(form_.get()));
            focus = QApplication::focusWidget() != nullptr ? QApplication::focusWidget() : Table();
        }
        QTest::keyClick(focus, static_cast<Qt::Key>(key), modifiers);
    }

    QTemporaryDir dir_;
    QString path_;
    ScriptedChooser* chooser_ = nullptr;
    std::unique_ptr<TViewForm> form_;
};

void ViewWindowTest::initTestCase()
{
    varnel::SetUpViewApplication();
    varnel::test::FailOnBadConnections();
}

void ViewWindowTest::init()
{
    QVERIFY(dir_.isValid());
    path_ = dir_.filePath(QStringLiteral("sounds.snd"));
    QVERIFY(WriteAll(path_, Snd(kParts)));
    auto chooser = std::make_unique<ScriptedChooser>();
    chooser_ = chooser.get();
    form_ = std::make_unique<TViewForm>(std::move(chooser));
    form_->show();
    QVERIFY(QTest::qWaitForWindowActive(form_.get()));
}

void ViewWindowTest::cleanup()
{
    form_.reset();
    QDir(dir_.path()).removeRecursively();
    QDir().mkpath(dir_.path());
}

void ViewWindowTest::Open(const QString& path)
{
    form_->OpenFile(QFile::encodeName(path).toStdString(), "windows-1251");
    form_->WaitForWork();
}

void ViewWindowTest::opensWithTheTableFocusedOnItsFirstRow()
{
    QCOMPARE(form_->windowTitle(), QStringLiteral("varnel-view"));
    Open(path_);
    QCOMPARE(form_->windowTitle(), QStringLiteral("sounds.snd — varnel-view"));
    QCOMPARE(Table()->model()->rowCount(), 4);
    QCOMPARE(QApplication::focusWidget(), Table());
    QCOMPARE(Table()->currentIndex().row(), 0);
    QCOMPARE(Table()->selectionModel()->selectedRows().size(), 1);
    QCOMPARE(NameAt(0), QStringLiteral("click.wav"));
    // The file's own order, the name, the size, the offset.
    QCOMPARE(Table()->model()->index(2, 0).data().toString(), QStringLiteral("3"));
    QCOMPARE(Table()->model()->index(2, 2).data().toString(), QStringLiteral("7"));
    QCOMPARE(Table()->model()->index(2, 3).data().toString(), QStringLiteral("206"));
}

void ViewWindowTest::aFileThatIsNotJoinedIsRefusedAndTheWindowKeepsWhatItHad()
{
    Open(path_);
    const QString other = dir_.filePath(QStringLiteral("notes.txt"));
    QVERIFY(WriteAll(other, "not a joined file at all"));
    varnel::test::BoxSeen seen;
    OnNextModal box([&](QWidget* modal) {
        seen = Inspect(modal);
        Dismiss(modal, Dismissal::Enter);
    });
    Open(other);
    QVERIFY(box.acted());
    QCOMPARE(seen.icon, static_cast<int>(QMessageBox::Critical));
    QVERIFY2(seen.text.contains(QStringLiteral("notes.txt")), qPrintable(seen.text));
    QCOMPARE(form_->windowTitle(), QStringLiteral("sounds.snd — varnel-view"));
    QCOMPARE(Table()->model()->rowCount(), 4);
}

void ViewWindowTest::everyCommandHasItsKeyFromTheTable_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    const auto row = [](const char* action, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::newRow(action) << QString::fromLatin1(action) << key << static_cast<int>(modifiers);
    };
    row("OpenAction", Qt::Key_O, Qt::ControlModifier);
    row("SaveAction", Qt::Key_S, Qt::ControlModifier);
    row("SaveAsAction", Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    row("CloseAction", Qt::Key_W, Qt::ControlModifier);
    row("CloseAction", Qt::Key_F4, Qt::AltModifier);
    row("FilterAction", Qt::Key_F, Qt::ControlModifier);
    row("AddAction", Qt::Key_Insert);
    row("RemoveAction", Qt::Key_Delete);
    row("RenameAction", Qt::Key_F2);
    row("ReplaceAction", Qt::Key_R, Qt::ControlModifier);
    row("MoveUpAction", Qt::Key_Up, Qt::AltModifier);
    row("MoveDownAction", Qt::Key_Down, Qt::AltModifier);
    row("SelectAllAction", Qt::Key_A, Qt::ControlModifier);
    row("ExtractSelectedAction", Qt::Key_E, Qt::ControlModifier);
    row("ExtractAllAction", Qt::Key_E, Qt::ControlModifier | Qt::ShiftModifier);
}

// Each key reaches its command with the table holding the keyboard (the table takes
// none of them for itself), and no two commands share a key.
void ViewWindowTest::everyCommandHasItsKeyFromTheTable()
{
    QFETCH(QString, action);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    Open(path_);
    // Move the current row off the top, so that Alt+Up has somewhere to go.
    SelectRows({1});
    QAction* command = Action(action.toLatin1().constData());
    QVERIFY(command != nullptr);
    QSignalSpy triggered(command, &QAction::triggered);
    QTest::failOnWarning(QRegularExpression(QStringLiteral("Ambiguous shortcut")));
    // A command that asks (Delete) or shows a dialog is answered with Esc.
    OnNextModal answer([](QWidget* modal) { Dismiss(modal, Dismissal::Escape); });
    QTest::keyClick(Table(), static_cast<Qt::Key>(key), static_cast<Qt::KeyboardModifiers>(modifiers));
    QVERIFY(varnel::test::DrainEvents());
    QCOMPARE(triggered.count(), 1);
}

void ViewWindowTest::editsMarkTheTitleAndASaveClearsIt()
{
    Open(path_);
    Table()->setFocus();
    Key(Qt::Key_Down, Qt::AltModifier);  // click.wav goes below intro.wav
    QCOMPARE(form_->windowTitle(), QStringLiteral("*sounds.snd — varnel-view"));
    QCOMPARE(NameAt(0), QStringLiteral("intro.wav"));
    // The moved entry stays selected and current, so that it can be moved on.
    QCOMPARE(Table()->currentIndex().row(), 1);
    Key(Qt::Key_Down, Qt::AltModifier);
    QCOMPARE(NameAt(2), QStringLiteral("click.wav"));

    Key(Qt::Key_S, Qt::ControlModifier);
    form_->WaitForWork();
    QCOMPARE(form_->windowTitle(), QStringLiteral("sounds.snd — varnel-view"));
    QCOMPARE(ReadAll(path_), Snd({kParts[1], kParts[2], kParts[0], kParts[3]}));
    // The document is the saved file; the moved entry is still selected in it.
    QCOMPARE(Table()->currentIndex().row(), 2);
}

void ViewWindowTest::deleteAsksOnceNamingHowMany()
{
    Open(path_);
    SelectRows({1, 2});
    Table()->setFocus();
    // Esc keeps them.
    int asked = 0;
    {
        OnNextModal box([&](QWidget* modal) {
            ++asked;
            QVERIFY2(Inspect(modal).text.contains(QLatin1Char('2')), qPrintable(Inspect(modal).text));
            Dismiss(modal, Dismissal::Escape);
        });
        Key(Qt::Key_Delete);
        QVERIFY(box.acted());
    }
    QCOMPARE(Table()->model()->rowCount(), 4);
    QVERIFY(!form_->windowTitle().startsWith(QLatin1Char('*')));
    // Enter removes both, and the entry after them becomes current.
    {
        OnNextModal box([&](QWidget* modal) {
            ++asked;
            Dismiss(modal, Dismissal::Enter);
        });
        Key(Qt::Key_Delete);
        QVERIFY(box.acted());
    }
    QCOMPARE(asked, 2);
    QCOMPARE(Table()->model()->rowCount(), 2);
    QCOMPARE(NameAt(1), QStringLiteral("ending.wav"));
    QCOMPARE(Table()->currentIndex().row(), 1);
    QVERIFY(form_->windowTitle().startsWith(QLatin1Char('*')));
}

void ViewWindowTest::f2RenamesInPlaceAndRefusesANameTooLong()
{
    Open(path_);
    SelectRows({2});
    Table()->setFocus();
    Key(Qt::Key_F2);
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    QVERIFY(editor != nullptr);
    QCOMPARE(editor->text(), QStringLiteral("theme.wav"));
    editor->setText(QStringLiteral("тема.wav"));
    Key(Qt::Key_Return);
    QVERIFY(varnel::test::DrainEvents());
    QCOMPARE(NameAt(2), QStringLiteral("тема.wav"));
    QVERIFY(form_->windowTitle().startsWith(QLatin1Char('*')));

    // 41 bytes once encoded: refused with the limit named, the name left as it was.
    Key(Qt::Key_F2);
    editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    QVERIFY(editor != nullptr);
    editor->setText(QString(37, QLatin1Char('n')) + QStringLiteral(".wav"));
    QString said;
    OnNextModal box([&](QWidget* modal) {
        said = Inspect(modal).text;
        Dismiss(modal, Dismissal::Enter);
    });
    Key(Qt::Key_Return);
    // The editor hands its text over once the key has been dealt with.
    QVERIFY(varnel::test::DrainEvents());
    QVERIFY(box.acted());
    QVERIFY2(said.contains(QStringLiteral("40")), qPrintable(said));
    QVERIFY(varnel::test::DrainEvents());
    QCOMPARE(NameAt(2), QStringLiteral("тема.wav"));
}

void ViewWindowTest::ctrlFFiltersAndEscClears()
{
    Open(path_);
    SelectRows({3});  // ending.wav, kept selected through the filter
    Table()->setFocus();
    Key(Qt::Key_F, Qt::ControlModifier);
    QCOMPARE(QApplication::focusWidget(), Filter());
    QTest::keyClicks(Filter(), QStringLiteral("IN"));  // intro, ending: case does not matter
    QCOMPARE(Table()->model()->rowCount(), 2);
    QCOMPARE(NameAt(0), QStringLiteral("intro.wav"));
    QCOMPARE(Table()->currentIndex().row(), 1);
    Key(Qt::Key_Escape);
    QCOMPARE(Filter()->text(), QString());
    QCOMPARE(Table()->model()->rowCount(), 4);
    QCOMPARE(Table()->currentIndex().row(), 3);
    // A second Esc in the empty filter hands the keyboard back to the table.
    Key(Qt::Key_Escape);
    QCOMPARE(QApplication::focusWidget(), Table());
}

void ViewWindowTest::closingWithChangesAsks_data()
{
    QTest::addColumn<QString>("answer");  // the button's caption, or empty for Esc
    QTest::addColumn<bool>("closed");
    QTest::addColumn<bool>("saved");
    QTest::newRow("Сохранить") << QStringLiteral("Сохранить") << true << true;
    QTest::newRow("Не сохранять") << QStringLiteral("Не сохранять") << true << false;
    QTest::newRow("Отмена") << QStringLiteral("Отмена") << false << false;
    QTest::newRow("Esc") << QString() << false << false;
}

void ViewWindowTest::closingWithChangesAsks()
{
    QFETCH(QString, answer);
    QFETCH(bool, closed);
    QFETCH(bool, saved);
    Open(path_);
    SelectRows({0});
    Table()->setFocus();
    Key(Qt::Key_Down, Qt::AltModifier);
    const QByteArray before = ReadAll(path_);

    QStringList buttons;
    OnNextModal box([&](QWidget* modal) {
        buttons = Inspect(modal).buttons;
        if (answer.isEmpty()) {
            Dismiss(modal, Dismissal::Escape);
            return;
        }
        for (QAbstractButton* button : static_cast<QMessageBox*>(modal)->buttons()) {
            if (button->text() == answer)
                button->click();
        }
    });
    Key(Qt::Key_W, Qt::ControlModifier);
    QVERIFY(box.acted());
    form_->WaitForWork();
    QVERIFY(varnel::test::DrainEvents());
    buttons.sort();
    QCOMPARE(buttons, (QStringList{QStringLiteral("Не сохранять"), QStringLiteral("Отмена"), QStringLiteral("Сохранить")}));
    QCOMPARE(!form_->isVisible(), closed);
    QCOMPARE(ReadAll(path_) != before, saved);
}

void ViewWindowTest::aSlowedSaveLeavesTheWindowAnsweringWithEditsLocked()
{
    // Enough entries that the save, slowed at every block, runs for a good while.
    std::vector<Part> parts;
    for (int i = 0; i < 40; ++i)
        parts.push_back({QByteArray("part") + QByteArray::number(i) + ".wav", QByteArray(1000, static_cast<char>('a' + i % 26))});
    QVERIFY(WriteAll(path_, Snd(parts)));
    Open(path_);
    SelectRows({0});
    Table()->setFocus();
    Key(Qt::Key_Down, Qt::AltModifier);
    form_->SlowWorkForTesting(std::chrono::milliseconds(40));

    Key(Qt::Key_S, Qt::ControlModifier);
    QVERIFY(form_->Busy());
    QVERIFY(form_->Saving());
    auto* bar = form_->findChild<QProgressBar*>(QStringLiteral("ProgressBar"));
    QVERIFY(bar->isVisible());
    // The window's own thread is free: a timer fires, a repaint is done, keys are read.
    QElapsedTimer answered;
    answered.start();
    bool fired = false;
    QTimer::singleShot(20, [&] { fired = true; });
    QTRY_VERIFY_WITH_TIMEOUT(fired, 5000);
    QVERIFY(form_->Busy());
    // Every edit is locked meanwhile: their keys do nothing, and so do their commands.
    const QString title = form_->windowTitle();
    for (const auto& [key, modifiers] : {std::pair{Qt::Key_Delete, Qt::NoModifier}, std::pair{Qt::Key_Up, Qt::AltModifier},
                                         std::pair{Qt::Key_Insert, Qt::NoModifier}, std::pair{Qt::Key_F2, Qt::NoModifier}}) {
        Key(key, modifiers);
        QVERIFY(varnel::test::DrainEvents());
    }
    for (const char* name : {"RemoveAction", "MoveUpAction", "MoveDownAction", "AddAction", "RenameAction",
                             "ReplaceAction", "ReplaceFromFolderAction", "SaveAction", "OpenAction"})
        QVERIFY2(!Action(name)->isEnabled(), name);
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
    QVERIFY(form_->Busy());
    // The rows can still be looked at.
    SelectRows({5});
    QCOMPARE(Table()->currentIndex().row(), 5);

    QSignalSpy ended(form_.get(), &TViewForm::WorkEnded);
    QVERIFY(ended.wait(30000));
    QVERIFY(!form_->Busy());
    QCOMPARE(title, QStringLiteral("*sounds.snd — varnel-view"));
    QCOMPARE(form_->windowTitle(), QStringLiteral("sounds.snd — varnel-view"));
    QCOMPARE(ReadAll(path_), Snd([&] {
                 std::vector<Part> moved = parts;
                 std::swap(moved[0], moved[1]);
                 return moved;
             }()));
    QVERIFY(Action("RemoveAction")->isEnabled());
}

void ViewWindowTest::cancelStopsASaveAndLeavesTheFile()
{
    std::vector<Part> parts;
    for (int i = 0; i < 40; ++i)
        parts.push_back({QByteArray("part") + QByteArray::number(i) + ".wav", QByteArray(1000, 'q')});
    QVERIFY(WriteAll(path_, Snd(parts)));
    const QByteArray before = ReadAll(path_);
    Open(path_);
    SelectRows({3});
    Table()->setFocus();
    Key(Qt::Key_Up, Qt::AltModifier);
    form_->SlowWorkForTesting(std::chrono::milliseconds(40));
    Key(Qt::Key_S, Qt::ControlModifier);
    QVERIFY(form_->Saving());
    auto* cancel = form_->findChild<QPushButton*>(QStringLiteral("CancelButton"));
    QVERIFY(cancel->isVisible());
    QCOMPARE(cancel->text(), QStringLiteral("Отмена"));
    QTest::qWait(100);
    QTest::mouseClick(cancel, Qt::LeftButton);
    QElapsedTimer stopping;
    stopping.start();
    form_->WaitForWork();
    QVERIFY(!form_->Busy());
    // Stopped at its next block, not at the end of the run.
    QVERIFY2(stopping.elapsed() < 40 * 40, qPrintable(QString::number(stopping.elapsed())));
    QCOMPARE(ReadAll(path_), before);
    QVERIFY(form_->windowTitle().startsWith(QLatin1Char('*')));
    QCOMPARE(QDir(dir_.path()).entryList(QDir::Files), QStringList{QStringLiteral("sounds.snd")});
}

void ViewWindowTest::extractAllWritesEveryEntry()
{
    Open(path_);
    const QString folder = dir_.filePath(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(folder));
    chooser_->answers.push_back({folder});
    Table()->setFocus();
    Key(Qt::Key_E, Qt::ControlModifier | Qt::ShiftModifier);
    form_->WaitForWork();
    for (const Part& part : kParts)
        QCOMPARE(ReadAll(folder + QLatin1Char('/') + QString::fromLatin1(part.name)), part.bytes);

    // Again: the names are taken, and one question covers them all; Отмена writes nothing.
    QVERIFY(WriteAll(folder + QStringLiteral("/click.wav"), "mine"));
    chooser_->answers.push_back({folder});
    int asked = 0;
    OnNextModal box([&](QWidget* modal) {
        ++asked;
        Dismiss(modal, Dismissal::Escape);
    });
    Key(Qt::Key_E, Qt::ControlModifier | Qt::ShiftModifier);
    form_->WaitForWork();
    QCOMPARE(asked, 1);
    QCOMPARE(ReadAll(folder + QStringLiteral("/click.wav")), QByteArray("mine"));
}

void ViewWindowTest::aDroppedJoinedFileOpensAndOtherFilesAreAdded()
{
    const auto drop = [&](const QStringList& paths) {
        QMimeData data;
        QList<QUrl> urls;
        for (const QString& path : paths)
            urls << QUrl::fromLocalFile(path);
        data.setUrls(urls);
        // As the desktop delivers a drop: the drag comes in, then is let go.
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(form_.get(), &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent event(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(form_.get(), &event);
        QVERIFY(varnel::test::DrainEvents());
        form_->WaitForWork();
    };
    drop({path_});
    QCOMPARE(form_->windowTitle(), QStringLiteral("sounds.snd — varnel-view"));

    const QString a = dir_.filePath(QStringLiteral("new1.wav"));
    const QString b = dir_.filePath(QStringLiteral("new2.wav"));
    QVERIFY(WriteAll(a, "11") && WriteAll(b, "222"));
    SelectRows({1});
    drop({a, b});
    QCOMPARE(Table()->model()->rowCount(), 6);
    QCOMPARE(NameAt(2), QStringLiteral("new1.wav"));
    QCOMPARE(NameAt(3), QStringLiteral("new2.wav"));
    // The added entries are the selection.
    QCOMPARE(Table()->selectionModel()->selectedRows().size(), 2);
    QVERIFY(form_->windowTitle().startsWith(QLatin1Char('*')));
}

void ViewWindowTest::everyControlIsNamed()
{
    Open(path_);
    for (QWidget* widget : form_->findChildren<QWidget*>()) {
        if (!widget->isVisible() || qobject_cast<QMenu*>(widget) != nullptr)
            continue;
        if (widget->focusPolicy() == Qt::NoFocus && qobject_cast<QAbstractButton*>(widget) == nullptr &&
            qobject_cast<QProgressBar*>(widget) == nullptr)
            continue;
        const QString name = widget->accessibleName();
        QVERIFY2(!name.isEmpty() || widget->objectName().startsWith(QLatin1String("qt_")),
                 qPrintable(widget->objectName() + QLatin1Char(' ') + QLatin1String(widget->metaObject()->className())));
    }
    // The menus and their commands read out by their captions.
    for (QAction* menu : form_->menuBar()->actions())
        QVERIFY(!menu->text().isEmpty());
}

QTEST_MAIN(ViewWindowTest)
#include "ViewWindowTest.moc"

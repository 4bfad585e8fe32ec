// Drives the real main window: its components, its handlers, its keyboard, and whole
// joins through it, with a stand-in for the modal open-file dialog.

#include "Application.h"
#include "MainUnit.h"
#include "UiTestSupport.h"

#include <QApplication>
#include <QButtonGroup>
#include <QDir>
#include <QFile>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <memory>
#include <optional>

using varnel::test::BoxSeen;
using varnel::test::Dismissal;
using varnel::test::OnNextModal;
using varnel::test::ScriptedOpenDialog;

namespace {

// Handed to SetUpApplication and then expected as the title of the message boxes. The main
// window's own title, "Varnel", is separate and does not follow from it.
const QString kTitle = QStringLiteral("Varneltest");

// Byte i takes bits 8*i to 8*i+7, so the result does not depend on the byte order of the machine
// running the test: 100 gives 64 00 00 00 in hex.
QByteArray LittleEndian32(quint32 value)
{
    QByteArray bytes(4, '\0');
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    return bytes;
}

// left(40) caps the name before the padding is worked out, so 40 - field.size() cannot go
// negative. "one.txt" becomes its 7 bytes and 33 zeros; a name of exactly 40 bytes gets no
// terminating zero.
QByteArray NameField(const QByteArray& name)
{
    QByteArray field = name.left(40);
    field.append(QByteArray(40 - field.size(), '\0'));
    return field;
}

// A file that cannot be opened yields a marker instead of an empty array, so a missing output
// cannot pass for an empty one in a comparison.
QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// A failing QVERIFY or QCOMPARE returns from this helper only; the test is marked as failed, but
// its caller carries on. The file is closed, and so flushed, when the function returns, so a join
// started afterwards reads the complete bytes.
void WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

}  // namespace

// Exercises the main window from outside: tests click and type as a user would, then compare
// widget state, the form's entries and the bytes on disk. init() builds a new window for a test
// and cleanup() destroys it, so no widget state carries over, while the temporary folder and its
// files last for the whole run. Modal boxes block the click that opens them, so a test must set up
// its OnNextModal watch first, and must queue dialog answers before the click that asks for them.
class MainFormTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test treats these three slots by name: initTestCase() runs once at the start, while
    // init() and cleanup() run around each test function and, for a test with a _data slot, around
    // each of its rows.
    void initTestCase();
    void init();
    void cleanup();

    void startsEmptyWithTheFocusInTheList();
    void componentsAreLaidOutAsDescribed();
    void captionsFitInTheirFace();
    void listRowsAreFixedAndNeverScrollSideways();

    void addAppendsEveryChosenPathInTheDialogsOrder();
    void cancelledAddChangesNothingButRefreshesTheCount();
    void deleteRemovesOnlyTheSelectedEntry();
    void chooseTakesTheFirstPathAndCancelKeepsTheEdit();

    void tabVisitsTheStopsInOrder_data();
    void tabVisitsTheStopsInOrder();
    void enterClicksOnlyTheFocusedButtonAndEscDoesNothing();

    void joinWritesTheOutputAndSaysOk_data();
    void joinWritesTheOutputAndSaysOk();
    void joinRepaintsOnlyTheProgressBarAsItMoves();
    void emptyListOrUncreatableOutputShowsNothing();
    void failedJoinShowsTheErrorAndTheWindowGoesOn_data();
    void failedJoinShowsTheErrorAndTheWindowGoesOn();
    void anExceptionInAHandlerEndsInTheErrorBox();

    void aboutShowsTwoLines_data();
    void aboutShowsTwoLines();
    void exitClosesTheWindow();

private:
    // Looks up a descendant by object name and type at any depth. A miss ends the process through
    // qFatal, which is why callers use the result without a null check. Asking for QWidget matches
    // on the name alone.
    template <typename T>
    T* Find(const char* name) const
    {
        auto* widget = form_->findChild<T*>(QString::fromLatin1(name));
        if (widget == nullptr)
            qFatal("no component %s", name);
        return widget;
    }
    QListWidget* List() const { return Find<QListWidget>("ListBox"); }
    QLineEdit* Edit() const { return Find<QLineEdit>("Edit"); }
    QProgressBar* Bar() const { return Find<QProgressBar>("ProgressBar"); }
    QString CountText() const { return Find<QLabel>("StaticText")->text(); }
    QStringList Entries() const;
    // Adds the paths through the add command and the scripted dialog.
    void Add(const QStringList& paths);
    // Clicks "Слепить", acting on the first box the run shows; returns what it showed,
    // or nothing when the run showed no box.
    std::optional<BoxSeen> Join(Dismissal how = Dismissal::Enter);

    // Declared as the owner of the window. dialog_ is a plain pointer to the object handed to the
    // form's constructor, so it may be used only while form_ is alive.
    std::unique_ptr<TMainForm> form_;
    ScriptedOpenDialog* dialog_ = nullptr;
    // Shared by the tests in this run and removed with the test object. Files left by an earlier
    // test or data row are still there, so a test that needs a file to be absent must delete it
    // first.
    QTemporaryDir dir_;
};

// The application is set up before the first window is built. If the folder could not be created,
// the failure here makes Qt Test skip the test functions, which all rely on that folder or on the
// set-up.
void MainFormTest::initTestCase()
{
    varnel::SetUpApplication(kTitle);
    QVERIFY(dir_.isValid());
}

// The raw pointer is taken before the move, because the local unique_ptr is null afterwards.
// Waiting for the window to become active matters for the focus tests: QApplication::focusWidget()
// returns null while no window of the application is active.
void MainFormTest::init()
{
    varnel::test::FailOnBadConnections();
    auto dialog = std::make_unique<ScriptedOpenDialog>();
    dialog_ = dialog.get();
    form_ = std::make_unique<TMainForm>(std::move(dialog));
    form_->show();
    QVERIFY(QTest::qWaitForWindowActive(form_.get()));
}

// The form goes first and the pointer is cleared straight after, so dialog_ is never left pointing
// into a destroyed window for the next test.
void MainFormTest::cleanup()
{
    form_.reset();
    dialog_ = nullptr;
}

// Returns the common list when both sides agree. When they differ it returns four labelled strings
// instead, which cannot equal a list of paths, so the caller's comparison fails.
QStringList MainFormTest::Entries() const
{
    // What the list box shows and what a run reads must be the same list.
    QStringList entries, kept;
    for (int i = 0; i < List()->count(); ++i)
        entries << List()->item(i)->text();
    for (std::size_t i = 0; i < form_->Entries().Count(); ++i)
        kept << QString::fromStdString(form_->Entries()[i].path);
    return entries == kept ? entries : QStringList{QStringLiteral("list box"), entries.join('|'),
                                                   QStringLiteral("entries"), kept.join('|')};
}

// The answer has to be queued before the click, because the add handler runs the dialog inside
// mouseClick(). When Add() returns, the list and the count have already been updated.
void MainFormTest::Add(const QStringList& paths)
{
    dialog_->answers.push_back(paths);
    QTest::mouseClick(Find<QPushButton>("AddButton"), Qt::LeftButton);
}

std::optional<BoxSeen> MainFormTest::Join(Dismissal how)
{
    // Declared before the watch, whose callback writes to it by reference, so it outlives the
    // watch. It stays empty when no box opens, which is how callers tell a silent run from a
    // reported one.
    std::optional<BoxSeen> seen;
    OnNextModal watch([&](QWidget* modal) {
        seen = varnel::test::Inspect(modal);
        varnel::test::Dismiss(modal, how);
    });
    // The box runs its own event loop inside this call, so the callback above runs before
    // mouseClick() returns.
    QTest::mouseClick(Find<QPushButton>("GoButton"), Qt::LeftButton);
    if (watch.stuck())
        qWarning("the box was not dismissed");
    return seen;
}

void MainFormTest::startsEmptyWithTheFocusInTheList()
{
    QCOMPARE(CountText(), QStringLiteral("Кол-во: 0"));
    QCOMPARE(List()->count(), 0);
    QVERIFY(Edit()->text().isEmpty());
    QVERIFY(Find<QRadioButton>("VidItem")->isChecked());
    QVERIFY(!Find<QRadioButton>("SndItem")->isChecked());
    QCOMPARE(Bar()->value(), 0);
    QCOMPARE(QApplication::focusWidget(), List());
}

void MainFormTest::componentsAreLaidOutAsDescribed()
{
    // One expected row per widget. The coordinates are relative to the form, whatever the widget's
    // direct parent is, and an empty text stands for a widget that has no caption.
    struct Component {
        const char* name;
        const char* kind;
        QRect geometry;  // in the client area
        QString text;
    };
    const Component table[] = {
        {"Label1", "QLabel", {16, 16, 92, 13}, QStringLiteral("Список файлов")},
        {"ListBox", "QListWidget", {8, 32, 345, 217}, {}},
        {"AddButton", "QPushButton", {8, 256, 65, 25}, QStringLiteral("Добавить...")},
        {"DelButton", "QPushButton", {80, 256, 65, 25}, QStringLiteral("Удалить")},
        {"StaticText", "QLabel", {152, 264, 81, 17}, QStringLiteral("Кол-во: 0")},
        {"RadioGroup", "QGroupBox", {248, 256, 105, 65}, QStringLiteral("Результат")},
        {"Label2", "QLabel", {16, 288, 93, 13}, QStringLiteral("Выходной файл")},
        {"Edit", "QLineEdit", {8, 304, 233, 21}, {}},
        {"SelectButton", "QPushButton", {8, 328, 75, 25}, QStringLiteral("Выбор...")},
        {"GoButton", "QPushButton", {152, 328, 75, 25}, QStringLiteral("Слепить")},
        {"ExitButton", "QPushButton", {272, 328, 75, 25}, QStringLiteral("Выход")},
        {"ProgressBar", "QProgressBar", {8, 360, 345, 16}, {}},
        {"AboutButton", "QPushButton", {272, 4, 75, 25}, QStringLiteral("About...")},
    };
    for (const Component& c : table) {
        // Found by name only, so that a wrong widget class is reported by the inherits() check
        // below and not by the qFatal in Find().
        QWidget* widget = Find<QWidget>(c.name);
        QVERIFY2(widget->inherits(c.kind), c.name);
        // mapTo() translates through any parents in between, so a widget nested in a container is
        // still measured from the form's top left corner.
        QCOMPARE(widget->mapTo(form_.get(), QPoint(0, 0)), c.geometry.topLeft());
        QCOMPARE(widget->size(), c.geometry.size());
        // Stays empty for the list, the edit and the progress bar, which match none of the casts
        // below; their table rows hold an empty text as well.
        QString text;
        if (auto* label = qobject_cast<QLabel*>(widget))
            text = label->text();
        else if (auto* button = qobject_cast<QAbstractButton*>(widget))
            text = button->text();
        else if (auto* group = qobject_cast<QGroupBox*>(widget))
            text = group->title();
        QCOMPARE(text, c.text);
        // Qt turns autoDefault on by itself only for buttons inside a QDialog. This window is not
        // one, so the property has to be set explicitly for Enter to work on a focused button.
        if (auto* button = qobject_cast<QPushButton*>(widget)) {
            // Enter clicks the button with the focus; no button is the default.
            QVERIFY2(button->autoDefault(), c.name);
            QVERIFY2(!button->isDefault(), c.name);
        }
    }
    // The two radio buttons have no row in the table: their captions are checked, their positions
    // are not.
    QCOMPARE(Find<QRadioButton>("VidItem")->text(), QStringLiteral("VID формат"));
    QCOMPARE(Find<QRadioButton>("SndItem")->text(), QStringLiteral("SND формат"));

    QCOMPARE(form_->windowTitle(), QStringLiteral("Varnel"));
    QCOMPARE(form_->size(), QSize(360, 384));
    // Equal minimum and maximum sizes are what makes the window impossible to resize.
    QCOMPARE(form_->minimumSize(), form_->maximumSize());
    QCOMPARE(form_->pos(), QPoint(221, 122));
    const Qt::WindowFlags flags = form_->windowFlags();
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    QVERIFY(!(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint | Qt::WindowContextHelpButtonHint)));
    // A QDialog would close on Esc by default, which
    // enterClicksOnlyTheFocusedButtonAndEscDoesNothing() rules out.
    QVERIFY(!form_->inherits("QDialog"));
    QVERIFY(!QApplication::windowIcon().isNull());

    auto* staticText = Find<QLabel>("StaticText");
    QCOMPARE(staticText->alignment(), Qt::AlignCenter);
    QCOMPARE(staticText->frameShadow(), QFrame::Sunken);
    QCOMPARE(staticText->focusPolicy(), Qt::NoFocus);
    QCOMPARE(Bar()->focusPolicy(), Qt::NoFocus);
    QVERIFY(!Bar()->isTextVisible());
    QCOMPARE(Bar()->orientation(), Qt::Horizontal);
    QCOMPARE(Bar()->minimum(), 0);
    QCOMPARE(Bar()->maximum(), 100);
    QVERIFY(Find<QLabel>("Label1")->font().bold());
    QVERIFY(Find<QLabel>("Label2")->font().bold());
    QVERIFY(!form_->font().bold());
    QCOMPARE(List()->selectionMode(), QAbstractItemView::SingleSelection);
    QVERIFY(!List()->isSortingEnabled());
}

void MainFormTest::captionsFitInTheirFace()
{
    // QFontInfo describes the font actually chosen on this machine, while QFont holds only the
    // request. The check therefore fails when the system substitutes a face outside the accepted
    // list, whose different widths would make the caption checks below meaningless.
    const QFontInfo face(form_->font());
    QCOMPARE(face.pixelSize(), 11);
    QVERIFY2(QStringList({"Liberation Sans", "Arimo", "FreeSans", "MS Sans Serif"}).contains(face.family()),
             qPrintable(face.family()));
    for (QPushButton* button : form_->findChildren<QPushButton*>()) {
        QStyleOptionButton option;
        option.initFrom(button);
        // The style may set aside room for the frame of an auto-default button, so the option must
        // carry that feature for the contents rectangle to match what is really drawn.
        option.features = QStyleOptionButton::AutoDefaultButton;
        const QRect room = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
        const int width = button->fontMetrics().horizontalAdvance(button->text());
        QVERIFY2(width <= room.width(), qPrintable(button->text()));
    }
    for (const char* name : {"Label1", "Label2"}) {
        auto* label = Find<QLabel>(name);
        QVERIFY2(label->fontMetrics().horizontalAdvance(label->text()) <= label->width(), name);
        // One pixel of excess is tolerated: both labels are 13 pixels high, so a font height of 14
        // still passes and 15 does not.
        QVERIFY2(label->fontMetrics().height() <= label->height() + 1, name);
    }
}

void MainFormTest::listRowsAreFixedAndNeverScrollSideways()
{
    // None of these files exists; adding a path does not need the file. Over 300 characters at an
    // 11 pixel font is far wider than the 345 pixel box, so a list that could scroll sideways
    // would do so here.
    const QString longPath = dir_.path() + QStringLiteral("/") + QString(300, QLatin1Char('x'));
    QStringList many;
    for (int i = 0; i < 40; ++i)
        many << longPath + QString::number(i);
    Add(many);
    // The view lays out its rows lazily, so the scroll range is polled until it appears. Forty
    // rows of 13 pixels make 520, well over the box height of 217.
    QTRY_VERIFY(List()->verticalScrollBar()->maximum() > 0);
    QCOMPARE(List()->visualItemRect(List()->item(0)).height(), 13);
    // QRect::bottom() is top + height - 1, so adding 1 means that the second row starts directly
    // below the first with no gap.
    QCOMPARE(List()->visualItemRect(List()->item(1)).top(), List()->visualItemRect(List()->item(0)).bottom() + 1);
    QCOMPARE(List()->textElideMode(), Qt::ElideNone);
    // A row as wide as the box and no further: there is nothing to scroll sideways,
    // not even for the keyboard or the wheel.
    QCOMPARE(List()->horizontalScrollBar()->maximum(), 0);
    List()->setCurrentRow(39);
    QTest::keyClick(List(), Qt::Key_Right);
    QCOMPARE(List()->horizontalScrollBar()->value(), 0);
}

void MainFormTest::addAppendsEveryChosenPathInTheDialogsOrder()
{
    const QString a = dir_.filePath("a"), b = dir_.filePath("b"), c = dir_.filePath("c");
    // Deliberately out of alphabetical order, so that any sorting on the way into the list would
    // show.
    Add({c, a, b});
    QCOMPARE(Entries(), QStringList({c, a, b}));
    QCOMPARE(CountText(), QStringLiteral("Кол-во: 3"));
    // The same file again is a second entry; nothing is sorted.
    Add({a});
    QCOMPARE(Entries(), QStringList({c, a, b, a}));
    QCOMPARE(CountText(), QStringLiteral("Кол-во: 4"));
    // Sizes stay 0 after adding; they are filled in when a join scans its inputs.
    for (int i = 0; i < List()->count(); ++i)
        QCOMPARE(form_->Entries()[i].size, 0u);
    QCOMPARE(dialog_->runs, 2);
}

void MainFormTest::cancelledAddChangesNothingButRefreshesTheCount()
{
    Add({dir_.filePath("a")});
    // A value the program would never write. Its disappearance proves that the handler rewrites
    // the label even when the dialog is cancelled, which a plain unchanged count could not show.
    Find<QLabel>("StaticText")->setText(QStringLiteral("stale"));
    dialog_->answers.push_back(std::nullopt);
    QTest::mouseClick(Find<QPushButton>("AddButton"), Qt::LeftButton);
    QCOMPARE(Entries(), QStringList({dir_.filePath("a")}));
    QCOMPARE(CountText(), QStringLiteral("Кол-во: 1"));
}

void MainFormTest::deleteRemovesOnlyTheSelectedEntry()
{
    auto* del = Find<QPushButton>("DelButton");
    // An empty list: nothing happens.
    QTest::mouseClick(del, Qt::LeftButton);
    QCOMPARE(CountText(), QStringLiteral("Кол-во: 0"));

    const QString a = dir_.filePath("a"), b = dir_.filePath("b"), c = dir_.filePath("c");
    Add({a, b, c});
    // A current row that is not selected is no selection.
    List()->selectionModel()->setCurrentIndex(List()->model()->index(1, 0), QItemSelectionModel::NoUpdate);
    QVERIFY(List()->selectedItems().isEmpty());
    QTest::mouseClick(del, Qt::LeftButton);
    QCOMPARE(Entries(), QStringList({a, b, c}));

    // The rows live on the viewport, and visualItemRect() gives viewport coordinates, so the click
    // goes there and not to the list widget itself. Unlike the setCurrentIndex() call above, a
    // real click also selects the row, here the one holding b.
    QTest::mouseClick(List()->viewport(), Qt::LeftButton, {}, List()->visualItemRect(List()->item(1)).center());
    QCOMPARE(List()->selectedItems().size(), 1);
    QTest::mouseClick(del, Qt::LeftButton);
    QCOMPARE(Entries(), QStringList({a, c}));
    QCOMPARE(CountText(), QStringLiteral("Кол-во: 2"));
    QVERIFY(List()->selectedItems().isEmpty());
    // Nothing is selected now, so a second press deletes nothing.
    QTest::mouseClick(del, Qt::LeftButton);
    QCOMPARE(Entries(), QStringList({a, c}));
}

void MainFormTest::chooseTakesTheFirstPathAndCancelKeepsTheEdit()
{
    auto* select = Find<QPushButton>("SelectButton");
    // Marks the label so that a refresh would be noticed: unlike the add handler, this one must
    // leave the count alone.
    Find<QLabel>("StaticText")->setText(QStringLiteral("untouched"));
    // Two paths are returned, and the first one given wins, not the first by name: out2 goes into
    // the edit and out1 is dropped.
    dialog_->answers.push_back(QStringList{dir_.filePath("out2"), dir_.filePath("out1")});
    QTest::mouseClick(select, Qt::LeftButton);
    QCOMPARE(Edit()->text(), dir_.filePath("out2"));
    QCOMPARE(List()->count(), 0);
    QCOMPARE(CountText(), QStringLiteral("untouched"));

    // nullopt stands for a cancelled dialog. The edit must keep the earlier choice and not be
    // emptied.
    dialog_->answers.push_back(std::nullopt);
    QTest::mouseClick(select, Qt::LeftButton);
    QCOMPARE(Edit()->text(), dir_.filePath("out2"));
    QCOMPARE(dialog_->runs, 2);
}

void MainFormTest::tabVisitsTheStopsInOrder_data()
{
    QTest::addColumn<bool>("sndChecked");
    QTest::newRow("VID checked") << false;
    QTest::newRow("SND checked") << true;
}

// Walks the whole focus ring once in each direction. The radio group counts as a single stop, the
// checked button, so the expected ring depends on the data row but has nine stops in both.
void MainFormTest::tabVisitsTheStopsInOrder()
{
    QFETCH(bool, sndChecked);
    if (sndChecked)
        QTest::mouseClick(Find<QRadioButton>("SndItem"), Qt::LeftButton);
    QCOMPARE(Find<QRadioButton>("SndItem")->isChecked(), sndChecked);
    QCOMPARE(Find<QRadioButton>("VidItem")->isChecked(), !sndChecked);

    // This is the tab order, not the layout order: GoButton comes before SelectButton although it
    // stands to its right.
    const QStringList order = {"ListBox", "AddButton", "DelButton", "Edit", "GoButton", "SelectButton",
                               sndChecked ? "SndItem" : "VidItem", "ExitButton", "AboutButton"};
    List()->setFocus(Qt::TabFocusReason);
    // Records the start and then one name per Tab. With nine stops that makes ten names, the last
    // being the list again, which proves that the ring closes.
    QStringList forward = {QApplication::focusWidget()->objectName()};
    for (int i = 0; i < order.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        forward << QApplication::focusWidget()->objectName();
    }
    QCOMPARE(forward, order + QStringList{order.first()});

    QStringList backward = {QApplication::focusWidget()->objectName()};
    for (int i = 0; i < order.size(); ++i) {
        // Qt reports Shift+Tab as Key_Backtab with the Shift modifier, so both are sent to match a
        // real key press.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        backward << QApplication::focusWidget()->objectName();
    }
    // Gives ListBox, AboutButton, ExitButton and so on down to ListBox: the starting point
    // followed by the whole order read backwards, ten names like the recorded walk.
    QStringList reversed = {order.first()};
    for (auto it = order.crbegin(); it != order.crend(); ++it)
        reversed << *it;
    // Backwards from the list: the list, then the last stop, and so on round.
    QCOMPARE(backward, reversed);
}

void MainFormTest::enterClicksOnlyTheFocusedButtonAndEscDoesNothing()
{
    // Enter and Esc where no button has the focus: nothing at all.
    for (QWidget* where : {static_cast<QWidget*>(List()), static_cast<QWidget*>(Edit())}) {
        where->setFocus();
        // Expected never to fire. It is there so that a box opened by mistake is dismissed and
        // reported through acted(), where it would otherwise block the test in its event loop.
        OnNextModal watch([](QWidget* modal) { varnel::test::Dismiss(modal, Dismissal::Escape); });
        // Return and the keypad's Enter are different key codes in Qt, so each is tried.
        QTest::keyClick(where, Qt::Key_Return);
        QTest::keyClick(where, Qt::Key_Enter, Qt::KeypadModifier);
        QTest::keyClick(where, Qt::Key_Escape);
        // Whatever the keys set off has run by now: a box opened without a loop of its
        // own would still be showing, one with its own loop has met the watch.
        QVERIFY(varnel::test::DrainEvents());
        QVERIFY(!watch.acted());
        QCOMPARE(QApplication::activeModalWidget(), nullptr);
        QVERIFY(form_->isVisible());
    }
    QCOMPARE(dialog_->runs, 0);

    // Enter on a button clicks it; Esc on it does nothing.
    auto* add = Find<QPushButton>("AddButton");
    add->setFocus();
    // No answer is queued yet and the run count must stay 0, so this shows that Esc does not act
    // as a click before Return is tried on the same button.
    QTest::keyClick(add, Qt::Key_Escape);
    QCOMPARE(dialog_->runs, 0);
    dialog_->answers.push_back(QStringList{dir_.filePath("a")});
    QTest::keyClick(add, Qt::Key_Return);
    QCOMPARE(dialog_->runs, 1);
    QCOMPARE(List()->count(), 1);

    std::optional<BoxSeen> about;
    OnNextModal watch([&](QWidget* modal) {
        about = varnel::test::Inspect(modal);
        varnel::test::Dismiss(modal, Dismissal::Enter);
    });
    auto* aboutButton = Find<QPushButton>("AboutButton");
    aboutButton->setFocus();
    QTest::keyClick(aboutButton, Qt::Key_Return);
    QVERIFY(about.has_value());
    QVERIFY(!watch.stuck());
    QVERIFY(form_->isVisible());
}

// Pairs the four ways of closing the box with the two formats, so each way is used once and each
// format twice without running all eight combinations.
void MainFormTest::joinWritesTheOutputAndSaysOk_data()
{
    QTest::addColumn<Dismissal>("how");
    QTest::addColumn<bool>("snd");
    QTest::newRow("VID, Enter") << Dismissal::Enter << false;
    QTest::newRow("SND, Esc") << Dismissal::Escape << true;
    QTest::newRow("VID, click") << Dismissal::Click << false;
    QTest::newRow("SND, close box") << Dismissal::CloseBox << true;
}

// Runs a complete join of two small files and compares the output byte by byte with a file built
// by hand, in both layouts.
void MainFormTest::joinWritesTheOutputAndSaysOk()
{
    QFETCH(Dismissal, how);
    QFETCH(bool, snd);

    const QString a = dir_.filePath("one.txt"), b = dir_.filePath("two.bin");
    WriteFile(a, "abc");
    WriteFile(b, "hello");
    Add({a, b});
    if (snd)
        QTest::mouseClick(Find<QRadioButton>("SndItem"), Qt::LeftButton);
    // A path typed by hand is used exactly as typed.
    const QString output = dir_.filePath(snd ? "joined.snd" : "joined.vid");
    // The edit of a new window is empty, so the typed characters make up the whole path.
    QTest::keyClicks(Edit(), output);

    // Starts at -1, a value the bar cannot show with its minimum of 0, so a callback that never
    // ran cannot pass for a correct reading.
    int barWhileOk = -1, maximumWhileOk = -1;
    std::optional<BoxSeen> seen;
    OnNextModal watch([&](QWidget* modal) {
        // The bar has to be read while the box is open: it stands at 2 of 2, one step per input,
        // and is back at 0 once the box has been closed.
        barWhileOk = Bar()->value();
        maximumWhileOk = Bar()->maximum();
        seen = varnel::test::Inspect(modal);
        varnel::test::Dismiss(modal, how);
    });
    QTest::mouseClick(Find<QPushButton>("GoButton"), Qt::LeftButton);
    QVERIFY(!watch.stuck());

    QVERIFY(seen.has_value());
    QCOMPARE(seen->text, QStringLiteral("OK"));
    QCOMPARE(seen->title, kTitle);
    QCOMPARE(seen->icon, int(QMessageBox::NoIcon));
    QCOMPARE(seen->buttons, QStringList{"OK"});
    QVERIFY(seen->okIsDefaultAndEscape);
    QCOMPARE(barWhileOk, 2);
    QCOMPARE(maximumWhileOk, 2);
    QCOMPARE(Bar()->value(), 0);

    QByteArray expected = LittleEndian32(2);
    // The data begins after the 4 byte count and the two headers. A VID header is a 40 byte name
    // and a 4 byte offset, 44 in all, so the data starts at 4 + 88 = 92. A SND header adds a 4
    // byte size, 48 in all, giving 4 + 96 = 100.
    const quint32 start = snd ? 4 + 2 * 48 : 4 + 2 * 44;
    if (snd) {
        // In the SND layout a zero byte stands where the dot of the file name was. The explicit
        // length 7 is needed because QByteArray would otherwise stop at that zero and keep just
        // "one".
        expected += NameField(QByteArray("one\0txt", 7)) + LittleEndian32(start) + LittleEndian32(3);
        // The second file follows the 3 bytes of the first directly: offset 103 here, 95 in the
        // VID layout.
        expected += NameField(QByteArray("two\0bin", 7)) + LittleEndian32(start + 3) + LittleEndian32(5);
    } else {
        expected += NameField("one.txt") + LittleEndian32(start);
        expected += NameField("two.bin") + LittleEndian32(start + 3);
    }
    expected += "abchello";
    QCOMPARE(ReadAll(output), expected);

    // The scan's sizes stay in the entries; the window keeps its state.
    QCOMPARE(form_->Entries()[0].size, 3u);
    QCOMPARE(form_->Entries()[1].size, 5u);
    QCOMPARE(Edit()->text(), output);
    QCOMPARE(Find<QRadioButton>("SndItem")->isChecked(), snd);
}

void MainFormTest::joinRepaintsOnlyTheProgressBarAsItMoves()
{
    // Counts the paints of the bar and of the window itself while the run holds the
    // thread, up to the moment the "OK" box opens.
    struct PaintCounter : QObject {
        QWidget* bar = nullptr;
        QList<int> barValues;
        int windowPaints = 0;
        bool counting = false;
        // Returning false lets the paint go ahead, so counting does not alter what is drawn. The
        // filter is installed on two objects, the bar and the form, so a paint that is not the
        // bar's belongs to the form.
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            if (counting && event->type() == QEvent::Paint) {
                if (watched == bar)
                    barValues << static_cast<QProgressBar*>(bar)->value();
                else
                    ++windowPaints;
            }
            return false;
        }
    } counter;
    counter.bar = Bar();

    // More inputs than the bar has pixels (345 wide), so repainting for each input would be
    // plainly visible in the count.
    constexpr int kInputs = 600;
    QStringList inputs;
    for (int i = 0; i < kInputs; ++i) {
        inputs << dir_.filePath(QStringLiteral("in%1").arg(i));
        WriteFile(inputs.back(), "x");
    }
    Add(inputs);
    Edit()->setText(dir_.filePath("many.out"));
    // The window paints its new state first, so that only the run's paints are counted.
    QVERIFY(varnel::test::DrainEvents());

    // Installed only after the pending events are drained, and counting is still off, so paints
    // caused by adding 600 rows are not recorded.
    Bar()->installEventFilter(&counter);
    form_->installEventFilter(&counter);
    // From the moment the button lets go and the run starts.
    connect(Find<QPushButton>("GoButton"), &QPushButton::released, this, [&] { counter.counting = true; });
    OnNextModal watch([&](QWidget* modal) {
        counter.counting = false;
        varnel::test::Dismiss(modal, Dismissal::Enter);
    });
    // QPushButton emits released before clicked, after it has redrawn itself as no longer pressed,
    // so the press animation stays out of the count while the work started by the click falls
    // inside it.
    QTest::mouseClick(Find<QPushButton>("GoButton"), Qt::LeftButton);
    QVERIFY(watch.acted());

    // The bar showed its progress during the run, once per visible step rather than
    // once per input, and ended full; the rest of the window was not painted.
    QVERIFY2(counter.barValues.size() >= 5, qPrintable(QString::number(counter.barValues.size())));
    // Fewer than 150 paints for 600 inputs. Together with the lower limit of 5 this leaves room
    // for different styles and bar widths while excluding both a frozen bar and one paint per
    // input.
    QVERIFY2(counter.barValues.size() < kInputs / 4, qPrintable(QString::number(counter.barValues.size())));
    QCOMPARE(counter.barValues.last(), kInputs);
    QVERIFY(std::is_sorted(counter.barValues.begin(), counter.barValues.end()));
    QCOMPARE(counter.windowPaints, 0);
}

void MainFormTest::emptyListOrUncreatableOutputShowsNothing()
{
    // An empty list: nothing at all, not even for a nonsense output path.
    Edit()->setText(dir_.filePath("no/such/folder/out"));
    QVERIFY(!Join().has_value());

    // An output that cannot be created: the sizes are scanned and recorded, and then
    // the run ends without a word.
    const QString input = dir_.filePath("seven");
    // Seven bytes, so the size checked below can only come from the scan, as entries start at 0.
    WriteFile(input, "1234567");
    Add({input});
    QVERIFY(!Join().has_value());
    QCOMPARE(form_->Entries()[0].size, 7u);
    QCOMPARE(Bar()->value(), 0);

    // An empty output path ends as quietly as one in a folder that does not exist, even with an
    // input in the list.
    Edit()->clear();
    QVERIFY(!Join().has_value());
}

// Qt Test calls a _data slot before init(), when no window exists, so the rows may use dir_ but
// not form_. The expected texts end in a full stop that belongs to the message, not to the path.
void MainFormTest::failedJoinShowsTheErrorAndTheWindowGoesOn_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("expected");
    const QString missing = dir_.filePath("missing");
    const QString existing = dir_.filePath("existing");
    const QString foreignName = dir_.filePath(QStringLiteral("名前"));
    QTest::newRow("missing input") << missing << dir_.filePath("out") << QStringLiteral("File not found.");
    // A missing folder is told apart from a missing file in an existing folder, so the two rows
    // expect different messages.
    QTest::newRow("missing folder") << dir_.filePath("gone/file") << dir_.filePath("out")
                                    << QStringLiteral("Invalid filename.");
    QTest::newRow("output is an input") << existing << existing
                                        << QStringLiteral("Выходной файл совпадает с входным: ") + existing + ".";
    QTest::newRow("name outside the code page")
        << foreignName << dir_.filePath("out")
        << QStringLiteral("Имя нельзя записать в кодировке Windows-1251: ") + foreignName + ".";
}

void MainFormTest::failedJoinShowsTheErrorAndTheWindowGoesOn()
{
    QFETCH(QString, input);
    QFETCH(QString, output);
    QFETCH(QString, expected);
    // Written afresh for each row, since the row that names it as both input and output must find
    // known bytes to compare afterwards.
    WriteFile(dir_.filePath("existing"), "existing bytes");
    // This file has to exist, otherwise the row would fail as a missing input and never reach the
    // code page check.
    if (input.contains(QStringLiteral("名前")))
        WriteFile(input, "x");
    // The successful join at the end of each row creates this file, and the folder is shared, so
    // without the removal the next row would find an old output where it expects none.
    QFile::remove(dir_.filePath("out"));

    const QString good = dir_.filePath("good");
    WriteFile(good, "good");
    // The good file comes first, so the failure arises at the second entry, after the first has
    // been scanned. That is why its size of 4 can be checked later.
    Add({good, input});
    QTest::mouseClick(Find<QRadioButton>("SndItem"), Qt::LeftButton);
    Edit()->setText(output);

    const std::optional<BoxSeen> seen = Join(Dismissal::Enter);
    QVERIFY(seen.has_value());
    QCOMPARE(seen->text, expected);
    QCOMPARE(seen->title, kTitle);
    QCOMPARE(seen->icon, int(QMessageBox::Critical));
    QCOMPARE(seen->buttons.size(), 1);
    QVERIFY(!QFile::exists(dir_.filePath("out")));
    // In the row where the output is also an input, this shows that the clash is found before the
    // file is opened for writing and emptied.
    QCOMPARE(ReadAll(dir_.filePath("existing")), QByteArray("existing bytes"));

    // The window goes on with its list, output path and layout as they were.
    QCOMPARE(Entries(), QStringList({good, input}));
    QCOMPARE(Edit()->text(), output);
    QVERIFY(Find<QRadioButton>("SndItem")->isChecked());
    QCOMPARE(Bar()->value(), 0);
    QCOMPARE(form_->Entries()[0].size, 4u);

    // Without the failing entry the same window joins.
    List()->item(1)->setSelected(true);
    QTest::mouseClick(Find<QPushButton>("DelButton"), Qt::LeftButton);
    Edit()->setText(dir_.filePath("out"));
    const std::optional<BoxSeen> ok = Join(Dismissal::Enter);
    QVERIFY(ok.has_value());
    QCOMPARE(ok->text, QStringLiteral("OK"));
    // The file contents come after the headers, so the single input's bytes must be the last ones
    // in the output.
    QVERIFY(ReadAll(dir_.filePath("out")).endsWith("good"));
}

void MainFormTest::anExceptionInAHandlerEndsInTheErrorBox()
{
    // While this text is set, the scripted dialog fails with it instead of giving an answer, so
    // none is queued.
    dialog_->failure = QStringLiteral("Сбой диалога");
    std::optional<BoxSeen> seen;
    OnNextModal watch([&](QWidget* modal) {
        seen = varnel::test::Inspect(modal);
        varnel::test::Dismiss(modal, Dismissal::Click);
    });
    // A marker again: if the handler went on after the exception, the count would replace it.
    Find<QLabel>("StaticText")->setText(QStringLiteral("before"));
    QTest::mouseClick(Find<QPushButton>("AddButton"), Qt::LeftButton);
    QVERIFY(seen.has_value());
    // The full stop is not in the scripted text; it is added on the way to the box.
    QCOMPARE(seen->text, QStringLiteral("Сбой диалога."));
    QCOMPARE(seen->icon, int(QMessageBox::Critical));
    QCOMPARE(seen->title, kTitle);
    // The error ended the handler where it arose: the count was not refreshed.
    QCOMPARE(CountText(), QStringLiteral("before"));

    // With the failure cleared, the same window must add a path normally, which shows that the
    // exception left it usable.
    dialog_->failure.clear();
    Add({dir_.filePath("a")});
    QCOMPARE(CountText(), QStringLiteral("Кол-во: 1"));
}

void MainFormTest::aboutShowsTwoLines_data()
{
    QTest::addColumn<Dismissal>("how");
    QTest::newRow("Enter") << Dismissal::Enter;
    QTest::newRow("Esc") << Dismissal::Escape;
    QTest::newRow("click") << Dismissal::Click;
    QTest::newRow("close box") << Dismissal::CloseBox;
}

void MainFormTest::aboutShowsTwoLines()
{
    QFETCH(Dismissal, how);
    std::optional<BoxSeen> seen;
    QPoint centre, screenCentre;
    OnNextModal watch([&](QWidget* modal) {
        seen = varnel::test::Inspect(modal);
        // The position must be read before the box is dismissed. frameGeometry() includes the
        // title bar and borders, so the window as a whole is what has to be centred.
        centre = modal->frameGeometry().center();
        screenCentre = modal->screen()->geometry().center();
        varnel::test::Dismiss(modal, how);
    });
    QTest::mouseClick(Find<QPushButton>("AboutButton"), Qt::LeftButton);
    QVERIFY(!watch.stuck());
    // Must come before the position check: if the callback never ran, both points would still be
    // (0, 0) and would count as centred.
    QVERIFY(seen.has_value());
    const QStringList lines = seen->text.split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 2);
    QVERIFY(!lines[0].isEmpty());
    QCOMPARE(lines[1], QStringLiteral("Программа была изготовлена за 30 мин."));
    QCOMPARE(seen->icon, int(QMessageBox::NoIcon));
    QCOMPARE(seen->title, kTitle);
    QCOMPARE(seen->buttons, QStringList{"OK"});
    QVERIFY(seen->okIsDefaultAndEscape);
    // QRect::center() rounds to whole pixels, so one pixel off both across and down, a distance of
    // 2, is accepted.
    QVERIFY((centre - screenCentre).manhattanLength() <= 2);
    QVERIFY(form_->isVisible());
}

// The form is still read after it has closed, so closing may only hide it. It must not delete
// itself, because form_ owns it and cleanup() destroys it.
void MainFormTest::exitClosesTheWindow()
{
    QTest::mouseClick(Find<QPushButton>("ExitButton"), Qt::LeftButton);
    QVERIFY(!form_->isVisible());
}

// Creates the QApplication before the test object and then runs the slots. The moc file is
// included below because a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(MainFormTest)
#include "MainFormTest.moc"

// Smoke tests of the toolkit's file dialog behind the add and choose commands: one
// dialog that takes several existing files or one new name.

#include "Application.h"
#include "MainUnit.h"
#include "OpenFileDialog.h"
#include "UiTestSupport.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QLabel>
#include <QLocale>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <QHeaderView>

using varnel::test::OnNextModal;

namespace {

// Looks the box up by the object name that Qt's own widget dialog gives it, so the modal passed in
// must be that dialog; callers use the result without a null check.
QLineEdit* NameBox(QWidget* dialog)
{
    return dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
}

// The dialog's list or detail view, whichever shows.
QAbstractItemView* FileView(QWidget* dialog)
{
    // Qt's dialog holds both views at once and shows one of them, so finding a view by name is not
    // enough.
    for (const char* name : {"listView", "treeView"}) {
        auto* view = dialog->findChild<QAbstractItemView*>(QString::fromLatin1(name));
        if (view != nullptr && view->isVisible())
            return view;
    }
    // qFatal does not return, so callers get a visible view or the test program ends here.
    qFatal("the file dialog shows no view");
}

// Leaves an empty file at `path`; one that already exists is cut to zero length.
void Touch(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot create %s", qPrintable(path));
}

// Types `text` into the name box and confirms with Enter.
void TypeAndConfirm(QWidget* dialog, const QString& text)
{
    QLineEdit* box = NameBox(dialog);
    box->setFocus();
    // The box may open with the last choice in it; selecting that text lets the first typed letter
    // replace it.
    box->selectAll();
    // The letters arrive one by one, so the dialog reacts to each partial name, unlike in
    // PutAndConfirm.
    QTest::keyClicks(box, text);
    QTest::keyClick(box, Qt::Key_Return);
}

// Puts `text` into the name box at once, as a paste would, and confirms.
void PutAndConfirm(QWidget* dialog, const QString& text)
{
    NameBox(dialog)->setFocus();
    NameBox(dialog)->setText(text);
    QTest::keyClick(NameBox(dialog), Qt::Key_Return);
}

}  // namespace

// Qt Test runs initTestCase once and init before each test function and each data row. The folder
// is shared by them all, and the detail view's test counts exactly two rows in it, so a test that
// leaves another file there breaks that count.
class OpenDialogTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void typedNewNameIsChosenInTheFolderShown();
    void severalQuotedNamesComeBackInOrder();
    void cancelYieldsNothing();
    void theLastChoiceOpensInTheNameBox();
    void aTypedNameWinsOverAStandingSelection();
    void aLargeSelectionIsTakenWhole();
    void addAndChooseShareTheDialogThroughTheWindow();
    void theDetailViewShowsEveryColumnWhole();
    void theDialogSpeaksTheUsersLanguage_data();
    void theDialogSpeaksTheUsersLanguage();

private:
    QTemporaryDir dir_;
    // Rebuilt by init, so the choice one test makes is not remembered in the next.
    std::unique_ptr<varnel::OpenFileDialog> dialog_;
};

void OpenDialogTest::initTestCase()
{
    // The toolkit's dialog keeps its history in the user's settings; keep the test's apart.
    QStandardPaths::setTestModeEnabled(true);
    // Its column widths too, which would hide how it sizes them itself.
    QSettings(QSettings::UserScope, QStringLiteral("QtProject")).remove(QStringLiteral("FileDialog"));
    varnel::SetUpApplication(QStringLiteral("Varneltest"));
    QVERIFY(dir_.isValid());
    Touch(dir_.filePath("a.txt"));
    Touch(dir_.filePath("b.txt"));
    // Tests type bare names and expect them back as paths in dir_, so this has to be the current
    // folder before a dialog opens.
    QVERIFY(QDir::setCurrent(dir_.path()));
}

void OpenDialogTest::init()
{
    // Qt Test drops the warning pattern when a test function ends, so it is set again for each
    // one.
    varnel::test::FailOnBadConnections();
    dialog_ = varnel::MakeSystemOpenDialog(nullptr);
}

void OpenDialogTest::typedNewNameIsChosenInTheFolderShown()
{
    // The watcher must exist before Execute, which blocks in the dialog's own event loop; its
    // timer fires inside that loop. The same order holds in the other tests.
    OnNextModal watch([](QWidget* modal) { TypeAndConfirm(modal, QStringLiteral("new.bin")); });
    QVERIFY(dialog_->Execute());
    QVERIFY(!watch.stuck());
    // No file of this name exists, so this also shows that the dialog accepts a new name and
    // completes it with the folder.
    QCOMPARE(dialog_->Files(), QStringList{dir_.filePath("new.bin")});
    QCOMPARE(dialog_->FileName(), dir_.filePath("new.bin"));
}

void OpenDialogTest::severalQuotedNamesComeBackInOrder()
{
    // The names stand in reverse alphabetical order, so a result sorted by name would fail the
    // comparison below.
    OnNextModal watch([](QWidget* modal) { PutAndConfirm(modal, QStringLiteral("\"b.txt\" \"a.txt\"")); });
    QVERIFY(dialog_->Execute());
    QCOMPARE(dialog_->Files(), QStringList({dir_.filePath("b.txt"), dir_.filePath("a.txt")}));
    QCOMPARE(dialog_->FileName(), dir_.filePath("b.txt"));
}

void OpenDialogTest::cancelYieldsNothing()
{
    OnNextModal watch([](QWidget* modal) {
        // A valid name is waiting in the box when Esc comes, so an empty result shows that the
        // cancel discards it.
        NameBox(modal)->setText(QStringLiteral("a.txt"));
        QTest::keyClick(NameBox(modal), Qt::Key_Escape);
    });
    QVERIFY(!dialog_->Execute());
    QVERIFY(dialog_->Files().isEmpty());
}

void OpenDialogTest::theLastChoiceOpensInTheNameBox()
{
    // The marker tells a box that was read and found empty from an action that never ran.
    QString shown = QStringLiteral("<not opened>");
    OnNextModal first([&](QWidget* modal) {
        shown = NameBox(modal)->text();
        PutAndConfirm(modal, QStringLiteral("\"b.txt\" \"a.txt\""));
    });
    QVERIFY(dialog_->Execute());
    QCOMPARE(shown, QString());  // empty before the first choice

    // A watcher acts on one modal and then stops polling, so each further run of the dialog needs
    // its own.
    OnNextModal cancelled([&](QWidget* modal) {
        shown = NameBox(modal)->text();
        static_cast<QDialog*>(modal)->reject();
    });
    QVERIFY(!dialog_->Execute());
    // Of the two files chosen, the first comes back, and as a bare name without its folder.
    QCOMPARE(shown, QStringLiteral("b.txt"));

    // A cancel chooses nothing, so the name stays.
    OnNextModal again([&](QWidget* modal) {
        shown = NameBox(modal)->text();
        static_cast<QDialog*>(modal)->reject();
    });
    QVERIFY(!dialog_->Execute());
    QCOMPARE(shown, QStringLiteral("b.txt"));
}

void OpenDialogTest::aTypedNameWinsOverAStandingSelection()
{
    OnNextModal watch([&](QWidget* modal) {
        auto* dialog = static_cast<QFileDialog*>(modal);
        QAbstractItemView* view = FileView(modal);
        // The index used below must belong to the view's own model, so this cast fails the test if
        // something else, such as a proxy, stands in between.
        auto* files = qobject_cast<QFileSystemModel*>(view->model());
        // A failed check inside the action returns from the lambda alone and leaves the dialog
        // open. The watcher then rejects it after five seconds, and the check on Execute fails the
        // test.
        QVERIFY(files != nullptr);
        view->setFocus();
        view->selectionModel()->select(files->index(dir_.filePath("a.txt")),
                                       QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        // A name put into the box while the view keeps its selection: Qt's own
        // answer would still be the selected file.
        NameBox(modal)->setText(QStringLiteral("typed.out"));
        // Proves the situation under test: the selection still stands and differs from the text.
        // Without it the test could pass with nothing selected.
        QCOMPARE(dialog->selectedFiles(), QStringList{dir_.filePath("a.txt")});
        QTest::keyClick(NameBox(modal), Qt::Key_Return);
    });
    QVERIFY(dialog_->Execute());
    QVERIFY(!watch.stuck());
    QCOMPARE(dialog_->Files(), QStringList{dir_.filePath("typed.out")});
}

void OpenDialogTest::aLargeSelectionIsTakenWhole()
{
    // Far more names than fit the 65,519 characters the system's own dialog allowed.
    QTemporaryDir many;
    QVERIFY(many.isValid());
    // Each name has 44 characters (35 + 5 digits + 4), so the names alone come to 2500 * 44 =
    // 110,000, well over the limit even before quotes and spaces.
    constexpr int kFiles = 2500;
    QStringList expected;
    for (int i = 0; i < kFiles; ++i) {
        // Padding to five digits makes text order equal number order (00002 before 00010), so
        // `expected` is already sorted as files.sort() will sort the result.
        const QString name = QStringLiteral("input-file-with-a-rather-long-name-%1.dat").arg(i, 5, 10, QLatin1Char('0'));
        Touch(many.filePath(name));
        expected << many.filePath(name);
    }
    OnNextModal watch([&](QWidget* modal) {
        auto* dialog = static_cast<QFileDialog*>(modal);
        dialog->setDirectory(many.path());
        QAbstractItemView* view = FileView(modal);
        // The model reads the folder in the background, and selecting earlier would take only the
        // rows loaded so far. The long wait is possible because the watcher's five-second limit
        // starts only after the action returns.
        QTRY_COMPARE_WITH_TIMEOUT(view->model()->rowCount(view->rootIndex()), kFiles, 20000);
        view->setFocus();
        view->selectAll();
        // Makes sure the selection really exceeds the old limit before it is confirmed.
        QVERIFY(NameBox(modal)->text().size() > 65519);
        QTest::keyClick(view, Qt::Key_Return);
    });
    QVERIFY(dialog_->Execute());
    QStringList files = dialog_->Files();
    files.sort();
    QCOMPARE(files.size(), kFiles);
    QCOMPARE(files, expected);
}

void OpenDialogTest::addAndChooseShareTheDialogThroughTheWindow()
{
    TMainForm form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    const QString names = QStringLiteral("\"%1\" \"%2\"").arg(dir_.filePath("a.txt"), dir_.filePath("b.txt"));
    OnNextModal add([&](QWidget* modal) { PutAndConfirm(modal, names); });
    // The click returns only when the dialog it opens has closed, so the list can be checked on
    // the next lines.
    QTest::mouseClick(form.findChild<QPushButton*>(QStringLiteral("AddButton")), Qt::LeftButton);
    auto* list = form.findChild<QListWidget*>(QStringLiteral("ListBox"));
    QCOMPARE(list->count(), 2);
    QCOMPARE(list->item(0)->text(), dir_.filePath("a.txt"));
    QCOMPARE(list->item(1)->text(), dir_.filePath("b.txt"));

    // The choose command opens the same dialog on the first path the add command took.
    QString shown;
    OnNextModal choose([&](QWidget* modal) {
        shown = NameBox(modal)->text();
        TypeAndConfirm(modal, QStringLiteral("result.out"));
    });
    QTest::mouseClick(form.findChild<QPushButton*>(QStringLiteral("SelectButton")), Qt::LeftButton);
    QCOMPARE(shown, QStringLiteral("a.txt"));
    QCOMPARE(form.findChild<QLineEdit*>(QStringLiteral("Edit"))->text(), dir_.filePath("result.out"));

    // And the other way round.
    OnNextModal addAgain([&](QWidget* modal) {
        shown = NameBox(modal)->text();
        static_cast<QDialog*>(modal)->reject();
    });
    QTest::mouseClick(form.findChild<QPushButton*>(QStringLiteral("AddButton")), Qt::LeftButton);
    QCOMPARE(shown, QStringLiteral("result.out"));
    // The cancelled add leaves the two earlier entries alone.
    QCOMPARE(list->count(), 2);
}

void OpenDialogTest::theDetailViewShowsEveryColumnWhole()
{
    OnNextModal watch([&](QWidget* modal) {
        auto* detail = modal->findChild<QTreeView*>(QStringLiteral("treeView"));
        QVERIFY(detail != nullptr && detail->isVisible());
        // Widths are compared only once both rows are there, since the size hints come from the
        // texts shown.
        QTRY_COMPARE(detail->model()->rowCount(detail->rootIndex()), 2);  // a.txt, b.txt
        QHeaderView* header = detail->header();
        // The size, type ("plain text document") and date columns hold their texts
        // whole, and all of them are in sight.
        const QAbstractItemView* view = detail;
        // Column 0, the name, is left out of the width check. The call goes through the base class
        // because QTreeView makes sizeHintForColumn protected.
        for (int column = 1; column < header->count(); ++column)
            QVERIFY2(header->sectionSize(column) >= view->sizeHintForColumn(column), qPrintable(QString::number(column)));
        // The columns together fit the viewport, so nothing has to be scrolled sideways.
        QVERIFY(header->length() <= detail->viewport()->width());
        static_cast<QDialog*>(modal)->reject();
    });
    QVERIFY(!dialog_->Execute());
    // A dialog closed without the action would also make Execute return false, so this shows that
    // the action ran.
    QVERIFY(watch.acted());
}

// Each row gives a locale and the texts expected for it, with & marking the shortcut letter. The
// last row expects the English texts as the fallback.
void OpenDialogTest::theDialogSpeaksTheUsersLanguage_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QStringList>("texts");  // the name box's label, then the buttons

    QTest::newRow("Russian") << QStringLiteral("ru_RU") << QStringList{"&Имя файла:", "&Открыть", "Отмена"};
    QTest::newRow("English") << QStringLiteral("en_GB") << QStringList{"File &name:", "&Open", "Cancel"};
    QTest::newRow("a language Qt has no texts in") << QStringLiteral("yo_NG") << QStringList{"File &name:", "&Open", "Cancel"};
}

void OpenDialogTest::theDialogSpeaksTheUsersLanguage()
{
    QFETCH(QString, locale);
    QFETCH(QStringList, texts);
    varnel::LoadToolkitTranslation(QLocale(locale));
    QStringList shown;
    OnNextModal watch([&](QWidget* modal) {
        shown << modal->findChild<QLabel*>(QStringLiteral("fileNameLabel"))->text();
        // Buttons are read in the order the button box lists them, which has to match the rows:
        // open, then cancel.
        for (QAbstractButton* button : modal->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"))->buttons())
            shown << button->text();
        static_cast<QDialog*>(modal)->reject();
    });
    QVERIFY(!dialog_->Execute());
    // Put back before the comparison, which leaves the function on a mismatch and would otherwise
    // carry the language into later rows.
    varnel::LoadToolkitTranslation(QLocale::c());
    QCOMPARE(shown, texts);
}

QTEST_MAIN(OpenDialogTest)
#include "OpenDialogTest.moc"

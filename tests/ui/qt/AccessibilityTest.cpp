// The window and its boxes as a screen reader reads them: the accessibility tree that
// the toolkit hands to the desktop's accessibility bus.

#include "Application.h"
#include "MainUnit.h"
#include "UiTestSupport.h"

#include <QAccessible>
#include <QApplication>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <memory>

using varnel::test::OnNextModal;
using varnel::test::ScriptedOpenDialog;

namespace {

// Flattens a window's accessibility tree into a list of plain values, then searches that list for
// nodes without a name and for the names expected. The values are copies, so the error box can be
// walked while it is open and judged after it has closed. Each test gets a new form with a
// scripted open dialog, which must be told its answer or failure before the Add button is clicked.
struct Node {
    QAccessible::Role role;
    QString name;
    QString objectName;
    bool focusable;
};

// Every visible node under `root`, root included, in tree order.
QList<Node> Walk(QAccessibleInterface* root)
{
    QList<Node> nodes;
    // The interface is checked for null and validity before its state is asked for. An invisible
    // node ends its branch: its children are not visited even if they would report themselves
    // visible.
    if (root == nullptr || !root->isValid() || root->state().invisible)
        return nodes;
    // A node need not have a QObject behind it; it then gets an empty object name, and Find cannot
    // reach it by name.
    nodes << Node{root->role(), root->text(QAccessible::Name),
                  root->object() != nullptr ? root->object()->objectName() : QString(), root->state().focusable != 0};
    for (int i = 0; i < root->childCount(); ++i)
        nodes << Walk(root->child(i));
    return nodes;
}

QList<Node> Walk(QWidget* window)
{
    return Walk(QAccessible::queryAccessibleInterface(window));
}

// What a screen reader could only call by its kind: focusable nodes, pictures and
// progress bars without a name.
QStringList Nameless(const QList<Node>& nodes)
{
    QStringList nameless;
    for (const Node& node : nodes) {
        const bool needsName =
            node.focusable || node.role == QAccessible::Graphic || node.role == QAccessible::ProgressBar;
        // A name of blanks only counts as none, since nothing would be read out.
        if (needsName && node.name.trimmed().isEmpty())
            nameless << QStringLiteral("%1 (role %2)").arg(node.objectName).arg(node.role);
    }
    return nameless;
}

// The result points into `nodes`, so it must not outlive that list; it is null when no name
// matches.
const Node* Find(const QList<Node>& nodes, const QString& objectName)
{
    for (const Node& node : nodes) {
        if (node.objectName == objectName)
            return &node;
    }
    return nullptr;
}

}  // namespace

class AccessibilityTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void everyControlOfTheWindowHasAName();
    void theErrorBoxAndItsIconHaveNames();

private:
    std::unique_ptr<TMainForm> form_;
    // Not owned: init hands the dialog to the form, and this pointer is for scripting it while the
    // form lives.
    ScriptedOpenDialog* dialog_ = nullptr;
};

void AccessibilityTest::initTestCase()
{
    varnel::SetUpApplication(QStringLiteral("Varneltest"));
}

void AccessibilityTest::init()
{
    varnel::test::FailOnBadConnections();
    auto dialog = std::make_unique<ScriptedOpenDialog>();
    dialog_ = dialog.get();
    form_ = std::make_unique<TMainForm>(std::move(dialog));
    form_->show();
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
}

void AccessibilityTest::cleanup()
{
    // Destroying the form here keeps the next init from building its form while this one still
    // exists.
    form_.reset();
}

void AccessibilityTest::everyControlOfTheWindowHasAName()
{
    // Entries too: each is read out by its path.
    dialog_->answers.push_back(QStringList{QStringLiteral("/data/one.bin"), QStringLiteral("/data/два.bin")});
    QTest::mouseClick(form_->findChild<QPushButton*>(QStringLiteral("AddButton")), Qt::LeftButton);
    QCOMPARE(form_->findChild<QListWidget*>(QStringLiteral("ListBox"))->count(), 2);

    const QList<Node> nodes = Walk(form_.get());
    QVERIFY2(Nameless(nodes).isEmpty(), qPrintable(Nameless(nodes).join(QLatin1String(", "))));

    // The window is read as a window, by its caption.
    QCOMPARE(nodes.first().role, QAccessible::Window);
    QCOMPARE(nodes.first().name, QStringLiteral("Varnel"));

    // The labels name what they stand over; the bar says what it measures.
    const struct {
        const char* objectName;
        QString name;
    } named[] = {
        {"ListBox", QStringLiteral("Список файлов")},
        {"Edit", QStringLiteral("Выходной файл")},
        {"ProgressBar", QStringLiteral("Ход склейки")},
    };
    for (const auto& expected : named) {
        const Node* node = Find(nodes, QString::fromLatin1(expected.objectName));
        // A missing node ends the test here, before the pointer is used below.
        QVERIFY2(node != nullptr, expected.objectName);
        QCOMPARE(node->name, expected.name);
    }
    int entries = 0;
    // Entries are told by role and path prefix, so both the Latin and the Cyrillic path must
    // appear for the count to be 2.
    for (const Node& node : nodes)
        entries += node.role == QAccessible::ListItem && node.name.startsWith(QLatin1String("/data/")) ? 1 : 0;
    QCOMPARE(entries, 2);
}

void AccessibilityTest::theErrorBoxAndItsIconHaveNames()
{
    dialog_->failure = QStringLiteral("File not found");
    QList<Node> nodes;
    // Set up before the click, because a modal box holds the click's call until it closes; the
    // callback reads the tree and then closes the box.
    OnNextModal box([&](QWidget* modal) {
        nodes = Walk(modal);
        modal->close();
    });
    QTest::mouseClick(form_->findChild<QPushButton*>(QStringLiteral("AddButton")), Qt::LeftButton);
    QVERIFY(box.acted());
    QVERIFY(!nodes.isEmpty());
    QVERIFY2(Nameless(nodes).isEmpty(), qPrintable(Nameless(nodes).join(QLatin1String(", "))));
    // The box carries the application title set in initTestCase, while the main window keeps its
    // own caption, "Varnel".
    QCOMPARE(nodes.first().name, QStringLiteral("Varneltest"));
    bool iconSeen = false;
    // The check for nameless nodes would also pass if the icon were absent from the tree, so its
    // presence is tested separately.
    for (const Node& node : nodes)
        iconSeen |= node.role == QAccessible::Graphic;
    QVERIFY2(iconSeen, "the stop icon is not in the box's tree");
}

QTEST_MAIN(AccessibilityTest)
#include "AccessibilityTest.moc"

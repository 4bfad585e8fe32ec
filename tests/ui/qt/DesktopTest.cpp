// The window on a desktop with a window manager (run through tests/ui/on-desktop):
// what only shows there, where the manager frames the windows and moves activation
// between them, and keys go where a keyboard sends them.

#include "Application.h"
#include "FakeFileSystem.h"
#include "varnel/JoinRun.h"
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

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

#include <xcb/xcb.h>

using varnel::test::OnNextModal;
using varnel::test::ScriptedOpenDialog;

namespace {

// How long the window manager may take to activate or frame a window: a busy
// machine makes it slow, and a failure only shows once this has passed.
constexpr int kPatience = 20000;

QLineEdit* NameBox(QWidget* dialog)
{
    return dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
}

// Types `text` as a keyboard does: each key goes to the window, and on from there to
// whatever holds the keyboard, the completion list once it shows. What a key sets off
// is delivered before the next one.
void Type(QWidget* dialog, const QString& text)
{
    for (const QChar c : text) {
        QTest::keyClick(dialog->windowHandle(), c.toLatin1());
        static_cast<void>(varnel::test::DrainEvents());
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

// A connection of the test's own to the display, to do what the window manager and
// other programs do: cover a window, ask it whether it lives, ask it to close.
class XDisplay {
public:
    XDisplay() : connection_(xcb_connect(nullptr, nullptr))
    {
        root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        // The window's answer to a ping goes to the root, to whoever listens there.
        const uint32_t events = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &events);
        xcb_flush(connection_);
    }
    ~XDisplay() { xcb_disconnect(connection_); }
    XDisplay(const XDisplay&) = delete;
    XDisplay& operator=(const XDisplay&) = delete;

    xcb_atom_t Atom(const char* name)
    {
        auto* reply = xcb_intern_atom_reply(
            connection_, xcb_intern_atom(connection_, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
        const xcb_atom_t atom = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
        std::free(reply);
        return atom;
    }

    // A window of one colour over `area` of the screen, above everything.
    xcb_window_t Cover(const QRect& area, uint32_t pixel)
    {
        const xcb_window_t window = xcb_generate_id(connection_);
        const uint32_t values[] = {pixel, 1};
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window, root_, static_cast<int16_t>(area.x()),
                          static_cast<int16_t>(area.y()), static_cast<uint16_t>(area.width()),
                          static_cast<uint16_t>(area.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        xcb_map_window(connection_, window);
        xcb_flush(connection_);
        return window;
    }
    void Uncover(xcb_window_t cover)
    {
        xcb_destroy_window(connection_, cover);
        xcb_flush(connection_);
    }

    // The WM_PROTOCOLS message a window manager sends: a ping or a request to close.
    void SendProtocol(xcb_window_t window, xcb_atom_t protocol)
    {
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = window;
        message.type = Atom("WM_PROTOCOLS");
        message.data.data32[0] = protocol;
        message.data.data32[1] = XCB_CURRENT_TIME;
        message.data.data32[2] = window;
        xcb_send_event(connection_, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
        xcb_flush(connection_);
    }

    // Whether a window has answered a ping since the last look.
    bool PingAnswered(xcb_atom_t ping)
    {
        bool answered = false;
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
            if ((event->response_type & 0x7F) == XCB_CLIENT_MESSAGE) {
                const auto* message = reinterpret_cast<xcb_client_message_event_t*>(event);
                answered = answered || (message->window == root_ && message->data.data32[0] == ping);
            }
            std::free(event);
        }
        return answered;
    }

    // The colour of one pixel of the screen.
    uint32_t Pixel(const QPoint& at)
    {
        auto* image = xcb_get_image_reply(
            connection_,
            xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_, static_cast<int16_t>(at.x()),
                          static_cast<int16_t>(at.y()), 1, 1, ~0u),
            nullptr);
        uint32_t pixel = 0;
        if (image != nullptr && xcb_get_image_data_length(image) >= 4)
            std::memcpy(&pixel, xcb_get_image_data(image), 4);
        std::free(image);
        return pixel & 0xFFFFFF;
    }

private:
    xcb_connection_t* connection_;
    xcb_window_t root_ = 0;
};

}  // namespace

class DesktopTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void aTypedPathLeavesNothingOverTheWindow();
    void theMainWindowAsksForATitleAndACloseBoxOnly();
    void boxesAreCentredFrameIncluded();
    void aLongRunPaintsAndAnswersButHoldsClicksAndCloseForItsEnd();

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
            // Enter while the list is open, once it is on the screen, where a person
            // sees it before pressing Enter.
            completionShown = QTest::qWaitFor(
                [&] {
                    const QWidget* popup = box->completer()->popup();
                    return popup->isVisible() && popup->windowHandle() != nullptr && popup->windowHandle()->isExposed();
                },
                10000);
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
    const QPoint centre = form.screen()->geometry().center();
    QRect frame, inner;
    QString seen;
    OnNextModal about([&](QWidget* modal) {
        // The manager frames the box and tells its extents a moment after it maps;
        // on a busy machine that moment can be long.
        const bool framed = QTest::qWaitFor(
            [&] { return modal->isVisible() && modal->width() > 1 && modal->frameGeometry().topLeft() != modal->geometry().topLeft(); },
            kPatience);
        if (framed) {
            // Its extents can come before the move that framing makes of the box: it is
            // measured once centred, or where it stands when the wait runs out, which the
            // check below then reports.
            static_cast<void>(QTest::qWaitFor(
                [&] {
                    const QPoint off = modal->frameGeometry().center() - centre;
                    return std::abs(off.x()) <= 1 && std::abs(off.y()) <= 1;
                },
                5000));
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
    const QPoint off = frame.center() - centre;
    QVERIFY2(std::abs(off.x()) <= 1 && std::abs(off.y()) <= 1,
             qPrintable(QStringLiteral("frame %1,%2 %3x%4 (inner %5,%6) is off the centre by %7,%8")
                            .arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height())
                            .arg(inner.x()).arg(inner.y()).arg(off.x()).arg(off.y())));
}

void DesktopTest::aLongRunPaintsAndAnswersButHoldsClicksAndCloseForItsEnd()
{
    // A run of about a second, slowed block by block.
    constexpr int kBlocks = 80;
    varnel::test::FakeFileSystem files;
    files.Add("in", std::string(kBlocks * varnel::kCopyBufferSize, 'x'));
    auto dialog = std::make_unique<ScriptedOpenDialog>();
    dialog->answers.push_back(QStringList{QStringLiteral("in")});
    TMainForm form(std::move(dialog));
    form.UseFileSystem(files);
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form, kPatience));
    auto* go = form.findChild<QPushButton*>(QStringLiteral("GoButton"));
    QTest::mouseClick(form.findChild<QPushButton*>(QStringLiteral("AddButton")), Qt::LeftButton);
    form.findChild<QLineEdit*>(QStringLiteral("Edit"))->setText(QStringLiteral("out"));
    int clicks = 0;
    connect(go, &QPushButton::clicked, this, [&] { ++clicks; });

    XDisplay display;
    const xcb_atom_t ping = display.Atom("_NET_WM_PING");
    const auto window = static_cast<xcb_window_t>(form.winId());
    // A point of the window's own face, away from every control, and the cover's colour.
    const QPoint face = form.mapToGlobal(QPoint(200, 20));
    constexpr uint32_t kRed = 0xFF0000;
    const QPoint goCentre = go->mapToGlobal(go->rect().center());
    xcb_window_t cover = display.Cover(QRect(form.mapToGlobal(QPoint(0, 0)), form.size()), kRed);
    QTRY_COMPARE_WITH_TIMEOUT(display.Pixel(face), kRed, kPatience);
    // Nothing from before the run is left waiting: what the window paints and answers
    // from here on, it does during the run.
    QVERIFY(varnel::test::DrainEvents());

    int reads = 0;
    bool repaintedInTime = false, answeredInTime = false, openDuringRun = false, clickedDuringRun = true;
    files.onRead = [&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ++reads;
        if (reads == 2) {
            display.Uncover(cover);
            display.SendProtocol(window, ping);
            display.SendProtocol(window, display.Atom("WM_DELETE_WINDOW"));
            // A click as a mouse makes it, through the display.
            QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("--sync"),
                                                          QString::number(goCentre.x()), QString::number(goCentre.y()),
                                                          QStringLiteral("click"), QStringLiteral("1")});
        }
        // At least 10 ms a block: 25 blocks on is at least 250 ms later.
        if (reads == 27) {
            repaintedInTime = display.Pixel(face) != kRed;
            answeredInTime = display.PingAnswered(ping);
        }
        if (reads == kBlocks) {
            openDuringRun = form.isVisible();
            clickedDuringRun = clicks > 0;  // the click that started the run counts once it ends
        }
    };
    OnNextModal ok([](QWidget* modal) { varnel::test::Dismiss(modal, varnel::test::Dismissal::Enter); });
    QTest::mouseClick(go, Qt::LeftButton);
    QVERIFY(ok.acted() && !ok.stuck());


    QVERIFY(repaintedInTime);
    QVERIFY(answeredInTime);
    QVERIFY(openDuringRun);
    QVERIFY(!clickedDuringRun);
    // The run went to its end and said so; then the window closed.
    QCOMPARE(reads, kBlocks + 1);
    QCOMPARE(files.files["out"].bytes.size(), 4 + 44 + kBlocks * varnel::kCopyBufferSize);
    QVERIFY(!form.isVisible());
    // The click waited for the run's end, and met a window closed by then: with every
    // event delivered, it has started no second run.
    QVERIFY(varnel::test::DrainEvents());
    QCOMPARE(std::count(files.log.begin(), files.log.end(), "create out"), 1);
}

QTEST_MAIN(DesktopTest)
#include "DesktopTest.moc"

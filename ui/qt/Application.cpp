#include "Application.h"

#include "ClassicStyle.h"

#include <QAccessibleWidget>
#include <QApplication>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QPointer>
#include <QTranslator>
#include <QWidget>

// Resources of a static library must be registered by name, outside any namespace.
static void RegisterResources()
{
    Q_INIT_RESOURCE(varnel);
}

namespace varnel {

namespace {

// A plain top-level widget is read out as a nameless pane; the main window is a
// window, named by its caption.
QAccessibleInterface* MainWindowAccessible(const QString& className, QObject* object)
{
    if (className == QLatin1String("TMainForm") && object != nullptr && object->isWidgetType())
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Window);
    return nullptr;
}

}  // namespace

void SetUpApplication(const QString& title)
{
    RegisterResources();
    // The title lives in the application's name. Its display name would also be
    // appended to every window's caption, and the main window's caption is its own.
    QCoreApplication::setApplicationName(title);
    // The same picture as the desktop's menu entry, in every size it is drawn at, so
    // the taskbar and the window switcher need not blow up the 32-pixel one.
    QIcon icon(QStringLiteral(":/icons/MAINICON"));
    for (const char* size : {"64", "128", "256"})
        icon.addFile(QStringLiteral(":/icons/varnel-") + QLatin1String(size));
    QApplication::setWindowIcon(icon);
    // Ties the window to its menu entry (varnel.desktop), whose icon the desktop shows.
    QGuiApplication::setDesktopFileName(QStringLiteral("varnel"));
    QApplication::setStyle(new ClassicStyle);
    QAccessible::installFactory(MainWindowAccessible);
    // The window's own texts are fixed; the file dialog is the system's, and speaks
    // the user's language as the system's dialogs do.
    LoadToolkitTranslation(QLocale());
}

bool LoadToolkitTranslation(const QLocale& locale)
{
    static QPointer<QTranslator> loaded;
    if (!loaded.isNull()) {
        QCoreApplication::removeTranslator(loaded);
        delete loaded.data();
    }
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    loaded = translator;
    return true;
}

}  // namespace varnel

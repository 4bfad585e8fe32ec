#include "ViewApplication.h"

#include "Application.h"
#include "ClassicStyle.h"
#include "ViewTexts.h"

#include <QAccessibleWidget>
#include <QApplication>
#include <QIcon>
#include <QLocale>
#include <QWidget>

// Resources of a static library must be registered by name, outside any namespace.
static void RegisterResources()
{
    Q_INIT_RESOURCE(varnel);
}

namespace varnel {

namespace {

// A main window is read out as a window, named by its caption.
QAccessibleInterface* ViewWindowAccessible(const QString& className, QObject* object)
{
    if (className == QLatin1String("TViewForm") && object != nullptr && object->isWidgetType())
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Window);
    return nullptr;
}

}  // namespace

void SetUpViewApplication()
{
    RegisterResources();
    QCoreApplication::setApplicationName(QString::fromUtf8(view::kViewerName));
    QIcon icon(QStringLiteral(":/icons/MAINICON"));
    for (const char* size : {"64", "128", "256"})
        icon.addFile(QStringLiteral(":/icons/varnel-") + QLatin1String(size));
    QApplication::setWindowIcon(icon);
    QGuiApplication::setDesktopFileName(QStringLiteral("varnel-view"));
    QApplication::setStyle(new ClassicStyle);
    QAccessible::installFactory(ViewWindowAccessible);
    LoadToolkitTranslation(QLocale());
}

}  // namespace varnel

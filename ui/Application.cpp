#include "Application.h"

#include "ClassicStyle.h"

#include <QApplication>
#include <QIcon>

// Resources of a static library must be registered by name, outside any namespace.
static void RegisterResources()
{
    Q_INIT_RESOURCE(varnel);
}

namespace varnel {

void SetUpApplication(const QString& title)
{
    RegisterResources();
    // The title lives in the application's name. Its display name would also be
    // appended to every window's caption, and the main window's caption is its own.
    QCoreApplication::setApplicationName(title);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/MAINICON")));
    QApplication::setStyle(new ClassicStyle);
}

}  // namespace varnel

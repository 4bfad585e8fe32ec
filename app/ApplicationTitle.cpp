/*
 * Derives a display title from the last component of a path.
 */
#include "ApplicationTitle.h"

#include <QFileInfo>

namespace varnel {

QString TitleFromProgramPath(const QString& programPath)
{
    QString name = QFileInfo(programPath).fileName();
    // A leading dot, at index 0, leaves an empty title.
    if (const qsizetype dot = name.indexOf(QLatin1Char('.')); dot >= 0)
        name.truncate(dot);
    if (name.isEmpty())
        return name;
    return name.left(1) + name.mid(1).toLower();
}

}  // namespace varnel

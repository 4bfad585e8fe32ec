/*
 * Passes the path as UTF-8 to ApplicationTitleFromPath, with a callback that lowers through
 * QString so that non-ASCII letters change too.
 */
#include "ApplicationTitle.h"

#include "TitleRule.h"

namespace varnel {

QString TitleFromProgramPath(const QString& programPath)
{
    const auto toLower = [](std::string_view text) {
        return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toLower().toStdString();
    };
    return QString::fromStdString(ApplicationTitleFromPath(programPath.toStdString(), toLower));
}

}  // namespace varnel

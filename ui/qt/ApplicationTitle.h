#pragma once

#include <QString>

namespace varnel {

// The application's title from the program file's path, lowered by Qt's case rules.
QString TitleFromProgramPath(const QString& programPath);

}  // namespace varnel

#pragma once

#include <QString>

namespace varnel {

// The application's title, made from the program file's path: the folder is dropped,
// the name is cut at its first ".", and every character after the first is lowered
// ("FILEJOIN.EXE" and "FileJoin.exe" both give "Filejoin").
QString TitleFromProgramPath(const QString& programPath);

}  // namespace varnel

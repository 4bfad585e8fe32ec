#pragma once

// The file and folder dialogs that the window's commands run, behind one face so that
// tests can answer them.

#include <QString>
#include <QStringList>

#include <memory>

class QWidget;

namespace varnel {

enum class ChooserKind {
    OpenJoined,     // one existing joined file
    AddFiles,       // one or more existing files
    ReplaceFrom,    // one existing file
    ReplaceFolder,  // one existing folder
    ExtractFolder,  // one existing folder
    SaveAs,         // one path, which may be new
};

class FileChooser {
public:
    virtual ~FileChooser() = default;
    // Runs the dialog modally; the chosen paths, empty when the user cancelled.
    // `near` is a path the dialog starts beside (the open file's), or empty.
    virtual QStringList Choose(ChooserKind kind, const QString& near) = 0;
};

// The toolkit's own dialogs, owned by `owner`.
std::unique_ptr<FileChooser> MakeSystemFileChooser(QWidget* owner);

}  // namespace varnel

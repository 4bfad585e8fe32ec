#pragma once

// The open-file dialog as the add and choose commands see it. One dialog serves both:
// several files may be picked at once, and a name that does not exist yet may be
// typed (the output's).

#include <QStringList>

#include <memory>

class QWidget;

namespace varnel {

class OpenFileDialog {
public:
    virtual ~OpenFileDialog() = default;

    // Runs the dialog modally. True when the user confirmed a choice; a cancelled or
    // failed dialog yields false and nothing else.
    virtual bool Execute() = 0;

    // The confirmed paths, each full, in the dialog's order.
    virtual QStringList Files() const = 0;

    // The first of Files(), or empty.
    QString FileName() const;
};

// The toolkit's own file dialog, made the first time it runs, owned by `owner`.
std::unique_ptr<OpenFileDialog> MakeSystemOpenDialog(QWidget* owner);

}  // namespace varnel

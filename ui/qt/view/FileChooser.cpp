/*
 * Answers each kind of choice with a static QFileDialog call and brings the results to one form, a
 * list of paths. Those calls return an empty string or list when the user cancels, so a caller has
 * a single case to test for.
 */
#include "FileChooser.h"

#include "ViewWindowTexts.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>

namespace varnel {

namespace {

class SystemFileChooser : public FileChooser {
public:
    explicit SystemFileChooser(QWidget* owner) : owner_(owner) {}

    QStringList Choose(ChooserKind kind, const QString& near) override
    {
        // For /data/a/b.bin the dialog starts in /data/a; an empty `near` leaves the starting
        // folder to QFileDialog.
        const QString folder = near.isEmpty() ? QString() : QFileInfo(near).absolutePath();
        switch (kind) {
        case ChooserKind::OpenJoined: {
            const QString path =
                QFileDialog::getOpenFileName(owner_, texts::OpenCaption(), folder, texts::JoinedFileFilter());
            return path.isEmpty() ? QStringList() : QStringList{path};
        }
        case ChooserKind::AddFiles:
            return QFileDialog::getOpenFileNames(owner_, texts::AddCaption(), folder);
        case ChooserKind::ReplaceFrom: {
            const QString path = QFileDialog::getOpenFileName(owner_, texts::ReplaceCaption(), folder);
            return path.isEmpty() ? QStringList() : QStringList{path};
        }
        case ChooserKind::ReplaceFolder:
        case ChooserKind::ExtractFolder: {
            const QString path = QFileDialog::getExistingDirectory(
                owner_, kind == ChooserKind::ReplaceFolder ? texts::ReplaceFolderCaption() : texts::ExtractCaption(),
                folder);
            return path.isEmpty() ? QStringList() : QStringList{path};
        }
        case ChooserKind::SaveAs: {
            // Takes `near` whole, not its folder, so the dialog opens with that file's name filled
            // in.
            const QString path =
                QFileDialog::getSaveFileName(owner_, texts::SaveAsCaption(), near, texts::JoinedFileFilter());
            return path.isEmpty() ? QStringList() : QStringList{path};
        }
        }
        return {};
    }

private:
    // Turns null when the owner is destroyed, so a later dialog runs without a parent instead of
    // on a dangling pointer.
    QPointer<QWidget> owner_;
};

}  // namespace

std::unique_ptr<FileChooser> MakeSystemFileChooser(QWidget* owner)
{
    return std::make_unique<SystemFileChooser>(owner);
}

}  // namespace varnel

#pragma once

// The main window as the join run's host: the run reads the list, the layout choice
// and the output path from the window's components and reports through its progress
// bar and message dialog.

#include "JoinRun.h"

#include <QListWidgetItem>

#include <cstdint>
#include <functional>

class QButtonGroup;
class QLineEdit;
class QListWidget;
class QProgressBar;

namespace varnel {

// A list entry: a full path and the 32-bit size the run recorded for it (0 until
// then). The size is kept beside the text rather than as item data, so that the run
// can record thousands of sizes without the list announcing each change.
class ListEntry : public QListWidgetItem {
public:
    explicit ListEntry(const QString& path) : QListWidgetItem(path, nullptr, UserType) {}

    QVariant data(int role) const override;

    std::uint32_t size = 0;
};

// The role under which an entry tells its recorded size.
inline constexpr int kEntrySizeRole = Qt::UserRole;

class FormJoinHost : public JoinHost {
public:
    using MessageFn = std::function<void(const std::string&)>;

    FormJoinHost(QListWidget& listBox, const QButtonGroup& radioGroup, const QLineEdit& edit,
                 QProgressBar& progressBar, MessageFn message);

    std::size_t EntryCount() const override;
    std::string EntryPath(std::size_t index) const override;
    std::uint32_t EntrySize(std::size_t index) const override;
    void SetEntrySize(std::size_t index, std::uint32_t size) override;
    int LayoutChoice() const override;
    std::string OutputPath() const override;

    void SetProgressMaximum(std::size_t maximum) override;
    void SetProgressPosition(std::size_t position) override;
    void Repaint() override;
    void Message(const std::string& text) override;

private:
    QListWidget& listBox_;
    const QButtonGroup& radioGroup_;
    const QLineEdit& edit_;
    QProgressBar& progressBar_;
    MessageFn message_;
};

}  // namespace varnel

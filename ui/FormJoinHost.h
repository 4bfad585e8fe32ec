#pragma once

// The main window as the join run's host: the run reads the list, the layout choice
// and the output path from the window's components and reports through its progress
// bar and message dialog.

#include "JoinRun.h"

#include <functional>

class QButtonGroup;
class QLineEdit;
class QListWidget;
class QProgressBar;

namespace varnel {

// Where a list entry keeps its 32-bit recorded size.
inline constexpr int kEntrySizeRole = 0x0100;  // Qt::UserRole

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

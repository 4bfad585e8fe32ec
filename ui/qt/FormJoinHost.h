#pragma once

// The Qt window as the join run's host: the entries come from the window's entry list,
// the layout choice and the output path from its controls, and the run reports through
// its progress bar and message dialog.

#include "WindowJoin.h"

#include <functional>

class QButtonGroup;
class QLineEdit;
class QProgressBar;

namespace varnel {

class FormJoinHost final : public WindowJoinHost {
public:
    using MessageFn = std::function<void(const std::string&)>;

    FormJoinHost(EntryList& entries, const QButtonGroup& radioGroup, const QLineEdit& edit, QProgressBar& progressBar,
                 MessageFn message);

    int LayoutChoice() const override;
    std::string OutputPath() const override;

    void SetProgressMaximum(std::size_t maximum) override;
    void SetProgressPosition(std::size_t position) override;
    void Repaint() override;
    void Message(const std::string& text) override;

protected:
    void HandleMessagesButInput() override;

private:
    const QButtonGroup& radioGroup_;
    const QLineEdit& edit_;
    QProgressBar& progressBar_;
    MessageFn message_;
};

}  // namespace varnel

#pragma once

// The Qt window as the join run's observer: the sizes go into the window's entry list,
// and the run reports through its progress bar and message dialog.

#include "WindowJoin.h"

#include <functional>

class QProgressBar;

namespace varnel {

class FormJoinHost final : public WindowJoinObserver {
public:
    using MessageFn = std::function<void(const std::string&)>;

    FormJoinHost(EntryList& entries, QProgressBar& progressBar, MessageFn message);

    void SetProgressMaximum(std::size_t maximum) override;
    void SetProgressPosition(std::size_t position) override;
    void Repaint() override;
    void Message(const std::string& text) override;

protected:
    void HandleMessagesButInput() override;

private:
    QProgressBar& progressBar_;
    MessageFn message_;
};

}  // namespace varnel

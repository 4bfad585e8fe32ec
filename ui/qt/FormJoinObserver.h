#pragma once

// The Qt window as the join run's observer: the sizes go into the window's entry list,
// and the run shows on its progress bar and in its message dialog.

#include "WindowJoin.h"

#include <functional>

class QProgressBar;

namespace varnel {

class FormJoinObserver final : public WindowJoinObserver {
public:
    using MessageFn = std::function<void(const std::string&)>;

    FormJoinObserver(EntryList& entries, QProgressBar& progressBar, MessageFn message);

    void SetProgressMaximum(std::size_t maximum) override;
    void SetProgressPosition(std::size_t position) override;
    void RepaintProgress() override;
    void ShowMessageDialog(const std::string& text) override;

protected:
    void HandleMessagesButInput() override;

private:
    QProgressBar& progressBar_;
    MessageFn message_;
};

}  // namespace varnel

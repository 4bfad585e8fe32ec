#include "FormJoinObserver.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QProgressBar>

#include <algorithm>
#include <limits>

namespace varnel {

namespace {

int ToInt(std::size_t value)
{
    return static_cast<int>(std::min<std::size_t>(value, std::numeric_limits<int>::max()));
}

}  // namespace

FormJoinObserver::FormJoinObserver(EntryList& entries, QProgressBar& progressBar, MessageFn message)
    : WindowJoinObserver(entries), progressBar_(progressBar), message_(std::move(message))
{
}

void FormJoinObserver::SetProgressMaximum(std::size_t maximum)
{
    progressBar_.setMaximum(ToInt(maximum));
}

void FormJoinObserver::SetProgressPosition(std::size_t position)
{
    // The bar repaints itself at once, but only when the new value changes its
    // drawing: with thousands of inputs most steps do not move it by a block.
    progressBar_.setValue(ToInt(position));
}

void FormJoinObserver::RepaintProgress()
{
    // Nothing else in the window changes during a run, and the bar has painted its
    // new position already (see SetProgressPosition): painting the whole window
    // after every input would only cost time.
}

void FormJoinObserver::HandleMessagesButInput()
{
    // Paints, the window manager's ping and its requests to close (the window holds
    // those for after the run). Mouse and keys stay queued with the window system, and
    // objects deleted later stay until the event loop has them: none goes during a run.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void FormJoinObserver::ShowMessageDialog(const std::string& text)
{
    message_(text);
}

}  // namespace varnel

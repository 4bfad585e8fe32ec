#include "FormJoinHost.h"

#include <QButtonGroup>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>

#include <algorithm>
#include <limits>

namespace varnel {

static_assert(kEntrySizeRole == Qt::UserRole);

namespace {

int ToInt(std::size_t value)
{
    return static_cast<int>(std::min<std::size_t>(value, std::numeric_limits<int>::max()));
}

}  // namespace

FormJoinHost::FormJoinHost(QListWidget& listBox, const QButtonGroup& radioGroup, const QLineEdit& edit,
                           QProgressBar& progressBar, MessageFn message)
    : listBox_(listBox), radioGroup_(radioGroup), edit_(edit), progressBar_(progressBar), message_(std::move(message))
{
}

std::size_t FormJoinHost::EntryCount() const
{
    return static_cast<std::size_t>(listBox_.count());
}

std::string FormJoinHost::EntryPath(std::size_t index) const
{
    return QFile::encodeName(listBox_.item(ToInt(index))->text()).toStdString();
}

std::uint32_t FormJoinHost::EntrySize(std::size_t index) const
{
    return listBox_.item(ToInt(index))->data(kEntrySizeRole).value<std::uint32_t>();
}

void FormJoinHost::SetEntrySize(std::size_t index, std::uint32_t size)
{
    listBox_.item(ToInt(index))->setData(kEntrySizeRole, QVariant::fromValue(size));
}

int FormJoinHost::LayoutChoice() const
{
    return radioGroup_.checkedId();
}

std::string FormJoinHost::OutputPath() const
{
    return QFile::encodeName(edit_.text()).toStdString();
}

void FormJoinHost::SetProgressMaximum(std::size_t maximum)
{
    progressBar_.setMaximum(ToInt(maximum));
}

void FormJoinHost::SetProgressPosition(std::size_t position)
{
    // The bar repaints itself at once, but only when the new value changes its
    // drawing: with thousands of inputs most steps do not move it by a block.
    progressBar_.setValue(ToInt(position));
}

void FormJoinHost::Repaint()
{
    // Nothing else in the window changes during a run, and the bar has painted its
    // new position already (see SetProgressPosition): painting the whole window
    // after every input would only cost time.
}

void FormJoinHost::Message(const std::string& text)
{
    message_(text);
}

}  // namespace varnel

#include "FormJoinHost.h"

#include <QButtonGroup>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>

#include <algorithm>
#include <limits>

namespace varnel {

namespace {

int ToInt(std::size_t value)
{
    return static_cast<int>(std::min<std::size_t>(value, std::numeric_limits<int>::max()));
}

// Every entry of the list is added by the add command, as a ListEntry.
ListEntry& Entry(const QListWidget& listBox, std::size_t index)
{
    QListWidgetItem* item = listBox.item(ToInt(index));
    Q_ASSERT(item->type() == QListWidgetItem::UserType);
    return static_cast<ListEntry&>(*item);
}

}  // namespace

QVariant ListEntry::data(int role) const
{
    if (role == kEntrySizeRole)
        return QVariant::fromValue(size);
    return QListWidgetItem::data(role);
}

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
    return QFile::encodeName(Entry(listBox_, index).text()).toStdString();
}

std::uint32_t FormJoinHost::EntrySize(std::size_t index) const
{
    return Entry(listBox_, index).size;
}

void FormJoinHost::SetEntrySize(std::size_t index, std::uint32_t size)
{
    Entry(listBox_, index).size = size;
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

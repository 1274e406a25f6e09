#include "toolkit/combo_box.h"

#include <QApplication>
#include <QFocusEvent>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QStyledItemDelegate>

namespace toolkit {

namespace {
// The height of a drop-down with the windows' 11-pixel font; a grid row is made as high, so
// that the drop-down covers a cell.
constexpr int kHeight = 21;

// Entries of the open list at a fixed height.
class FixedItemHeight : public QStyledItemDelegate {
public:
    FixedItemHeight(int height, QObject *parent) : QStyledItemDelegate(parent), m_height(height) {}
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        return {QStyledItemDelegate::sizeHint(option, index).width(), m_height};
    }

private:
    int m_height;
};
}  // namespace

ComboBox::ComboBox(QWidget *parent) : QComboBox(parent)
{
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    setCompleter(nullptr);  // no inline completion
    setFixedHeight(kHeight);
    // Qt selects the first entry when entries are added to an empty list (before the model's
    // signal reaches us); the program starts with none selected.
    connect(model(), &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex &, int first, int last) {
                if (m_itemIndex < 0 && first == 0 && model()->rowCount() == last + 1
                    && currentIndex() == 0)
                    setCurrentIndex(-1);
            });
    connect(this, &QComboBox::activated, this, [this](int index) {
        m_itemIndex = index;
        emit changed();
    });
    connect(lineEdit(), &QLineEdit::textEdited, this, [this] {
        m_itemIndex = -1;
        emit changed();
    });
}

void ComboBox::setItemIndex(int index)
{
    if (index < 0 || index >= count()) {
        setCurrentIndex(-1);
        m_itemIndex = -1;
        return;
    }
    setCurrentIndex(index);
    m_itemIndex = index;
}

QString ComboBox::text() const
{
    return lineEdit()->text();
}

void ComboBox::setText(const QString &text)
{
    // No entry stays selected behind the text, or the list and the arrow keys would start from it.
    const QSignalBlocker blocker(this);
    setCurrentIndex(-1);
    m_itemIndex = -1;
    lineEdit()->setText(text);
}

void ComboBox::setItemHeight(int height)
{
    m_itemHeight = height;
    setItemDelegate(new FixedItemHeight(height, this));
}

void ComboBox::focusOutEvent(QFocusEvent *event)
{
    QComboBox::focusOutEvent(event);
    const Qt::FocusReason reason = event->reason();
    // Opening the own list takes the focus twice (popup, then other): not an exit.
    if (reason == Qt::PopupFocusReason || reason == Qt::ActiveWindowFocusReason
        || QApplication::activePopupWidget() != nullptr)
        return;
    emit exited();
}

}  // namespace toolkit

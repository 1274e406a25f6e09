#include "toolkit/combo_box.h"

#include <QApplication>
#include <QAbstractItemView>
#include <QFocusEvent>
#include <QKeyEvent>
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
    // Qt's completer completes without selecting the entry: the drop-down completes itself.
    setCompleter(nullptr);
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
    // Keys come to the drop-down itself (which hands them to its edit field unfiltered), to the
    // edit field when sent there, and to the list while it is open.
    installEventFilter(this);
    lineEdit()->installEventFilter(this);
    view()->installEventFilter(this);
}

bool ComboBox::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress)
        return QComboBox::eventFilter(watched, event);
    auto *key = static_cast<QKeyEvent *>(event);
    const QString typed = key->text();
    const bool character = !typed.isEmpty() && typed.at(0).isPrint()
                           && !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier
                                                    | Qt::MetaModifier));
    if (!character)
        return QComboBox::eventFilter(watched, event);
    // Typing while the list is open types into the edit field, as with the list closed.
    if (watched == view()) {
        QCoreApplication::sendEvent(lineEdit(), event);
        return true;
    }
    return complete(typed);
}

bool ComboBox::complete(const QString &typed)
{
    QLineEdit *edit = lineEdit();
    const QString text = edit->text();
    const int start = edit->hasSelectedText() ? edit->selectionStart() : edit->cursorPosition();
    const int end = edit->hasSelectedText() ? start + int(edit->selectedText().size()) : start;
    if (end < text.size())
        return false;  // typed inside the text: nothing after the caret to complete
    const QString prefix = text.left(start) + typed;
    const int found = findText(prefix, Qt::MatchStartsWith);  // the first, in any letter case
    if (found < 0)
        return false;
    {
        const QSignalBlocker blocker(this);
        setCurrentIndex(found);
    }
    const QString completed = prefix + itemText(found).mid(prefix.size());
    edit->setText(completed);
    edit->setSelection(int(completed.size()), int(prefix.size() - completed.size()));
    if (view()->isVisible())
        view()->setCurrentIndex(model()->index(found, modelColumn()));
    m_itemIndex = found;
    emit changed();
    return true;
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

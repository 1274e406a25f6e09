#pragma once
#include <QComboBox>

namespace toolkit {

// A drop-down with an edit field. itemIndex() is -1 until an entry is picked. A typed character
// completes the text before the caret to the first entry that begins with it (letter case
// aside) and selects that entry, the completed part selected so that the next character
// replaces it; text that begins no entry, and any other change of the text (deletion, paste),
// selects none. Programmatic changes raise no event.
class ComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit ComboBox(QWidget *parent = nullptr);

    int itemIndex() const { return m_itemIndex; }
    void setItemIndex(int index);  // selects an entry (its text shown) without a change event
    QString text() const;
    void setText(const QString &text);  // without a change event; itemIndex() becomes -1
    void setItemHeight(int height);      // height of each entry in the open list, in pixels
    int itemHeight() const { return m_itemHeight; }

signals:
    void changed();  // an entry picked, or the text typed or deleted (ComboBox1Change)
    void exited();   // the focus left it, not to its own list (ComboBox1Exit)

protected:
    void focusOutEvent(QFocusEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Completes the text with the typed character; false when no entry begins with it (the edit
    // field then types the character itself).
    bool complete(const QString &typed);

    int m_itemIndex = -1;
    int m_itemHeight = 0;
};

}  // namespace toolkit

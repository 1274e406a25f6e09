#pragma once
#include <QLineEdit>
#include <QString>

namespace toolkit {

// A masked edit field with the program's mask language: '0' a required digit, '9' an optional
// digit, '!' and ';1' as written (literals are kept in the text), '_' the blank shown for an
// empty place, '/' the locale's date separator. Leaving the field while its text changed since
// it took the focus and is incomplete is refused with a Russian invalid-input message; the focus
// stays. Escape restores the text it had when it took the focus.
//
// An entry begins when the focus comes to a field that was left (or never entered) and ends
// when the field is left (its exit) or hidden. The focus coming back to a field that was not
// left, whatever its reason (a message box closed, the window activated again, a refusal taking
// the focus back), is no entry: the text on entry and "changed since" stay, so that every try
// to leave is refused until Escape or a complete text.
class MaskEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit MaskEdit(QWidget *parent = nullptr);

    void setEditMask(const QString &mask);  // e.g. "!99/99/00;1;_"
    QString editMask() const { return m_mask; }
    // The text as the program reads it: every place, an empty place as a blank (four blanks
    // for an untouched "0000" field; "  .  .    " for an empty date).
    QString maskedText() const;
    void setMaskedText(const QString &text);
    bool canLeave() const;  // not modified since focus-in, or complete
    // Shows the invalid-input message and keeps (or takes back) the focus; used when leaving
    // is refused, also by the application's veto of a mouse press elsewhere.
    void refuseLeaving();

    // The program's mask in Qt's mask language: "0000;1;_" -> "9999;_",
    // "!99/99/00;1;_" -> "00.00.99;_" (with the locale's date separator).
    static QString toQtMask(const QString &mask);
    static QString invalidInputMessage();

signals:
    void exited();  // the focus left the field (after the veto); MaskEdit2Exit, MaskEdit1Exit

protected:
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool focusNextPrevChild(bool next) override;

private:
    QString m_mask;
    QString m_textOnEntry;
    bool m_entered = false;  // from an entry until the field is left
};

}  // namespace toolkit

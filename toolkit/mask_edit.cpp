#include "toolkit/mask_edit.h"

#include <QFocusEvent>
#include <QHideEvent>
#include <QKeyEvent>
#include <QPointer>
#include <QTimer>

#include "toolkit/locale_service.h"
#include "toolkit/message.h"

namespace toolkit {

namespace {

// Characters with a meaning in Qt's mask language; as literals they need a backslash.
bool isQtMaskCharacter(QChar c)
{
    return QStringView(u"AaNnXx90Dd#HhBb><!{}[]\\").contains(c);
}

QString literal(QChar c)
{
    return isQtMaskCharacter(c) ? QString(QLatin1Char('\\')) + c : QString(c);
}

// Blank places show this character while editing, and read as a blank in maskedText().
constexpr QChar kDefaultBlank = u'_';

QChar blankOf(const QString &mask)
{
    const QStringList parts = mask.split(QLatin1Char(';'));
    if (parts.size() >= 3 && !parts[2].isEmpty())
        return parts[2].at(0);
    return kDefaultBlank;
}

}  // namespace

MaskEdit::MaskEdit(QWidget *parent) : QLineEdit(parent)
{
}

QString MaskEdit::toQtMask(const QString &mask)
{
    if (mask.isEmpty())
        return QString();
    // The body ends at the first ';' that is not escaped; then "save literals" and the blank.
    QString body;
    qsizetype i = 0;
    for (; i < mask.size(); ++i) {
        const QChar c = mask.at(i);
        if (c == QLatin1Char(';'))
            break;
        if (c == QLatin1Char('\\') && i + 1 < mask.size()) {
            body += literal(mask.at(++i));
            continue;
        }
        switch (c.unicode()) {
        case '0': body += QLatin1Char('9'); break;  // a required digit
        case '9': body += QLatin1Char('0'); break;  // an optional digit
        case 'L': body += QLatin1Char('A'); break;  // a required letter
        case 'l': body += QLatin1Char('a'); break;
        case 'A': body += QLatin1Char('N'); break;  // a required letter or digit
        case 'a': body += QLatin1Char('n'); break;
        case 'C': body += QLatin1Char('X'); break;  // any required character
        case 'c': body += QLatin1Char('x'); break;
        case '#': body += QLatin1Char('#'); break;  // digit or sign, optional
        case '>': body += QLatin1Char('>'); break;
        case '<': body += QLatin1Char('<'); break;
        case '!': break;  // where blanks go: Qt keeps the places anyway
        case '/': body += literal(locale::dateSeparator()); break;
        case ':': body += QLatin1Char(':'); break;
        case '_': body += QLatin1Char(' '); break;  // a literal blank
        default: body += literal(c); break;
        }
    }
    return body + QLatin1Char(';') + blankOf(mask);
}

QString MaskEdit::invalidInputMessage()
{
    return QStringLiteral("Введено недопустимое значение. Нажмите Esc для отмены изменений");
}

void MaskEdit::setEditMask(const QString &mask)
{
    m_mask = mask;
    setInputMask(toQtMask(mask));
}

QString MaskEdit::maskedText() const
{
    if (m_mask.isEmpty())
        return text();
    QString shown = displayText();
    return shown.replace(blankOf(m_mask), QLatin1Char(' '));
}

void MaskEdit::setMaskedText(const QString &text)
{
    setText(text);
    if (hasFocus())
        m_textOnEntry = this->text();
}

bool MaskEdit::canLeave() const
{
    return !isModified() || hasAcceptableInput();
}

void MaskEdit::refuseLeaving()
{
    showMessage(invalidInputMessage());
    if (isVisible() && !hasFocus())
        setFocus(Qt::OtherFocusReason);
}

void MaskEdit::focusInEvent(QFocusEvent *event)
{
    QLineEdit::focusInEvent(event);
    if (m_entered)
        return;  // back in a field that was never left
    m_entered = true;
    m_textOnEntry = text();
    setModified(false);
    // Entered by the keyboard or the program, the whole text is selected and typing starts
    // at the first place; a click puts the cursor where it clicked.
    if (event->reason() != Qt::MouseFocusReason)
        selectAll();
}

void MaskEdit::focusOutEvent(QFocusEvent *event)
{
    QLineEdit::focusOutEvent(event);
    const Qt::FocusReason reason = event->reason();
    // Another window or a popup took the focus for a while: the field is not left.
    if (reason == Qt::PopupFocusReason || reason == Qt::ActiveWindowFocusReason)
        return;
    if (!canLeave() && isVisible()) {
        // The focus went elsewhere by a way the vetoes do not cover: take it back.
        QPointer<MaskEdit> self(this);
        QTimer::singleShot(0, this, [self] {
            if (self && self->isVisible() && !self->canLeave()) {
                self->setFocus(Qt::OtherFocusReason);
                showMessage(invalidInputMessage());
            }
        });
        return;
    }
    m_entered = false;
    emit exited();
}

void MaskEdit::hideEvent(QHideEvent *event)
{
    QLineEdit::hideEvent(event);
    // Shown again, the field is entered anew (the grids' editors are laid over another cell).
    if (!event->spontaneous())
        m_entered = false;
}

void MaskEdit::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier && isModified()) {
        setText(m_textOnEntry);
        setModified(false);
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

bool MaskEdit::focusNextPrevChild(bool next)
{
    if (!canLeave()) {
        refuseLeaving();
        return true;
    }
    return QLineEdit::focusNextPrevChild(next);
}

}  // namespace toolkit

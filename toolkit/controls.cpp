#include "toolkit/controls.h"

#include <QEvent>
#include <QFont>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPixmap>

#include "toolkit/handler_guard.h"

namespace toolkit {

Button::Button(const QString &caption, QWidget *parent) : QPushButton(caption, parent)
{
    // Qt clicks a focused button on Enter only while it is auto-default. The windows are no
    // dialogs, so that makes no button the default of an edit field's Enter.
    setAutoDefault(true);
    setDefault(false);
}

BitBtn::BitBtn(const QString &caption, QWidget *parent) : Button(caption, parent)
{
}

void BitBtn::setGlyph(const QString &resource, int size)
{
    const QPixmap picture(resource);
    if (picture.isNull()) {  // a missing picture leaves the button without one
        setIcon(QIcon());
        return;
    }
    setIcon(QIcon(picture));
    setIconSize(QSize(size, size));
}

Image::Image(QWidget *parent) : QLabel(parent)
{
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setScaledContents(false);
}

void Image::setPicture(const QString &resource)
{
    setPixmap(QPixmap(resource));  // a missing picture shows nothing
}

void Image::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        event->accept();
    else
        QLabel::mousePressEvent(event);
}

void Image::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        event->accept();
        emit clicked();
        return;
    }
    QLabel::mouseReleaseEvent(event);
}

Edit::Edit(QWidget *parent) : QLineEdit(parent)
{
}

bool Edit::event(QEvent *event)
{
    // Ahead of QLineEdit's own handling, which takes Tab for the focus move before any key
    // handler would see it.
    if (event->type() == QEvent::KeyPress && onKeyPress) {
        const QString text = static_cast<QKeyEvent *>(event)->text();
        if (!text.isEmpty()) {
            QChar key = text.front();
            guarded(window(), [this, &key] { onKeyPress(key); });
            if (key.isNull())
                return true;
        }
    }
    return QLineEdit::event(event);
}

QString faceName(Face face)
{
    switch (face) {
    case Face::SansSerif:
        return QStringLiteral("MS Sans Serif");
    case Face::Arial:
        return QStringLiteral("Arial");
    case Face::ArialNarrow:
        break;
    }
    return QStringLiteral("Arial Narrow");
}

void place(QWidget *control, int left, int top, int width, int height)
{
    control->setGeometry(left, top, width, height);
}

void setFont(QWidget *control, Font font)
{
    QFont qtFont(faceName(font.face));
    qtFont.setPixelSize(font.pixelSize);
    qtFont.setBold(font.bold);
    qtFont.setItalic(font.italic);
    control->setFont(qtFont);
}

QLabel *addLabel(QWidget *parent, const QString &text, QRect at, Font font)
{
    auto *label = new QLabel(text, parent);
    label->setGeometry(at);
    setFont(label, font);
    return label;
}

QLabel *addLabel(QWidget *parent, const QString &text, QPoint at, Font font)
{
    auto *label = new QLabel(text, parent);
    setFont(label, font);
    label->move(at);
    label->adjustSize();
    return label;
}

BitBtn *addBitBtn(QWidget *parent, const QString &caption, QRect at, Font font)
{
    auto *button = new BitBtn(caption, parent);
    button->setGeometry(at);
    setFont(button, font);
    return button;
}

}  // namespace toolkit

#include "toolkit/controls.h"

#include <QFont>
#include <QMouseEvent>
#include <QPixmap>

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

void place(QWidget *control, int left, int top, int width, int height)
{
    control->setGeometry(left, top, width, height);
}

void setFont(QWidget *control, const QString &family, int pixelSize, bool bold, bool italic)
{
    QFont font(family);
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    font.setItalic(italic);
    control->setFont(font);
}

}  // namespace toolkit

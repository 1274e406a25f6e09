#pragma once
#include <QLabel>
#include <QPushButton>
#include <QString>

namespace toolkit {

// A push button. A click, Space, or Enter while it has the focus clicks it, as the program's
// users know it; it is never the window's default button, so Enter in an edit field of the
// window clicks nothing.
class Button : public QPushButton {
    Q_OBJECT
public:
    explicit Button(const QString &caption, QWidget *parent = nullptr);
};

// A button with an optional picture beside its caption.
class BitBtn : public Button {
    Q_OBJECT
public:
    explicit BitBtn(const QString &caption, QWidget *parent = nullptr);
    void setGlyph(const QString &resource, int size);  // picture of size x size pixels
};

// A picture shown unscaled and cut to the control, with a tooltip and a click event.
class Image : public QLabel {
    Q_OBJECT
public:
    explicit Image(QWidget *parent = nullptr);
    void setPicture(const QString &resource);
signals:
    void clicked();
protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
};

// Places a control at design pixels and sets its font ("Arial", "Arial Narrow", "MS Sans Serif"
// with a pixel size); small helpers so that each window's layout reads like its table.
void place(QWidget *control, int left, int top, int width, int height);
void setFont(QWidget *control, const QString &family, int pixelSize, bool bold = false,
             bool italic = false);

}  // namespace toolkit

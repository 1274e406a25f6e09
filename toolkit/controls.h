#pragma once
#include <QLabel>
#include <QPushButton>
#include <QString>

namespace toolkit {

// A push button with an optional picture; never a default button (Return in an edit field must
// not click it).
class BitBtn : public QPushButton {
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

#pragma once
#include <QChar>
#include <QLabel>
#include <QLineEdit>
#include <QPoint>
#include <QPushButton>
#include <QRect>
#include <QString>
#include <functional>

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

// A one-line edit field with a key-press event: each typed character (Backspace as QChar(8),
// Enter as QChar(13), Tab as QChar(9)) goes to onKeyPress, run under the general error
// reporting, before the field sees the key. A key the handler sets to QChar() is swallowed;
// otherwise the key goes on to the field as it was typed.
class Edit : public QLineEdit {
    Q_OBJECT
public:
    explicit Edit(QWidget *parent = nullptr);
    std::function<void(QChar &key)> onKeyPress;

protected:
    bool event(QEvent *event) override;
};

// The faces the windows are drawn in, and a font of one of them at a pixel size.
enum class Face { SansSerif, Arial, ArialNarrow };
struct Font {
    Face face;
    int pixelSize;
    bool bold = false;
    bool italic = false;
};
QString faceName(Face face);  // "MS Sans Serif", "Arial", "Arial Narrow"
// The caption font of the windows' picture buttons.
inline constexpr Font kButtonFont{Face::ArialNarrow, 16};

// Small helpers so that each window's layout reads like its table: a control placed at design
// pixels, its font, a label placed (or, given its top-left corner only, sized to its text) and a
// picture button in the button font.
void place(QWidget *control, int left, int top, int width, int height);
void setFont(QWidget *control, Font font);
QLabel *addLabel(QWidget *parent, const QString &text, QRect at, Font font);
QLabel *addLabel(QWidget *parent, const QString &text, QPoint at, Font font);
BitBtn *addBitBtn(QWidget *parent, const QString &caption, QRect at, Font font = kButtonFont);

}  // namespace toolkit

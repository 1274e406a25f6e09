#pragma once
#include <QMainWindow>
#include <QMargins>
#include <QMenuBar>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <initializer_list>
#include <vector>

class QEventLoop;

namespace toolkit {

enum Anchor { AnchorLeft = 1, AnchorTop = 2, AnchorRight = 4, AnchorBottom = 8 };
enum class Placement { DesktopCenter, MainFormCenter, DesignPosition };

// A window's menu bar: one line of kHeight pixels whatever height its font would give it.
// FormBase holds any menu bar of a window to that height and counts it in the outer size.
class MenuBar : public QMenuBar {
    Q_OBJECT
public:
    using QMenuBar::QMenuBar;
    static constexpr int kHeight = 20;
    QSize sizeHint() const override { return {QMenuBar::sizeHint().width(), kHeight}; }
    QSize minimumSizeHint() const override
    {
        return {QMenuBar::minimumSizeHint().width(), kHeight};
    }
    int heightForWidth(int) const override { return kHeight; }
    // Enters the keyboard mode the Alt key gives (the first menu marked, the arrows move
    // between the menus), or leaves it: the platform's F10.
    void toggleKeyboardMode();
};

// Where a window's outer frame of size `outer` goes for the wanted top left corner: moved as
// little as needed to lie inside the available area of the screen at `near` (a window larger
// than that area keeps its top left corner in it).
QPoint keptOnScreen(QPoint frameTopLeft, QSize outer, QPoint near);

// A window of the program. Controls are children of client(), placed in design pixels of the
// client area (below the menu bar, if any). Closing a window hides it; closing the main window
// (the first FormBase created by the Application) ends the program.
class FormBase : public QMainWindow {
    Q_OBJECT
public:
    explicit FormBase(QWidget *parent = nullptr);

    QWidget *client() const { return m_client; }
    // The client area's design size; the window is resized so that client() has this size.
    void setClientSize(int width, int height);
    void setBackground(const QColor &color);
    void setPlacement(Placement placement, QPoint designPosition = {});
    // Keeps the control's distance to the given edges when the window is resized; a control
    // anchored left and right (top and bottom) stretches.
    void anchor(QWidget *control, int anchors);
    // The tab order of the window's controls, first to last (Tab and Shift+Tab follow it). A
    // window shown for the first time starts on the first of them that can take the focus; a
    // window shown again starts on the control it was left on, as long as that one can still
    // take the focus. Without a tab order the window's focus chain counts.
    void setTabOrder(std::initializer_list<QWidget *> controls);

    void showModal();     // returns when the window is closed; other windows take no input
    void showModeless();  // makes it visible (placed and focused when it was hidden); returns at once
    bool isModalShown() const { return m_modalLoop != nullptr; }

signals:
    void resized();  // FormResize
    void closing();  // before the window hides (any way of closing)

protected:
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // `design` is the control's rectangle at client size `clientAtDesign`; `applied` the last
    // rectangle the anchors gave it (a control the program moved since is taken as it is).
    struct Anchored {
        QPointer<QWidget> control;
        int anchors;
        QRect design;
        QSize clientAtDesign;
        QRect applied;
    };
    void place();
    void startFocus();
    QMargins frameGuess() const;
    void fitToClientSize();
    void applyAnchors();
    QWidget *m_client = nullptr;
    QSize m_clientSize;
    QSize m_lastClient;  // the client size the anchors were last applied for
    bool m_shownBefore = false;
    std::vector<Anchored> m_anchored;
    Placement m_placement = Placement::DesktopCenter;
    QPoint m_designPosition;
    std::vector<QPointer<QWidget>> m_tabOrder;
    // The frame the last placement counted with, while the window manager's frame may still
    // come; once it is known and differs, the window is placed again.
    QMargins m_placedWithFrame;
    bool m_frameMayCome = false;
    QEventLoop *m_modalLoop = nullptr;
};

}  // namespace toolkit

/*
 * Checks how toolkit windows behave when they are shown, closed, resized, placed and focused, and
 * how the application object picks its main window and ends its loop. The fixture-based tests
 * prepare a window first and show it afterwards, because sizes, anchors and placement take effect
 * from that design state. Several of them hide and show the same window again to separate what it
 * keeps, such as its size or focused control, from what is worked out anew, such as its position.
 * The application tests do without the fixture and rely on the running application object.
 */
#include <QApplication>
#include <QComboBox>
#include <QFont>
#include <QFontInfo>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <memory>
#include <vector>

#include "tests/toolkit/toolkit_fixture.h"
#include "toolkit/application.h"
#include "toolkit/form_base.h"
#include "toolkit/message.h"

namespace {

using toolkit::FormBase;

class FormBaseTest : public ToolkitTest {};

TEST_F(FormBaseTest, ModalWindowsNestTwoDeepAndBlockTheOthers)
{
    FormBase outer, inner;
    outer.setClientSize(300, 200);
    inner.setClientSize(200, 100);
    auto *behind = new QPushButton(QStringLiteral("Позади"), window->client());
    behind->setGeometry(10, 10, 80, 30);
    // Counts clicks over the whole test, so the blocked click and the later allowed one are judged
    // by the same counter.
    QSignalSpy behindClicks(behind, &QPushButton::clicked);
    showWindow();

    std::vector<std::string> steps;
    // The hook runs from within showModal() and is entered a second time here: showing inner
    // during outer's turn calls it for inner before the first call has returned. The order of the
    // recorded steps proves that nesting.
    toolkit::setModalHook([&](FormBase &shown) {
        if (&shown == &outer) {
            steps.push_back("outer shown");
            EXPECT_EQ(QApplication::activeModalWidget(), &outer);
            inner.showModal();  // returns when inner is closed
            steps.push_back("inner returned");
            EXPECT_TRUE(outer.isModalShown());
            // Without this close the outer showModal() would have nothing to end it, and the test
            // would hang.
            outer.close();
        } else {
            steps.push_back("inner shown");
            EXPECT_TRUE(outer.isModalShown());
            EXPECT_TRUE(inner.isModalShown());
            EXPECT_EQ(QApplication::activeModalWidget(), &inner);
            // Through the window system, as a user's click comes: blocked.
            QTest::mouseClick(behind->window()->windowHandle(), Qt::LeftButton, {},
                              behind->mapTo(behind->window(), QPoint(5, 5)));
            inner.close();
        }
    });
    outer.showModal();
    steps.push_back("outer returned");
    EXPECT_EQ(steps, (std::vector<std::string>{"outer shown", "inner shown", "inner returned",
                                               "outer returned"}));
    EXPECT_FALSE(outer.isVisible());
    EXPECT_FALSE(inner.isVisible());
    EXPECT_FALSE(outer.isModalShown());
    EXPECT_EQ(behindClicks.count(), 0);
    // The windows behind take input again.
    QTest::mouseClick(behind->window()->windowHandle(), Qt::LeftButton, {},
                      behind->mapTo(behind->window(), QPoint(5, 5)));
    // One click in total: the blocked click was dropped and not merely held back until the modal
    // windows had gone.
    EXPECT_EQ(behindClicks.count(), 1);
}

TEST_F(FormBaseTest, ClosingHidesTheWindowAndKeepsItsState)
{
    auto *button = new QPushButton(QStringLiteral("Кнопка"), window->client());
    button->setText(QStringLiteral("изменено"));
    QSignalSpy closing(window.get(), &FormBase::closing);
    showWindow();
    window->resize(window->width() + 30, window->height() + 20);
    // Read back instead of computed, so the later comparison uses the size the window really took.
    const QSize resizedByUser = window->size();
    EXPECT_TRUE(window->close());
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(closing.count(), 1);
    window->showModeless();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(button->text(), QStringLiteral("изменено"));
    EXPECT_EQ(window->size(), resizedByUser);

    // Escape closes nothing.
    QTest::keyClick(window.get(), Qt::Key_Escape);
    EXPECT_TRUE(window->isVisible());
}

TEST_F(FormBaseTest, AnchorsKeepDistancesAndStretch)
{
    window->setClientSize(400, 300);
    QWidget *area = window->client();
    // The design rectangle belongs to a client area of 400 by 300, the other one to the same area
    // grown by 100 by 40.
    struct Case { const char *name; int anchors; QRect design; QRect after; };
    const Case cases[] = {
        {"left top", toolkit::AnchorLeft | toolkit::AnchorTop, {10, 10, 50, 20}, {10, 10, 50, 20}},
        {"right", toolkit::AnchorTop | toolkit::AnchorRight, {300, 10, 50, 20}, {400, 10, 50, 20}},
        {"bottom", toolkit::AnchorLeft | toolkit::AnchorBottom, {10, 250, 50, 20},
         {10, 290, 50, 20}},
        {"all four", toolkit::AnchorLeft | toolkit::AnchorTop | toolkit::AnchorRight
                         | toolkit::AnchorBottom, {20, 40, 360, 200}, {20, 40, 460, 240}},
        {"right bottom", toolkit::AnchorRight | toolkit::AnchorBottom, {340, 260, 50, 30},
         {440, 300, 50, 30}},
    };
    std::vector<QWidget *> controls;
    for (const Case &c : cases) {
        auto *control = new QWidget(area);
        control->setGeometry(c.design);
        // The control gets its geometry before it is anchored, while the client area still has its
        // design size. The "right" case ends at 300 + 50 = 350 and so keeps 50 pixels to the edge
        // at 400; in an area 500 wide its left side has to be at 500 - 50 - 50 = 400.
        window->anchor(control, c.anchors);
        controls.push_back(control);
    }
    showWindow();
    // Showing the window must not move anything yet, since the client area still has its design
    // size.
    for (std::size_t i = 0; i < controls.size(); ++i)
        EXPECT_EQ(controls[i]->geometry(), cases[i].design) << cases[i].name;

    QSignalSpy resized(window.get(), &FormBase::resized);
    window->resize(window->width() + 100, window->height() + 40);
    QCoreApplication::processEvents();
    EXPECT_EQ(area->size(), QSize(500, 340));
    // The number of resize events is up to the window system, so the test asks for at least one.
    EXPECT_GE(resized.count(), 1);
    for (std::size_t i = 0; i < controls.size(); ++i)
        EXPECT_EQ(controls[i]->geometry(), cases[i].after) << cases[i].name;
}

TEST_F(FormBaseTest, ClientSizeLeavesRoomForTheMenuBar)
{
    window->menuBar()->addMenu(QStringLiteral("Файл"));
    window->setClientSize(320, 200);
    showWindow();
    EXPECT_EQ(window->client()->size(), QSize(320, 200));
    // The 200 pixels are for the client area alone; the menu bar adds its height to the window on
    // top of them.
    EXPECT_GT(window->height(), 200);
    EXPECT_GE(window->client()->y(), window->menuBar()->height());
}

TEST_F(FormBaseTest, PlacementBeforeEachShow)
{
    window->setPlacement(toolkit::Placement::DesignPosition, QPoint(46, 34));
    showWindow();
    EXPECT_EQ(window->pos(), QPoint(46, 34));
    window->move(200, 200);
    window->showModeless();  // already visible: stays where it is
    EXPECT_EQ(window->pos(), QPoint(200, 200));
    window->hide();
    window->showModeless();
    // The move to (200, 200) is lost by hiding: a showing from the hidden state applies the
    // placement again, whereas the call on the visible window left the position alone.
    EXPECT_EQ(window->pos(), QPoint(46, 34));

    // A design position the screen has no room at keeps the window inside the screen.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    window->hide();
    // With its top left corner on the last pixel of the screen, nearly the whole window would lie
    // outside if it were not moved back.
    window->setPlacement(toolkit::Placement::DesignPosition, screen.bottomRight());
    window->showModeless();
    EXPECT_TRUE(screen.contains(window->frameGeometry())) << window->frameGeometry().x() << ","
                                                          << window->frameGeometry().y();
    window->hide();
    window->setPlacement(toolkit::Placement::DesignPosition, QPoint(-40, -30));
    window->showModeless();
    // The frame is compared and not the client area, so the title bar and borders have to be on
    // the screen too.
    EXPECT_EQ(window->frameGeometry().topLeft(), screen.topLeft());

    FormBase centred;
    centred.setClientSize(200, 100);
    centred.setPlacement(toolkit::Placement::DesktopCenter);
    centred.showModeless();
    // Centres are whole pixels, so sizes of different parity can leave a difference of one.
    EXPECT_LE(std::abs(centred.frameGeometry().center().x() - screen.center().x()), 1);
    EXPECT_LE(std::abs(centred.frameGeometry().center().y() - screen.center().y()), 1);
}

// The first showing starts on the first control of the tab order that can take the focus,
// whatever order the controls were made in; shown again, the window keeps the control it was
// left on, unless that one can no longer take the focus.
TEST_F(FormBaseTest, FirstFocusFollowsTheTabOrderAndAShowingAgainKeepsTheLastControl)
{
    FormBase form;
    form.setClientSize(300, 200);
    auto *combo = new QComboBox(form.client());  // made first, with an edit field of its own
    combo->setEditable(true);
    auto *hidden = new QPushButton(QStringLiteral("Скрыта"), form.client());
    auto *close = new QPushButton(QStringLiteral("Закрыть"), form.client());
    auto *save = new QPushButton(QStringLiteral("Сохранить"), form.client());
    hidden->hide();
    // The tab order starts with a hidden button and ends with the combo box that was made first,
    // so neither "first in the list" nor "first created" gives the expected button.
    form.setTabOrder({hidden, close, save, combo});

    form.showModeless();
    // There is no focus widget before the window is active, so the check after this line needs the
    // wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    EXPECT_EQ(QApplication::focusWidget(), close);

    // Offscreen a window shown again is not made the active window once more: what it starts
    // on is its focus child (the real-X tests see the focus itself).
    save->setFocus(Qt::TabFocusReason);
    form.hide();
    form.showModeless();
    EXPECT_EQ(form.focusWidget(), save);

    // Hidden while the window was hidden, the control cannot take the focus any more.
    form.hide();
    save->hide();
    form.showModeless();
    // The remembered button is out, so the search starts over at the head of the tab order and
    // skips the hidden entry again.
    EXPECT_EQ(form.focusWidget(), close);
}

TEST(ApplicationTest, QtTextsAreRussianAndTheDesignFontHasItsStandIn)
{
    // The Russian text can come only from an installed translator; without one, translate() gives
    // back the source text "&Undo".
    EXPECT_EQ(QCoreApplication::translate("QLineEdit", "&Undo"),
              QStringLiteral("&Отменить действие"));
    QFont designFont(QStringLiteral("MS Sans Serif"));
    designFont.setPixelSize(11);
    // QFontInfo names the font that was really matched, while QFont itself would just repeat the
    // requested family.
    EXPECT_EQ(QFontInfo(designFont).family(), QStringLiteral("Liberation Sans"));
}

TEST(ApplicationTest, FirstWindowIsTheMainWindowAndClosingItEndsTheLoop)
{
    auto *app = qobject_cast<toolkit::Application *>(QCoreApplication::instance());
    ASSERT_NE(app, nullptr);
    // Windows of earlier tests must not count, because the first form created after this call
    // becomes the main one.
    toolkit::Application::forgetForms();
    FormBase *main = nullptr;
    FormBase *second = nullptr;
    app->createForm(main);
    app->createForm(second);
    // The test owns both windows from here on and deletes them itself before the last check.
    std::unique_ptr<FormBase> ownMain(main), ownSecond(second);
    main->setClientSize(300, 200);
    second->setClientSize(100, 100);
    second->setPlacement(toolkit::Placement::MainFormCenter);
    EXPECT_EQ(toolkit::Application::mainForm(), main);

    QSignalSpy closing(main, &FormBase::closing);
    bool secondCentred = false;
    // A zero timer fires only once the loop started by run() is turning, and the captured locals
    // are still alive then.
    QTimer::singleShot(0, [&] {
        second->showModeless();
        const QPoint offset = second->frameGeometry().center() - main->frameGeometry().center();
        secondCentred = std::abs(offset.x()) <= 1 && std::abs(offset.y()) <= 1;
        main->close();  // the program ends though another window is shown
    });
    // If closing the main window did not end the loop, this would end it with 1, and the check of
    // run() would fail instead of the test hanging.
    QTimer::singleShot(5000, [] { QCoreApplication::exit(1); });  // the test's own way out
    EXPECT_EQ(app->run(), 0);
    EXPECT_TRUE(secondCentred);
    EXPECT_EQ(closing.count(), 1);

    ownSecond.reset();
    ownMain.reset();
    EXPECT_EQ(toolkit::Application::mainForm(), nullptr);  // the next window set starts anew
}

}  // namespace

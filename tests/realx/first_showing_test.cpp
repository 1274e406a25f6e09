#include <QApplication>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QWidget>

#include "forms/Unit1.h"
#include "forms/Unit2.h"
#include "forms/Unit3.h"
#include "forms/Unit4.h"
#include "forms/Unit5.h"
#include "forms/Unit6.h"
#include "tests/realx/realx_fixture.h"
#include "toolkit/combo_box.h"
#include "toolkit/controls.h"
#include "toolkit/string_grid.h"

namespace realx {
namespace {

// Where a window shows first: its outer frame centred over `around` to the pixel (an odd
// difference of sizes leaves half a pixel to one side).
::testing::AssertionResult centredOver(const QRect &frame, const QRect &around)
{
    const int dx = 2 * (frame.x() - around.x()) - (around.width() - frame.width());
    const int dy = 2 * (frame.y() - around.y()) - (around.height() - frame.height());
    if (std::abs(dx) <= 1 && std::abs(dy) <= 1)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "frame " << frame.x() << "," << frame.y() << " " << frame.width() << "x"
           << frame.height() << " is off the centre of " << around.x() << "," << around.y() << " "
           << around.width() << "x" << around.height() << " by " << dx / 2.0 << ", " << dy / 2.0;
}

class FirstShowing : public RealXTest {
protected:
    // Gives the window up to three seconds to stand centred over `around` (the frame is read
    // from the X server on this thread, so the wait polls here, not on the program's thread).
    void waitForFrame(QWidget *window, const QRect &around)
    {
        for (int i = 0; i < 100 && !centredOver(outerFrame(window), around); ++i)
            settle();
    }

    void SetUp() override
    {
        RealXTest::SetUp();
        writeProgramTables();
        startProgram();
    }

    QWidget *focus()
    {
        return onProgram([] { return QApplication::focusWidget(); });
    }
};

TEST_F(FirstShowing, SpaceRightAfterOpeningClosesTheReceiptsAndTheValueWindow)
{
    click(Form1->BitBtn6);  // "Приход"
    ASSERT_TRUE(waitForActive(Form5));
    EXPECT_EQ(focus(), Form5->BitBtn1);  // "Закрыть", tab order 0
    key("space");
    EXPECT_TRUE(waitUntil([] { return !Form5->isVisible(); })) << "Space did not close it";
    EXPECT_TRUE(noMessage());
    EXPECT_TRUE(onProgram([] { return Form5->ComboBox1->text().isEmpty(); }));

    click(Form1->BitBtn6);
    ASSERT_TRUE(waitForActive(Form5));
    click(Form5->BitBtn4);  // "Сумма прихода"
    ASSERT_TRUE(waitForActive(Form6));
    EXPECT_EQ(focus(), Form6->BitBtn1);  // "Закрыть" before the grid
    key("space");
    EXPECT_TRUE(waitUntil([] { return !Form6->isVisible(); })) << "Space did not close it";
    EXPECT_TRUE(noMessage());
}

// On the platform a hidden window keeps its focused control: shown again, it starts there.
TEST_F(FirstShowing, AWindowShownAgainStartsWhereItWasLeft)
{
    if (!windowManagerRuns())
        GTEST_SKIP() << "closing a window other than by its own button needs a window manager";
    click(Form1->BitBtn6);
    ASSERT_TRUE(waitForActive(Form5));
    key("Tab");
    ASSERT_EQ(focus(), Form5->BitBtn2);  // "Сохранить", tab order 1
    key("F4", {QStringLiteral("Alt")});  // the close request, through the window manager
    ASSERT_TRUE(waitUntil([] { return !Form5->isVisible(); }));
    click(Form1->BitBtn6);
    ASSERT_TRUE(waitForActive(Form5));
    EXPECT_EQ(focus(), Form5->BitBtn2);

    // The main window is back on "Приход", which took the focus with the click.
    key("F4", {QStringLiteral("Alt")});
    ASSERT_TRUE(waitUntil([] { return !Form5->isVisible(); }));
    ASSERT_TRUE(waitForActive(Form1));
    EXPECT_EQ(focus(), Form1->BitBtn6);
}

TEST_F(FirstShowing, EveryWindowIsPlacedFromItsFirstShowingOn)
{
    EXPECT_EQ(focus(), static_cast<QWidget *>(Form1->Edit2));  // the search box, tab order 0
    const QRect screen = onProgram([] { return QGuiApplication::primaryScreen()->availableGeometry(); });
    // On a loaded machine the manager's frame and the program's placement after it may come a
    // moment after the activation: wait for them (a window that stays off the centre fails).
    waitForFrame(Form1, screen);
    const QRect main = outerFrame(Form1);
    EXPECT_TRUE(centredOver(main, screen)) << "main window";

    struct Case {
        const char *name;
        QWidget *window;
        std::function<void()> open;
        std::function<void()> close;
    };
    const Case cases[] = {
        {"receipts", Form5, [&] { click(Form1->BitBtn6); }, [&] { click(Form5->BitBtn1); }},
        {"receipts again", Form5, [&] { click(Form1->BitBtn6); }, [] {}},
        {"value", Form6, [&] { click(Form5->BitBtn4); },
         [&] {
             click(Form6->BitBtn1);
             click(Form5->BitBtn1);
         }},
        {"balances report", Form2, [&] { click(Form1->BitBtn2); }, [&] { click(Form2->BitBtn1); }},
        {"card index", Form3, [&] { click(Form1->BitBtn3); }, [&] { click(Form3->BitBtn1); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.open();
        ASSERT_TRUE(waitForActive(c.window));
        // Centred once the frame has come (at its activation where the machine is quick), and
        // still after the window manager had its say.
        waitForFrame(c.window, main);
        EXPECT_TRUE(centredOver(outerFrame(c.window), main));
        settle();
        EXPECT_TRUE(centredOver(outerFrame(c.window), main));
        EXPECT_EQ(outerFrame(Form1), main);
        c.close();
    }
    ASSERT_TRUE(waitUntil([] { return !Form5->isVisible() && !Form6->isVisible(); }));

    // The About window stands at its design place, frame included.
    const QPoint menu = onProgram([] {
        return Form1->menuBar()->mapToGlobal(Form1->menuBar()->actionGeometry(Form1->N11).center());
    });
    clickAt(menu);
    ASSERT_TRUE(waitUntil([] { return Form1->N11->menu()->isVisible(); }));
    const QPoint item = onProgram([] {
        QMenu *list = Form1->N11->menu();
        return list->mapToGlobal(list->actionGeometry(Form1->N12).center());
    });
    clickAt(item);
    ASSERT_TRUE(waitForActive(Form4));
    EXPECT_EQ(outerFrame(Form4).topLeft(), QPoint(460, 340));
    click(Form4->Button1);
    EXPECT_TRUE(waitUntil([] { return !Form4->isVisible(); }));
}

}  // namespace
}  // namespace realx

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include "forms/Unit1.h"
#include "forms/Unit4.h"
#include "tests/forms/window_set_fixture.h"
#include "toolkit/controls.h"

namespace {

class AboutWindowTest : public WindowSetTest {
protected:
    // A quit asked for while no application loop runs (an earlier test that ended the
    // program) makes every later event loop return at once, so no window could be shown
    // modally. Running the application loop once, ended at once, clears it.
    static void endPendingQuit()
    {
        QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
        QCoreApplication::exec();
    }

    void SetUp() override
    {
        WindowSetTest::SetUp();
        endPendingQuit();
        testsupport::writeCatalogue(dir.path(), {{"Болт М8", 1.5}});
        startProgram();
    }
};

TEST_F(AboutWindowTest, MenuItemShowsItModallyAndOkClosesIt)
{
    bool okClosedIt = false;
    whenModal(
        [&](toolkit::FormBase &window) {
            ASSERT_EQ(&window, Form4);
            EXPECT_EQ(window.windowTitle(), QStringLiteral("О программе"));
            EXPECT_TRUE(Form4->isModalShown());
            EXPECT_EQ(Form4->pos(), QPoint(460, 340));
            EXPECT_EQ(Form4->client()->size(), QSize(313, 281));
            // While it is shown the main window takes no input.
            EXPECT_EQ(QApplication::activeModalWidget(), Form4);
            QTest::mouseClick(Form4->Button1, Qt::LeftButton);
            okClosedIt = !Form4->isVisible();
        },
        [] { Form1->N12->trigger(); });
    EXPECT_TRUE(okClosedIt);
    EXPECT_FALSE(Form4->isModalShown());
    EXPECT_EQ(modalShown, QList<toolkit::FormBase *>{Form4});
    EXPECT_FALSE(Form4->isVisible());
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();

    // Shown again, it is the same window and "ОК" closes it again.
    whenModal([&](toolkit::FormBase &) { QTest::mouseClick(Form4->Button1, Qt::LeftButton); },
              [] { Form1->N12->trigger(); });
    EXPECT_EQ(modalShown.size(), 2);
    EXPECT_FALSE(Form4->isVisible());
}

TEST_F(AboutWindowTest, EnterOnTheFocusedOkClosesIt)
{
    bool enterClosedIt = false;
    whenModal(
        [&](toolkit::FormBase &) {
            Form4->Button1->setFocus();
            ASSERT_TRUE(Form4->Button1->hasFocus());
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            enterClosedIt = !Form4->isVisible();
        },
        [] { Form1->N12->trigger(); });
    EXPECT_TRUE(enterClosedIt);
    EXPECT_FALSE(Form4->isModalShown());
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
}

TEST_F(AboutWindowTest, PicturesAreLoadedUnscaledAndCutToTheirControls)
{
    struct Case { const char *name; toolkit::Image *image; QRect control; QSize picture; };
    const Case cases[] = {
        {"Image3", Form4->Image3, {0, 0, 313, 33}, {367, 36}},
        {"Image1", Form4->Image1, {8, 40, 305, 185}, {340, 182}},
        {"Image2", Form4->Image2, {0, 224, 313, 57}, {340, 55}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(c.image, nullptr);
        EXPECT_EQ(c.image->geometry(), c.control);
        const QPixmap shown = c.image->pixmap();
        ASSERT_FALSE(shown.isNull());
        EXPECT_EQ(shown.size(), c.picture);
        EXPECT_FALSE(c.image->hasScaledContents());
    }
}

TEST_F(AboutWindowTest, LabelAndButtonLieOverThePictures)
{
    Form4->showModeless();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Form4));
    QWidget *client = Form4->client();
    EXPECT_EQ(client->childAt(150, 10), Form4->Label1);
    EXPECT_EQ(client->childAt(20, 10), Form4->Image3);
    EXPECT_EQ(client->childAt(160, 255), Form4->Button1);
    EXPECT_EQ(client->childAt(20, 255), Form4->Image2);
    EXPECT_EQ(Form4->Label1->text(), QStringLiteral("Склад"));
    EXPECT_EQ(Form4->Button1->text(), QStringLiteral("ОК"));
    // The label keeps its design place and is 56 wide, or wider where the face's letters
    // need it: nothing of "Склад" is cut.
    EXPECT_EQ(Form4->Label1->geometry().topLeft(), QPoint(136, 0));
    EXPECT_EQ(Form4->Label1->height(), 29);
    EXPECT_GE(Form4->Label1->width(), 56);
    const QFontMetrics metrics(Form4->Label1->font());
    const QRect ink = metrics.tightBoundingRect(Form4->Label1->text());
    EXPECT_LE(ink.right() + 1, Form4->Label1->width());
    EXPECT_LE(metrics.height(), Form4->Label1->height());
    Form4->close();
}

}  // namespace

#include <QImage>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "tests/toolkit/toolkit_fixture.h"
#include "toolkit/controls.h"

namespace {

class ControlsTest : public ToolkitTest {};

TEST_F(ControlsTest, ButtonIsNeverTheDefaultAndShowsItsPictureAtTheGivenSize)
{
    QTemporaryDir dir;
    const QString picture = dir.filePath(QStringLiteral("save.png"));
    QImage(40, 40, QImage::Format_RGB32).save(picture);

    auto *edit = new QLineEdit(window->client());
    auto *button = new toolkit::BitBtn(QStringLiteral("Сохранить"), window->client());
    button->setGeometry(10, 40, 113, 33);
    button->setGlyph(picture, 24);
    EXPECT_FALSE(button->icon().isNull());
    EXPECT_EQ(button->iconSize(), QSize(24, 24));
    auto *plain = new toolkit::BitBtn(QStringLiteral("Приход"), window->client());
    plain->setGlyph(QStringLiteral(":/no/such/picture.png"), 28);
    EXPECT_TRUE(plain->icon().isNull());

    QSignalSpy clicks(button, &QPushButton::clicked);
    showWindow();
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(clicks.count(), 0);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(clicks.count(), 1);
}

TEST_F(ControlsTest, PictureIsClickedByAReleaseInsideIt)
{
    auto *image = new toolkit::Image(window->client());
    toolkit::place(image, 20, 20, 25, 33);
    image->setToolTip(QStringLiteral("Найти"));
    QSignalSpy clicks(image, &toolkit::Image::clicked);
    showWindow();
    QTest::mouseClick(image, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(clicks.count(), 1);
    QTest::mouseClick(image, Qt::RightButton, {}, QPoint(5, 5));
    QTest::mousePress(image, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseRelease(image, Qt::LeftButton, {}, QPoint(60, 5));  // let go outside
    EXPECT_EQ(clicks.count(), 1);
    EXPECT_EQ(image->geometry(), QRect(20, 20, 25, 33));
    EXPECT_EQ(image->toolTip(), QStringLiteral("Найти"));
}

}  // namespace

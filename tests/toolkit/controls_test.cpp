#include <QImage>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "tests/toolkit/toolkit_fixture.h"
#include "toolkit/controls.h"
#include "engine/error.h"

namespace {

class ControlsTest : public ToolkitTest {};

TEST_F(ControlsTest, ButtonShowsItsPictureAtTheGivenSize)
{
    QTemporaryDir dir;
    const QString picture = dir.filePath(QStringLiteral("save.png"));
    QImage(40, 40, QImage::Format_RGB32).save(picture);

    auto *button = new toolkit::BitBtn(QStringLiteral("Сохранить"), window->client());
    button->setGlyph(picture, 24);
    EXPECT_FALSE(button->icon().isNull());
    EXPECT_EQ(button->iconSize(), QSize(24, 24));
    auto *plain = new toolkit::BitBtn(QStringLiteral("Приход"), window->client());
    plain->setGlyph(QStringLiteral(":/no/such/picture.png"), 28);
    EXPECT_TRUE(plain->icon().isNull());
}

// Enter, the keypad's Enter and Space click the focused button, once each; Enter in an edit
// field of the same window clicks no button, however many buttons there are.
TEST_F(ControlsTest, EnterClicksTheFocusedButtonAndNothingFromAnEditField)
{
    auto *edit = new QLineEdit(window->client());
    edit->setGeometry(10, 10, 100, 21);
    auto *bitBtn = new toolkit::BitBtn(QStringLiteral("Сохранить"), window->client());
    bitBtn->setGeometry(10, 40, 113, 33);
    auto *button = new toolkit::Button(QStringLiteral("ОК"), window->client());
    button->setGeometry(130, 40, 81, 33);
    QSignalSpy bitBtnClicks(bitBtn, &QPushButton::clicked);
    QSignalSpy buttonClicks(button, &QPushButton::clicked);
    showWindow();

    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_Return);
    QTest::keyClick(edit, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(bitBtnClicks.count(), 0);
    EXPECT_EQ(buttonClicks.count(), 0);

    struct Case { QPushButton *button; QSignalSpy *clicks; };
    for (const Case &c : {Case{bitBtn, &bitBtnClicks}, Case{button, &buttonClicks}}) {
        SCOPED_TRACE(c.button->text().toStdString());
        EXPECT_FALSE(c.button->isDefault());
        c.button->setFocus();
        ASSERT_TRUE(c.button->hasFocus());
        QTest::keyClick(c.button, Qt::Key_Return);
        EXPECT_EQ(c.clicks->count(), 1);
        QTest::keyClick(c.button, Qt::Key_Enter, Qt::KeypadModifier);
        EXPECT_EQ(c.clicks->count(), 2);
        QTest::keyClick(c.button, Qt::Key_Space);
        EXPECT_EQ(c.clicks->count(), 3);
    }
    EXPECT_EQ(bitBtnClicks.count() + buttonClicks.count(), 6);

    // Once a button has had the focus, Enter in the edit field still clicks nothing.
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(bitBtnClicks.count() + buttonClicks.count(), 6);
    QTest::mouseClick(bitBtn, Qt::LeftButton);
    EXPECT_EQ(bitBtnClicks.count(), 4);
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

// Each typed character reaches the edit field's key-press handler before the field: Tab too,
// which the field would otherwise take for the focus move. A key set to the null character is
// swallowed, any other goes on as typed; an error in the handler is shown and the key goes on.
TEST_F(ControlsTest, EditHandsEachTypedKeyToItsHandlerWhichMaySwallowIt)
{
    auto *edit = new toolkit::Edit(window->client());
    edit->setGeometry(10, 10, 100, 21);
    auto *next = new QLineEdit(window->client());
    next->setGeometry(10, 40, 100, 21);
    QString seen;
    edit->onKeyPress = [&seen](QChar &key) {
        seen.append(key);
        if (key == QLatin1Char('x'))
            key = QChar();
        else if (key == QLatin1Char('y'))
            key = QLatin1Char('z');  // not a rewrite: the key typed goes on
        else if (key == QLatin1Char('!'))
            throw engine::Error("Ошибка в обработчике");
    };
    showWindow();
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_Tab);
    EXPECT_EQ(seen, QString(QChar(9)));
    EXPECT_TRUE(next->hasFocus());

    seen.clear();
    edit->setFocus();
    QTest::keyClicks(edit, QStringLiteral("axy!b"));
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClick(edit, Qt::Key_Shift);  // no character: no call
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(edit->text(), QStringLiteral("ay!"));
    EXPECT_EQ(seen, QStringLiteral("axy!b") + QChar(8) + QChar(13));
    EXPECT_EQ(messages, QStringList{QStringLiteral("Ошибка в обработчике")});
}

}  // namespace

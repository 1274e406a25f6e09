#include <QAbstractItemView>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "tests/toolkit/toolkit_fixture.h"
#include "toolkit/combo_box.h"

namespace {

class ComboBoxTest : public ToolkitTest {
protected:
    toolkit::ComboBox *combo = nullptr;
    QPushButton *other = nullptr;

    void SetUp() override
    {
        ToolkitTest::SetUp();
        combo = new toolkit::ComboBox(window->client());
        combo->setGeometry(10, 10, 145, 21);
        combo->addItems({QStringLiteral("1. Иванова А.П."), QStringLiteral("2. Петрова Н.С."),
                         QStringLiteral("3. Ясенева Т.Г.")});
        other = new QPushButton(QStringLiteral("Другое"), window->client());
        other->setGeometry(10, 60, 100, 30);
        showWindow();
        other->setFocus();
        combo->setFocus();
        QCoreApplication::processEvents();
    }
};

TEST_F(ComboBoxTest, StartsWithNoEntryAndTheFixedHeight)
{
    EXPECT_EQ(combo->itemIndex(), -1);
    EXPECT_EQ(combo->currentIndex(), -1);
    EXPECT_EQ(combo->text(), QString());
    EXPECT_EQ(combo->height(), 21);
}

TEST_F(ComboBoxTest, PickingAnEntryIsAChangeAndTypingForgetsIt)
{
    QSignalSpy changes(combo, &toolkit::ComboBox::changed);
    QSignalSpy exits(combo, &toolkit::ComboBox::exited);
    combo->showPopup();
    QAbstractItemView *list = combo->view();
    ASSERT_TRUE(list->isVisible());
    const QRect third = list->visualRect(list->model()->index(2, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, third.center());
    QCoreApplication::processEvents();
    EXPECT_EQ(combo->itemIndex(), 2);
    EXPECT_EQ(combo->text(), QStringLiteral("3. Ясенева Т.Г."));
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(exits.count(), 0);  // its own list took the focus: no exit

    QTest::keyClick(combo->lineEdit(), Qt::Key_Backspace);
    EXPECT_EQ(combo->itemIndex(), -1);
    EXPECT_EQ(changes.count(), 2);

    QTest::keyClicks(combo->lineEdit(), QStringLiteral("x"));
    EXPECT_EQ(combo->count(), 3);  // typed text is never an entry
    QTest::keyClick(combo->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(combo->count(), 3);
    EXPECT_EQ(combo->itemIndex(), -1);
}

TEST_F(ComboBoxTest, ClearedTextLeavesNoEntryBehindForTheArrowKeys)
{
    combo->setItemIndex(2);
    combo->setText(QString());
    EXPECT_EQ(combo->currentIndex(), -1);
    QTest::keyClick(combo, Qt::Key_Down);  // from no entry: the first, not the one after "3."
    EXPECT_EQ(combo->text(), QStringLiteral("1. Иванова А.П."));
}

TEST_F(ComboBoxTest, LeavingIsAnExitAndProgramChangesAreNoEvents)
{
    QSignalSpy changes(combo, &toolkit::ComboBox::changed);
    QSignalSpy exits(combo, &toolkit::ComboBox::exited);
    combo->setItemIndex(1);
    EXPECT_EQ(combo->text(), QStringLiteral("2. Петрова Н.С."));
    EXPECT_EQ(combo->itemIndex(), 1);
    combo->setText(QString());
    EXPECT_EQ(combo->itemIndex(), -1);
    EXPECT_EQ(combo->text(), QString());
    EXPECT_EQ(changes.count(), 0);

    QTest::mouseClick(other, Qt::LeftButton);
    EXPECT_EQ(exits.count(), 1);
    EXPECT_EQ(changes.count(), 0);
}

}  // namespace

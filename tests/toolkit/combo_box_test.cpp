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

TEST_F(ComboBoxTest, TypingCompletesToTheFirstEntryThatBeginsWithTheText)
{
    QSignalSpy changes(combo, &toolkit::ComboBox::changed);
    struct Case {
        const char *keys;  // typed one after the other, where the focus is
        int index;         // the selected entry afterwards
        const char *text;
        const char *completed;  // the selected part of the text
    };
    const Case cases[] = {
        {"3", 2, "3. Ясенева Т.Г.", ". Ясенева Т.Г."},
        {"3.", 2, "3. Ясенева Т.Г.", " Ясенева Т.Г."},  // each character replaces the completion
        {"2. п", 1, "2. петрова Н.С.", "етрова Н.С."},   // letter case aside; the typed part kept
        {"3x", -1, "3x", ""},                              // begins no entry
        {"9", -1, "9", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.keys);
        combo->setText(QString());
        changes.clear();
        const QString keys = QString::fromUtf8(c.keys);
        for (const QChar key : keys)  // as a keyboard sends them: to the focus, Cyrillic too
            QTest::sendKeyEvent(QTest::Click, QApplication::focusWidget(), Qt::Key_unknown,
                                QString(key), Qt::NoModifier);
        EXPECT_EQ(combo->itemIndex(), c.index);
        EXPECT_EQ(combo->text(), QString::fromUtf8(c.text));
        EXPECT_EQ(combo->lineEdit()->selectedText(), QString::fromUtf8(c.completed));
        EXPECT_EQ(changes.count(), keys.size());  // every typed character is a change
    }

    // Deleting the completed part is no typing: no entry is selected, nothing completes again.
    combo->setText(QString());
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("1"));
    ASSERT_EQ(combo->itemIndex(), 0);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backspace);
    EXPECT_EQ(combo->text(), QStringLiteral("1"));
    EXPECT_EQ(combo->itemIndex(), -1);

    // With the list open the character goes to the edit field just the same.
    combo->setText(QString());
    combo->showPopup();
    ASSERT_TRUE(combo->view()->isVisible());
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("2"));
    EXPECT_EQ(combo->itemIndex(), 1);
    EXPECT_EQ(combo->text(), QStringLiteral("2. Петрова Н.С."));
    EXPECT_EQ(combo->view()->currentIndex().row(), 1);
    combo->hidePopup();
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

#include <QApplication>
#include <QFocusEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "tests/toolkit/toolkit_fixture.h"
#include "toolkit/mask_edit.h"

namespace {

TEST(MaskTranslation, ProgramMasksBecomeQtMasks)
{
    struct Case { const char *mask; const char *qt; };
    const Case cases[] = {
        {"0000;1;_", "9999;_"},
        {"!99/99/00;1;_", "00.00.99;_"},
        {"!99/99/0000;1;_", "00.00.9999;_"},
        {"LLL-000", "AAA-999;_"},        // letters; a literal dash
        {"\\A00", "\\A99;_"},            // an escaped letter stays a literal
        {"", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mask);
        EXPECT_EQ(toolkit::MaskEdit::toQtMask(QString::fromUtf8(c.mask)).toStdString(), c.qt);
    }
}

class MaskEditTest : public ToolkitTest {
protected:
    toolkit::MaskEdit *edit = nullptr;
    QPushButton *button = nullptr;

    void SetUp() override
    {
        ToolkitTest::SetUp();
        edit = new toolkit::MaskEdit(window->client());
        edit->setGeometry(10, 10, 120, 21);
        edit->setEditMask(QStringLiteral("0000;1;_"));
        edit->setMaskedText(QStringLiteral("    "));
        button = new QPushButton(QStringLiteral("Кнопка"), window->client());
        button->setGeometry(10, 50, 100, 30);
        showWindow();
        // Entered from another control, as the program's windows do it.
        button->setFocus();
        edit->setFocus();
        QCoreApplication::processEvents();
        ASSERT_TRUE(edit->hasFocus());
    }
};

TEST_F(MaskEditTest, UntouchedFieldReadsFourBlanksAndCanBeLeft)
{
    QSignalSpy exits(edit, &toolkit::MaskEdit::exited);
    EXPECT_EQ(edit->maskedText(), QStringLiteral("    "));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_FALSE(edit->hasFocus());
    EXPECT_EQ(exits.count(), 1);
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(edit->maskedText(), QStringLiteral("    "));
}

TEST_F(MaskEditTest, IncompleteNumberRefusesTabAndClickAndKeepsTheFocus)
{
    QSignalSpy exits(edit, &toolkit::MaskEdit::exited);
    QSignalSpy clicks(button, &QPushButton::clicked);
    QTest::keyClicks(edit, QStringLiteral("12"));
    EXPECT_EQ(edit->maskedText(), QStringLiteral("12  "));

    QTest::keyClick(edit, Qt::Key_Tab);
    QCoreApplication::processEvents();  // the window is active again after the box
    EXPECT_TRUE(edit->hasFocus());
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0], toolkit::MaskEdit::invalidInputMessage());

    QTest::mouseClick(button, Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_TRUE(edit->hasFocus());
    EXPECT_EQ(clicks.count(), 0);  // the press never reached the button
    EXPECT_EQ(messages.size(), 2);
    EXPECT_EQ(exits.count(), 0);

    // Complete, it may be left: the click goes through.
    QTest::keyClicks(edit, QStringLiteral("34"));
    EXPECT_EQ(edit->maskedText(), QStringLiteral("1234"));
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(clicks.count(), 1);
    EXPECT_TRUE(button->hasFocus());
    EXPECT_EQ(exits.count(), 1);
    EXPECT_EQ(messages.size(), 2);
}

TEST_F(MaskEditTest, EscapeRestoresTheTextOfEntryAndThenItCanBeLeft)
{
    edit->clearFocus();
    edit->setMaskedText(QStringLiteral("0123"));
    edit->setFocus();
    QCoreApplication::processEvents();
    edit->setCursorPosition(0);
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClick(edit, Qt::Key_Delete);
    EXPECT_FALSE(edit->canLeave());
    QTest::keyClick(edit, Qt::Key_Escape);
    EXPECT_EQ(edit->maskedText(), QStringLiteral("0123"));
    EXPECT_TRUE(edit->canLeave());
    QTest::keyClick(edit, Qt::Key_Tab);
    EXPECT_FALSE(edit->hasFocus());
    EXPECT_TRUE(messages.isEmpty());
}

// After a refusal the focus comes back to the field by the window system's way once the box is
// closed: the window active again, the program's own setFocus before the activation arrives,
// or a click or Tab into the field. None of these is a new entry: every try to leave is
// refused until Escape or a complete text.
TEST_F(MaskEditTest, RefusalHoldsAtEveryTryUntilEscapeOrACompleteText)
{
    QSignalSpy exits(edit, &toolkit::MaskEdit::exited);
    QSignalSpy clicks(button, &QPushButton::clicked);
    QTest::keyClicks(edit, QStringLiteral("12"));
    qsizetype refusals = 0;
    const Qt::FocusReason returns[] = {Qt::ActiveWindowFocusReason, Qt::OtherFocusReason,
                                       Qt::MouseFocusReason, Qt::TabFocusReason};
    for (const Qt::FocusReason reason : returns) {
        SCOPED_TRACE(reason);
        QFocusEvent away(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
        QCoreApplication::sendEvent(edit, &away);
        QFocusEvent back(QEvent::FocusIn, reason);
        QCoreApplication::sendEvent(edit, &back);

        QTest::mouseClick(button, Qt::LeftButton);
        QCoreApplication::processEvents();
        EXPECT_EQ(messages.size(), ++refusals);
        EXPECT_EQ(clicks.count(), 0);
        EXPECT_TRUE(edit->hasFocus());
        QTest::keyClick(edit, Qt::Key_Tab);
        QCoreApplication::processEvents();
        EXPECT_EQ(messages.size(), ++refusals);
        EXPECT_TRUE(edit->hasFocus());
        EXPECT_EQ(edit->maskedText(), QStringLiteral("12  "));
    }
    EXPECT_EQ(messages, QStringList(refusals, toolkit::MaskEdit::invalidInputMessage()));
    EXPECT_EQ(exits.count(), 0);

    // Escape brings back the text on entry, and the field is left at the next try.
    QTest::keyClick(edit, Qt::Key_Escape);
    EXPECT_EQ(edit->maskedText(), QStringLiteral("    "));
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(clicks.count(), 1);
    EXPECT_EQ(exits.count(), 1);

    // Entered anew: refused until the number is complete, then left at once.
    edit->setFocus();
    QTest::keyClicks(edit, QStringLiteral("12"));
    QTest::mouseClick(button, Qt::LeftButton);
    QCoreApplication::processEvents();
    QTest::mouseClick(button, Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_EQ(messages.size(), refusals + 2);
    EXPECT_EQ(clicks.count(), 1);
    QTest::keyClicks(edit, QStringLiteral("34"));
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(clicks.count(), 2);
    EXPECT_EQ(exits.count(), 2);
    EXPECT_EQ(edit->maskedText(), QStringLiteral("1234"));
}

TEST_F(MaskEditTest, FocusTakenByTheProgramIsTakenBack)
{
    QSignalSpy exits(edit, &toolkit::MaskEdit::exited);
    QTest::keyClicks(edit, QStringLiteral("1"));
    button->setFocus();
    // The field takes the focus back from a zero timer, shows the box, and its window is
    // active again once the loop has run after the box.
    EXPECT_TRUE(QTest::qWaitFor([&] { return edit->hasFocus(); }, 1000));
    EXPECT_EQ(messages, QStringList{toolkit::MaskEdit::invalidInputMessage()});
    EXPECT_EQ(exits.count(), 0);
}

TEST_F(MaskEditTest, DateMaskKeepsEveryPlace)
{
    edit->setEditMask(QStringLiteral("!99/99/0000;1;_"));
    edit->setMaskedText(QStringLiteral("  .  .    "));
    EXPECT_EQ(edit->maskedText(), QStringLiteral("  .  .    "));
    edit->setMaskedText(QStringLiteral("22.12.2026"));
    EXPECT_EQ(edit->maskedText(), QStringLiteral("22.12.2026"));
    EXPECT_TRUE(edit->hasAcceptableInput());
}

}  // namespace

// Between a message box's end and the activation that gives the window its focus back, no
// window is active and nothing has the focus; a click that comes then (a fast user) is refused
// as well: the press never reaches its widget and the field keeps the window's focus.
TEST_F(MaskEditTest, ClickWhileNoWindowIsActiveIsRefusedToo)
{
    QSignalSpy exits(edit, &toolkit::MaskEdit::exited);
    QSignalSpy clicks(button, &QPushButton::clicked);
    QTest::keyClicks(edit, QStringLiteral("12"));
    QApplication::setActiveWindow(nullptr);
    ASSERT_EQ(QApplication::focusWidget(), nullptr);
    ASSERT_EQ(window->client()->window()->focusWidget(), edit);
    QTest::mouseClick(button, Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_EQ(messages, QStringList{toolkit::MaskEdit::invalidInputMessage()});
    EXPECT_EQ(clicks.count(), 0);
    EXPECT_EQ(exits.count(), 0);
    EXPECT_EQ(window->client()->window()->focusWidget(), edit);
    EXPECT_EQ(edit->maskedText(), QStringLiteral("12  "));
}

/*
 * Drives the read-only grid of the receipt value window with real key presses and clicks, and
 * checks what its popup menu offers, what reaches the clipboard and that the print dialog opens
 * and closes. SetUp goes from the main window through the receipts window to the value window, so
 * a test body starts with Form6 active and an empty clipboard. Qt state is read on the program's
 * thread, through onProgram or waitUntil, while the test's thread waits.
 */
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QPrintDialog>

#include "forms/Unit1.h"
#include "forms/Unit5.h"
#include "forms/Unit6.h"
#include "tests/realx/realx_fixture.h"
#include "toolkit/string_grid.h"

namespace realx {
namespace {

// The commands of a read-only list, given with keys and the mouse through the X server: the
// receipt value window's list, whose one receipt is 3 of kNut at 3.
class ListCommands : public RealXTest {
protected:
    void SetUp() override
    {
        RealXTest::SetUp();
        writeProgramTables();
        startProgram();
        click(Form1->BitBtn6);  // "Приход"
        ASSERT_TRUE(waitForActive(Form5));
        click(Form5->BitBtn4);  // "Сумма прихода"
        ASSERT_TRUE(waitForActive(Form6));
        // Each run makes its window set anew, so the grid's pointer is taken only after
        // startProgram.
        values = Form6->StringGrid1;
        // Text found later must then come from the copy command under test.
        onProgram([] { QGuiApplication::clipboard()->clear(); });
    }

    // The entries of the menu now open, without the keys shown beside them; empty when none
    // opens.
    QStringList openMenu()
    {
        if (!waitUntil([] { return qobject_cast<QMenu *>(QApplication::activePopupWidget()); }))
            return {};
        return onProgram([] {
            QStringList entries;
            for (QAction *action : static_cast<QMenu *>(QApplication::activePopupWidget())->actions()) {
                // The shortcut follows a tab in the action's text: "Копировать\tCtrl+C" would
                // yield "Копировать".
                if (!action->isSeparator())
                    entries << action->text().section(QLatin1Char('\t'), 0, 0);
            }
            return entries;
        });
    }

    bool menuClosed()
    {
        return waitUntil([] { return QApplication::activePopupWidget() == nullptr; });
    }

    QString clipboard()
    {
        return onProgram([] { return QGuiApplication::clipboard()->text(); });
    }

    toolkit::StringGrid *values = nullptr;
};

// Compared as a whole list, so a missing, extra or reordered entry fails the test.
const QStringList kEntries{QStringLiteral("Копировать"), QStringLiteral("Выделить всё"),
                           QStringLiteral("Сохранить для таблицы…"), QStringLiteral("Печать…"),
                           QStringLiteral("Предварительный просмотр…")};

TEST_F(ListCommands, MenuKeyShiftF10AndTheRightButtonOpenTheMenuAndCopyGoesToTheClipboard)
{
    clickCell(values, 1, 1);
    key("Menu");
    EXPECT_EQ(openMenu(), kEntries);
    key("Escape");
    EXPECT_TRUE(menuClosed());
    EXPECT_TRUE(waitForActive(Form6));

    // Shift+F10, then "Копировать", the first entry, chosen by the keys.
    key("F10", {QStringLiteral("Shift")});
    EXPECT_EQ(openMenu(), kEntries);
    key("Down");
    key("Return");
    EXPECT_TRUE(menuClosed());
    EXPECT_TRUE(waitUntil([this] { return QGuiApplication::clipboard()->text() == QString::fromLatin1(kNut) + QLatin1Char('\n'); }))
        << clipboard().toStdString();

    rightClick(values);
    EXPECT_EQ(openMenu(), kEntries);
    key("Escape");
    EXPECT_TRUE(menuClosed());

    // This cell holds the receipt's value, 3 pieces at 3.0 each, hence the "9" below; the copy
    // ends with a newline even for one cell.
    clickCell(values, 2, 1);
    key("c", {QStringLiteral("Control")});
    EXPECT_TRUE(waitUntil([] { return QGuiApplication::clipboard()->text() == QStringLiteral("9\n"); }))
        << clipboard().toStdString();
    EXPECT_TRUE(noMessage());
}

TEST_F(ListCommands, CtrlPOpensThePrintDialogAndEscapeLeavesIt)
{
    clickCell(values, 1, 1);
    key("p", {QStringLiteral("Control")});
    // Waiting for the dialog to be active matters: Escape goes to whichever window has the
    // keyboard.
    ASSERT_TRUE(waitUntil([] {
        auto *dialog = qobject_cast<QPrintDialog *>(QApplication::activeModalWidget());
        return dialog && dialog->isActiveWindow();
    }));
    key("Escape");
    EXPECT_TRUE(waitUntil([] { return QApplication::activeModalWidget() == nullptr; }));
    EXPECT_TRUE(waitForActive(Form6));
    EXPECT_TRUE(noMessage());
}

}  // namespace
}  // namespace realx

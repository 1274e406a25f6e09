/*
 * Opens three list windows by clicking through the program, presses the Menu key and Ctrl+C in
 * their grids, and compares the menu entries and the clipboard text with literal expectations.
 * Each test writes its tables before startProgram and then clicks from Form1 to the window it
 * needs. Form2 and Form3 are examined inside a whenModal callback, which hands its findings out
 * through captured variables; Form6 is reached through Form5 and examined directly. The clipboard
 * is shared by the whole process, so it is emptied before each test.
 */
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMenu>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include "data/data_store.h"
#include "forms/Unit1.h"
#include "forms/Unit2.h"
#include "forms/Unit3.h"
#include "forms/Unit5.h"
#include "forms/Unit6.h"
#include "tests/forms/window_set_fixture.h"
#include "tests/window_support/grid_driver.h"
#include "toolkit/combo_box.h"
#include "toolkit/controls.h"
#include "toolkit/data_grid.h"
#include "toolkit/string_grid.h"

// Failures show texts as text.
static void PrintTo(const QString &text, std::ostream *out) { *out << '"' << text.toStdString() << '"'; }

namespace {

using std::string;
using testsupport::Row;

QString qs(const char *text) { return QString::fromUtf8(text); }

// Values follow the field order of kCardsFieldList. The number is also built into two codes, so
// "0012" gives "ЧТО-0012" and "З-0012" and a mixed-up row or column shows in the copied text.
Row card(const string &number, const string &storekeeper, const string &name)
{
    return {number,       engine::Date{2010, 1, 30}, string("ЧТО-") + number,
            name,         76.5,                      1.25,
            storekeeper,  string("72"),              string("01"),
            string("12"), 5.0,                       string("З-") + number};
}

// The copy, print and save commands of the three read-only lists, through their real windows.
class ListCommandsTest : public WindowSetTest {
protected:
    void SetUp() override
    {
        // The base fixture is set up first. Clearing the clipboard afterwards means a copy that
        // does nothing yields an empty text, not the one left by an earlier test.
        WindowSetTest::SetUp();
        QGuiApplication::clipboard()->clear();
    }

    // Presses the Menu key on `view` and gives back the menu's entries, closing it by Escape.
    static QStringList menuEntries(QAbstractItemView *view)
    {
        QStringList entries;
        // The timer has to run before the Menu key is sent: a menu may run its own event loop
        // inside keyClick, and then this callback is what reads and closes it.
        QTimer poll;
        poll.setInterval(20);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) {
                poll.stop();
                for (QAction *action : menu->actions()) {
                    // Text after a tab is the shortcut and is cut off. A disabled entry gets the
                    // suffix " (нет)", so one list comparison covers both the captions and the
                    // enabled state.
                    if (!action->isSeparator())
                        entries << action->text().section(QLatin1Char('\t'), 0, 0) +
                                       (action->isEnabled() ? QString() : QStringLiteral(" (нет)"));
                }
                // Escape closes the menu without choosing an entry, so no print or save dialog
                // opens.
                QTest::keyClick(menu, Qt::Key_Escape);
            }
        });
        poll.start();
        view->setFocus();
        QTest::keyClick(view, Qt::Key_Menu);
        // Waits up to 100 times 20 ms, about two seconds. If no menu appeared by then, the empty
        // list fails the caller's comparison.
        for (int i = 0; i < 100 && entries.isEmpty(); ++i)
            QTest::qWait(20);
        return entries;
    }

    // `selectAll` works as a flag: a non-zero modifier sends Ctrl+A first, while Qt::NoModifier
    // keeps the view's present selection or current cell.
    static QString copied(QAbstractItemView *view, Qt::KeyboardModifiers selectAll)
    {
        view->setFocus();
        if (selectAll)
            QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
        // Gives queued events a chance to run before the clipboard is read.
        QTest::qWait(0);
        QCoreApplication::processEvents();
        return QGuiApplication::clipboard()->text();
    }
};

// The order is the menu's order. The card index test relies on index 1 being the "select all"
// entry.
const QStringList kAllEntries{qs("Копировать"), qs("Выделить всё"), qs("Сохранить для таблицы…"),
                              qs("Печать…"), qs("Предварительный просмотр…")};

TEST_F(ListCommandsTest, ReportCopiesItsWholeTableWithHeadingsAndOffersEveryCommand)
{
    testsupport::writeTable(dir.path(), data::kCardsFile, data::kCardsFieldList,
                            {card("0012", "1", "ВАЛ ПРИВОДНОЙ"), card("0345", "2", "ОСЬ")});
    testsupport::writeCatalogue(dir.path(), {});
    startProgram();
    messages.clear();
    QString text;
    QStringList entries;
    whenModal([&](toolkit::FormBase &) {
        entries = menuEntries(Form2->StringGrid1);
        text = copied(Form2->StringGrid1, Qt::ControlModifier);
    }, [] { QTest::mouseClick(Form1->BitBtn2, Qt::LeftButton); });
    EXPECT_EQ(entries, kAllEntries);
    // The text ends with a line break, so the split leaves an empty fourth piece after the
    // headings and the two cards.
    const QStringList lines = text.split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 4) << text.toStdString();  // headings, two cards, the end
    EXPECT_EQ(lines[0], qs("№ карт.\tЦех-сдатчик ЧТО\tДата ост.\tКод заказа\tКод ЧТО\t"
                           "Наименование ЧТО\tЦена\tВес\t№ кладовщ.\t№ склада\tЕд. изм.\t"
                           "Кол-во на остатке"));
    // Stored values appear here as the window shows them: 76.5 with a decimal comma, the date as
    // day.month.year, and unit code "01" as "шт".
    EXPECT_EQ(lines[1], qs("0012\t12\t30.01.2010\tЗ-0012\tЧТО-0012\tВАЛ ПРИВОДНОЙ\t76,5\t1,25\t"
                           "1\t72\tшт\t5"));
    EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
}

TEST_F(ListCommandsTest, CardIndexCopiesTheFoundCardItsCurrentCellShows)
{
    testsupport::writeTable(dir.path(), data::kCardsFile, data::kCardsFieldList,
                            {card("0012", "1", "ВАЛ ПРИВОДНОЙ"), card("0345", "1", "ОСЬ")});
    testsupport::writeCatalogue(dir.path(), {});
    startProgram();
    messages.clear();
    QString text;
    QStringList entries;
    whenModal([&](toolkit::FormBase &) {
        Form3->ComboBox1->setFocus();
        QTest::keyClick(Form3->ComboBox1, Qt::Key_Down);  // storekeeper 1
        QTest::mouseClick(Form3->RadioButton2, Qt::LeftButton);
        Form3->Edit1->setFocus();
        QTest::keyClick(Form3->Edit1, Qt::Key_Return);  // every card of the storekeeper
        // A failed assertion leaves just this callback; the captured texts then stay empty and the
        // comparisons below fail as well.
        ASSERT_EQ(Form3->DBGrid1->visibleRowCount(), 2);
        Form3->DBGrid1->setFocus();
        // Row 1, column 1 is the second card's name, hence "ОСЬ" in the copied text.
        Form3->DBGrid1->setCurrentIndex(Form3->DBGrid1->model()->index(1, 1));
        entries = menuEntries(Form3->DBGrid1);
        text = copied(Form3->DBGrid1, Qt::NoModifier);
    }, [] { QTest::mouseClick(Form1->BitBtn3, Qt::LeftButton); });
    // One card at a time is selected in the card index: nothing to select all of.
    QStringList expected = kAllEntries;
    expected[1] += qs(" (нет)");
    EXPECT_EQ(entries, expected);
    EXPECT_EQ(text, qs("ОСЬ\n"));
    EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
}

TEST_F(ListCommandsTest, ReceiptValuesCopyASelectedRangeOfCells)
{
    testsupport::writeCatalogue(dir.path(), {{"Болт М6", 2.5}, {"Гайка М6", 0.5}});
    testsupport::writeTable(dir.path(), "Prin.dbf", data::kReceiptsFieldList,
                            {{1.0, string("01"), string("Болт М6"), engine::Date{2026, 1, 5}, 4.0, 3.0},
                             {1.0, string("02"), string("Гайка М6"), engine::Date{2026, 1, 5}, 9.0, 9.0}});
    startProgram();
    messages.clear();
    QTest::mouseClick(Form1->BitBtn6, Qt::LeftButton);
    QTest::mouseClick(Form5->BitBtn4, Qt::LeftButton);
    ASSERT_TRUE(Form6->isVisible());
    EXPECT_EQ(menuEntries(Form6->StringGrid1), kAllEntries);
    toolkit::StringGrid &grid = *Form6->StringGrid1;
    const QAbstractItemModel *model = grid.model();
    // Model row 0 is the first product, as the headings are not among the selected rows, yet the
    // copy puts those of the two selected columns on top. The values are accepted quantity times
    // price: 3 x 2.5 = 7,5 and 9 x 0.5 = 4,5.
    grid.selectionModel()->select(QItemSelection(model->index(0, 1), model->index(1, 2)),
                                  QItemSelectionModel::ClearAndSelect);
    EXPECT_EQ(copied(&grid, Qt::NoModifier), qs("Наименование ЧТО\tОбщая стоимость\n"
                                                "Болт М6\t7,5\nГайка М6\t4,5\n"));
    EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
}

}  // namespace

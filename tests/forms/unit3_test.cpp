/*
 * Drives the card index window Form3, opened from the main window, by simulated keys and clicks,
 * and checks what its grid shows. A search combines three inputs: the chosen storekeeper, the
 * radio button that selects number or name, and the text in Edit1; Enter or the find picture runs
 * it. The listing button opens the report Form2 on top of the card index, so those tests nest one
 * modal callback inside another. Results are mostly copied into locals while the window is shown
 * and compared once it has closed. Messages are counted from the end of startup.
 */
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <filesystem>
#include <string>
#include <vector>

#include "data/data_store.h"
#include "engine/value.h"
#include "forms/Unit1.h"
#include "forms/Unit2.h"
#include "forms/Unit3.h"
#include "tests/forms/window_set_fixture.h"
#include "tests/window_support/grid_driver.h"
#include "toolkit/combo_box.h"
#include "toolkit/controls.h"
#include "toolkit/data_grid.h"
#include "toolkit/string_grid.h"

namespace {

using testsupport::typeText;

using testsupport::Row;

// Expected from both ways of searching when no storekeeper is chosen. The listing button answers
// with data::chooseStorekeeperFirst(), which is spelled differently, so the two texts are compared
// separately.
const QString kChooseFirst = QStringLiteral("Выберите сначала кладовщика");

Row card(const std::string &number, const std::string &storekeeper, const std::string &name)
{
    // Only NKART, NKL and NCHTO vary, the fields that searches filter on; the rest is the same on
    // every card.
    return {number,      engine::Date{2010, 1, 30}, std::string("ЧТО"), name,
            10.0,        1.0,                       storekeeper,        std::string("72"),
            std::string("01"), std::string("12"),   3.0,                std::string("З1")};
}

// The card numbers and designations the card index grid shows, one "NKART NCHTO" per row.
QStringList shownCards()
{
    // A grid without rows gives an empty list, which is how the tests recognise a search that
    // found nothing.
    QStringList rows;
    for (int r = 0; r < Form3->DBGrid1->visibleRowCount(); ++r)
        rows << Form3->DBGrid1->cellText(0, r) + QLatin1Char(' ') + Form3->DBGrid1->cellText(1, r);
    return rows;
}

class CardIndexTest : public WindowSetTest {
protected:
    void writeCards(const std::vector<Row> &cards)
    {
        // Does not remove an earlier table first; each test here writes its cards no more than
        // once.
        testsupport::writeTable(dir.path(), data::kCardsFile, data::kCardsFieldList, cards);
    }
    void start()
    {
        testsupport::writeCatalogue(dir.path(), {});
        startProgram();
        messages.clear();
    }
    // Opens the card index from the main window; `inside` runs while it is shown.
    void inCardIndex(const std::function<void()> &inside)
    {
        whenModal([&](toolkit::FormBase &window) {
            // If another window opened, this leaves the callback before `inside` touches Form3.
            ASSERT_EQ(&window, Form3);
            inside();
        }, [] { QTest::mouseClick(Form1->BitBtn3, Qt::LeftButton); });
    }
    // Picks entry `number` (1 to 5) of the storekeeper drop-down with the arrow keys.
    static void pickStorekeeper(int number)
    {
        toolkit::ComboBox &combo = *Form3->ComboBox1;
        combo.setFocus();
        // Entry numbers start at 1 and item indexes at 0, with -1 for no choice. From -1, entry 1
        // takes one Down; from index 4, entry 2 takes three Ups. Each loop reads the index afresh
        // at its start, so after the Downs the second loop has nothing to do.
        for (int i = combo.itemIndex(); i < number - 1; ++i)
            QTest::keyClick(&combo, Qt::Key_Down);
        for (int i = combo.itemIndex(); i > number - 1; --i)
            QTest::keyClick(&combo, Qt::Key_Up);
        ASSERT_EQ(combo.itemIndex(), number - 1);
        ASSERT_EQ(combo.text(), data::storekeepers().at(number - 1));
    }
    // Replaces the search text and presses Enter in it.
    static void searchFor(const QString &text)
    {
        QLineEdit &edit = *Form3->Edit1;
        edit.setFocus();
        edit.selectAll();
        // Deleting first makes an empty search work as well: typing no characters would leave the
        // selected old text in place.
        QTest::keyClick(&edit, Qt::Key_Delete);
        typeText(&edit, text);
        QTest::keyClick(&edit, Qt::Key_Return);
    }
    static void clickFind() { QTest::mouseClick(Form3->Image1, Qt::LeftButton); }
};

TEST_F(CardIndexTest, WithoutAStorekeeperEachCommandAsksForOneAndTheGridKeepsItsRows)
{
    writeCards({card("0001", "1", "БОЛТ"), card("0002", "1", "ГАЙКА")});
    start();
    QStringList before, after;
    inCardIndex([&] {
        EXPECT_TRUE(Form3->ComboBox1->text().isEmpty());
        EXPECT_TRUE(Form3->RadioButton1->isChecked());
        pickStorekeeper(1);
        // A name search with empty text finds all cards of the storekeeper, which gives the grid
        // rows that the refused commands must leave alone.
        QTest::mouseClick(Form3->RadioButton2, Qt::LeftButton);
        searchFor(QString());
        before = shownCards();
        // Clearing the drop-down's text leaves no storekeeper chosen.
        Form3->ComboBox1->lineEdit()->selectAll();
        QTest::keyClick(Form3->ComboBox1->lineEdit(), Qt::Key_Delete);
        ASSERT_TRUE(Form3->ComboBox1->text().isEmpty());
        QTest::keyClick(Form3->Edit1, Qt::Key_Return);
        clickFind();
        QTest::mouseClick(Form3->BitBtn2, Qt::LeftButton);
        after = shownCards();
    });
    EXPECT_EQ(before, (QStringList{"0001 БОЛТ", "0002 ГАЙКА"}));
    EXPECT_EQ(after, before);
    // One message per command, in order: Enter, find picture, listing button. That modalShown
    // holds Form3 alone shows that the refused listing opened no report.
    EXPECT_EQ(messages, (QStringList{kChooseFirst, kChooseFirst, data::chooseStorekeeperFirst()}));
    EXPECT_EQ(data::chooseStorekeeperFirst(), QStringLiteral("Выбирете сначала кладовщика"));
    EXPECT_EQ(modalShown, QList<toolkit::FormBase *>{Form3});
}

TEST_F(CardIndexTest, SearchByCardNumberMatchesTheWholeNumberOfTheChosenStorekeeper)
{
    writeCards({card("0012", "2", "БОЛТ"), card("0034", "3", "ГАЙКА"), card("12", "2", "ВИНТ"),
                card("0056", "2", "ШАЙБА")});
    start();
    struct Case { int storekeeper; const char *typed; QStringList found; };
    // A card has to match in both storekeeper and full number. "12" finds ВИНТ but not "0012", and
    // an empty number finds nothing, unlike an empty name. RadioButton1 is checked at the start,
    // so the search kind needs no click.
    const Case cases[] = {
        {2, "0012", {"0012 БОЛТ"}},
        {2, "12", {"12 ВИНТ"}},   // leading zeros must be typed
        {2, "012", {}},
        {2, "0034", {}},          // another storekeeper's card
        {3, "0034", {"0034 ГАЙКА"}},
        {3, "", {}},
    };
    inCardIndex([&] {
        for (const Case &c : cases) {
            SCOPED_TRACE(c.typed);
            pickStorekeeper(c.storekeeper);
            searchFor(QString::fromUtf8(c.typed));
            EXPECT_EQ(shownCards(), c.found);
            EXPECT_EQ(Form3->ComboBox1->itemIndex(), c.storekeeper - 1);
        }
        // The find picture runs the same search.
        pickStorekeeper(2);
        searchFor(QStringLiteral("0056"));
        // Card 0056 belongs to storekeeper 2, so the same text finds nothing for 3 and finds ШАЙБА
        // again for 2. This shows that the picture reads the current choice, not that of the last
        // Enter.
        pickStorekeeper(3);
        clickFind();
        EXPECT_TRUE(shownCards().isEmpty());
        pickStorekeeper(2);
        clickFind();
        EXPECT_EQ(shownCards(), QStringList{"0056 ШАЙБА"});
        EXPECT_EQ(Form3->Edit1->text(), QStringLiteral("0056"));  // Enter left the text alone
    });
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
}

TEST_F(CardIndexTest, SearchByNameFindsAPartOfTheDesignationInUpperCase)
{
    writeCards({card("0001", "4", "БОЛТ М8 ОЦИНК"), card("0002", "4", "ГАЙКА M8"),
                card("0003", "5", "БОЛТ М10"), card("0004", "4", "болт малый")});
    start();
    struct Case { const char *typed; QStringList found; };
    // The typed text is converted to upper case and the stored one is not: "болт" becomes "БОЛТ",
    // which occurs in card 0001 but not in "болт малый". Card 0003 also contains it but belongs to
    // storekeeper 5, so it must stay out.
    const Case cases[] = {
        {"", {"0001 БОЛТ М8 ОЦИНК", "0002 ГАЙКА M8", "0004 болт малый"}},
        {"болт", {"0001 БОЛТ М8 ОЦИНК"}},  // the stored text is not converted
        {"м8", {"0001 БОЛТ М8 ОЦИНК"}},    // Cyrillic М, not the Latin M of "ГАЙКА M8"
        {"m8", {"0002 ГАЙКА M8"}},
        {"ВИНТ", {}},
    };
    inCardIndex([&] {
        pickStorekeeper(4);
        QTest::mouseClick(Form3->RadioButton2, Qt::LeftButton);
        ASSERT_TRUE(Form3->RadioButton2->isChecked());
        ASSERT_FALSE(Form3->RadioButton1->isChecked());
        for (const Case &c : cases) {
            SCOPED_TRACE(c.typed);
            searchFor(QString::fromUtf8(c.typed));
            EXPECT_EQ(shownCards(), c.found);
        }
        // Choosing a storekeeper or switching the search kind runs no search by itself.
        searchFor(QStringLiteral("гайка"));
        // A search at this point would empty the grid or show card 0003; the unchanged ГАЙКА row
        // proves that neither action ran one.
        pickStorekeeper(5);
        QTest::mouseClick(Form3->RadioButton1, Qt::LeftButton);
        EXPECT_EQ(shownCards(), QStringList{"0002 ГАЙКА M8"});
    });
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
}

TEST_F(CardIndexTest, TypedStorekeeperNumberCompletesToThatStorekeeper)
{
    // The card of storekeeper "0" guards against a missed completion: text that matches no entry
    // searches number 0 and would show ВИНТ instead of ГАЙКА.
    writeCards({card("0001", "1", "БОЛТ"), card("0003", "3", "ГАЙКА"), card("0004", "0", "ВИНТ")});
    start();
    QString shown;
    QStringList found;
    inCardIndex([&] {
        Form3->ComboBox1->setFocus();
        // The keys go to whichever widget received the focus, as a user's typing would.
        typeText(QApplication::focusWidget(), QStringLiteral("3"));
        shown = Form3->ComboBox1->text();
        QTest::mouseClick(Form3->RadioButton2, Qt::LeftButton);
        searchFor(QString());
        found = shownCards();
    });
    EXPECT_EQ(shown, data::storekeepers().at(2));
    EXPECT_EQ(found, QStringList{"0003 ГАЙКА"});
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
}

TEST_F(CardIndexTest, TypedStorekeeperTextSearchesStorekeeperNumberZero)
{
    writeCards({card("0001", "1", "БОЛТ"), card("0002", "0", "ГАЙКА")});
    start();
    QStringList byName, byNumber;
    int listedRows = 0;
    inCardIndex([&] {
        Form3->ComboBox1->setFocus();
        typeText(Form3->ComboBox1->lineEdit(), QStringLiteral("Петрова"));
        ASSERT_EQ(Form3->ComboBox1->itemIndex(), -1);
        QTest::mouseClick(Form3->RadioButton2, Qt::LeftButton);
        searchFor(QString());
        byName = shownCards();
        QTest::mouseClick(Form3->RadioButton1, Qt::LeftButton);
        // Card 0001 exists but belongs to storekeeper 1, so with number 0 in force it must not be
        // found.
        searchFor(QStringLiteral("0001"));
        byNumber = shownCards();
        // The listing treats the typed text as number 0 too, so the report opens rather than
        // asking for a storekeeper.
        whenModal([&](toolkit::FormBase &) { listedRows = Form2->StringGrid1->rowCount(); },
                  [] { QTest::mouseClick(Form3->BitBtn2, Qt::LeftButton); });
    });
    EXPECT_EQ(byName, QStringList{"0002 ГАЙКА"});
    EXPECT_TRUE(byNumber.isEmpty());
    EXPECT_EQ(listedRows, 2);  // the heading and the one card of number 0
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
}

TEST_F(CardIndexTest, ListingShowsTheStorekeepersCardsInTheReportOverTheCardIndex)
{
    writeCards({card("0001", "2", "БОЛТ"), card("0002", "3", "ГАЙКА"), card("0003", "2", "ВИНТ")});
    start();
    QList<toolkit::FormBase *> modalInside;
    QStringList listed, afterListing;
    bool gridUnboundDuringListing = false;
    int emptyListingRows = 0;
    inCardIndex([&] {
        pickStorekeeper(2);
        QTest::mouseClick(Form3->RadioButton2, Qt::LeftButton);
        searchFor(QString());
        ASSERT_EQ(shownCards().size(), 2);
        whenModal([&](toolkit::FormBase &window) {
            modalInside << &window;
            // Has to be recorded while the report is open, because the grid gets its data source
            // back once the listing returns.
            gridUnboundDuringListing =
                Form3->DBGrid1->dataSource() == nullptr && Form3->DBGrid1->visibleRowCount() == 0;
            EXPECT_TRUE(Form3->isModalShown());
            // Starts at 1 to skip the heading; column 0 is the card number and column 8 the
            // storekeeper's.
            for (int r = 1; r < Form2->StringGrid1->rowCount(); ++r)
                listed << Form2->StringGrid1->cell(0, r) + ' ' + Form2->StringGrid1->cell(8, r);
        }, [] { QTest::mouseClick(Form3->BitBtn2, Qt::LeftButton); });
        // After the listing the grid is bound again but stays empty until the next search.
        afterListing = shownCards();
        EXPECT_EQ(Form3->DBGrid1->dataSource(), Form1->DataSource1.get());
        // A storekeeper without cards: the heading row alone.
        pickStorekeeper(5);
        whenModal([&](toolkit::FormBase &) { emptyListingRows = Form2->StringGrid1->rowCount(); },
                  [] { QTest::mouseClick(Form3->BitBtn2, Qt::LeftButton); });
        // The search after a listing shows its cards again.
        pickStorekeeper(2);
        searchFor(QStringLiteral("ВИНТ"));
        EXPECT_EQ(shownCards(), QStringList{"0003 ВИНТ"});
    });
    EXPECT_EQ(modalInside, QList<toolkit::FormBase *>{Form2});
    EXPECT_TRUE(gridUnboundDuringListing);
    EXPECT_EQ(listed, (QStringList{"0001 2", "0003 2"}));
    EXPECT_TRUE(afterListing.isEmpty());
    EXPECT_EQ(emptyListingRows, 1);
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
}

TEST_F(CardIndexTest, SearchAfterAFailedListingShowsWhatItFinds)
{
    start();  // no OSGP.DBF yet
    QStringList found;
    inCardIndex([&] {
        pickStorekeeper(1);
        // The listing fails for want of a table. The card found further down shows that the
        // failure does not leave the grid unable to display rows.
        QTest::mouseClick(Form3->BitBtn2, Qt::LeftButton);
        ASSERT_EQ(messages.size(), 1);
        QTest::keyClick(Form3->Edit1, Qt::Key_Return);  // fails too: still no table
        ASSERT_EQ(messages.size(), 2);
        // Creates the table while the window is open; the next search must pick it up without a
        // restart.
        writeCards({card("0007", "1", "БОЛТ")});
        searchFor(QStringLiteral("0007"));
        found = shownCards();
    });
    EXPECT_EQ(modalShown, QList<toolkit::FormBase *>{Form3});  // no report after the failure
    EXPECT_EQ(found, QStringList{"0007 БОЛТ"});
    EXPECT_EQ(messages.size(), 2);
}

TEST_F(CardIndexTest, ReopeningKeepsTheChoicesAndShowsAnEmptyGrid)
{
    writeCards({card("0001", "3", "БОЛТ")});
    start();
    inCardIndex([&] {
        pickStorekeeper(3);
        QTest::mouseClick(Form3->RadioButton2, Qt::LeftButton);
        searchFor(QStringLiteral("бол"));
        ASSERT_EQ(shownCards(), QStringList{"0001 БОЛТ"});
        QTest::mouseClick(Form3->BitBtn1, Qt::LeftButton);
    });
    EXPECT_FALSE(Form3->isVisible());
    inCardIndex([&] {
        // Read before any search, so the empty grid comes from the reopening itself, while
        // storekeeper, search kind and text carry over from the first visit.
        EXPECT_TRUE(shownCards().isEmpty());
        EXPECT_EQ(Form3->ComboBox1->itemIndex(), 2);
        EXPECT_EQ(Form3->ComboBox1->text(), data::storekeepers().at(2));
        EXPECT_TRUE(Form3->RadioButton2->isChecked());
        EXPECT_EQ(Form3->Edit1->text(), QStringLiteral("бол"));
        Form3->close();  // the close box
    });
    EXPECT_FALSE(Form3->isModalShown());
    EXPECT_EQ(modalShown.size(), 2);
}

TEST_F(CardIndexTest, ResizingWidensTheNameColumnAndMovesTheSearchBox)
{
    // No cards are written: opening and resizing the window works without the table, as only
    // geometry is checked.
    start();
    struct Geometry { QRect grid, group, edit, close, list; };
    const auto geometry = [] {
        return Geometry{Form3->DBGrid1->geometry(), Form3->GroupBox1->geometry(),
                        Form3->Edit1->geometry(), Form3->BitBtn1->geometry(),
                        Form3->BitBtn2->geometry()};
    };
    Geometry design{}, wider{}, narrower{};
    int widerName = 0, narrowerName = 0, widerNumber = 0, narrowerNumber = 0;
    inCardIndex([&] {
        design = geometry();
        const QSize size = Form3->size();
        Form3->resize(size + QSize(120, 50));
        // Lets pending resize events be handled before the positions are read.
        QCoreApplication::processEvents();
        wider = geometry();
        widerName = Form3->DBGrid1->columnWidth(1);
        widerNumber = Form3->DBGrid1->columnWidth(0);
        // Measured from the original size, not the widened one, so the expected offsets are -60
        // and -30 from the design.
        Form3->resize(size - QSize(60, 30));
        QCoreApplication::processEvents();
        narrower = geometry();
        narrowerName = Form3->DBGrid1->columnWidth(1);
        narrowerNumber = Form3->DBGrid1->columnWidth(0);
    });
    EXPECT_EQ(design.grid, QRect(102, 216, 498, 189));
    EXPECT_EQ(design.group, QRect(295, 56, 354, 121));
    EXPECT_EQ(design.edit, QRect(8, 80, 338, 21));

    // The grid keeps its top left corner and takes up the whole change: 498 + 120 = 618 wide and
    // 189 + 50 = 239 high.
    EXPECT_EQ(wider.grid, QRect(102, 216, 618, 239));
    // The name column gets the grid width less 93, that is 525 here and 345 in the narrow window,
    // while the number column stays at 70.
    EXPECT_EQ(widerName, 618 - 93);
    EXPECT_EQ(widerNumber, 70);
    EXPECT_EQ(narrower.grid, QRect(102, 216, 438, 159));
    EXPECT_EQ(narrowerName, 438 - 93);
    EXPECT_EQ(narrowerNumber, 70);

    // The group box keeps its distance to the right edge and its size; Edit1 inside it too.
    EXPECT_EQ(wider.group, design.group.translated(120, 0));
    EXPECT_EQ(narrower.group, design.group.translated(-60, 0));
    EXPECT_EQ(wider.edit, design.edit);
    // "Закрыть" keeps its distance to the bottom edge and its left position.
    EXPECT_EQ(wider.close, design.close.translated(0, 50));
    EXPECT_EQ(narrower.close, design.close.translated(0, -30));
    EXPECT_EQ(wider.list, design.list);
}

}  // namespace

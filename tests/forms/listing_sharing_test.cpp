// Every listing while another program changes its table (tests/programs/table_changer): the
// rows it shows are those of the table before the change or after it, or it stops with a
// message; never rows of two states, or rows of none, without a word.
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "data/data_store.h"
#include "engine/value.h"
#include "forms/Unit1.h"
#include "forms/Unit2.h"
#include "forms/Unit3.h"
#include "forms/Unit5.h"
#include "forms/Unit6.h"
#include "tests/forms/window_set_fixture.h"
#include "tests/support/programs.h"
#include "toolkit/combo_box.h"
#include "toolkit/controls.h"
#include "toolkit/data_grid.h"
#include "toolkit/string_grid.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Row;

// Large enough that card numbers, which have four digits, come round twice: cards 5 and 10005 both
// get "0005". The product name, built from the full index, is what still tells such rows apart.
constexpr int kRows = 20000;

// Numbers lose any fraction here, so 7.0 becomes "7". A date falls through to "(null)" just as an
// empty value does, so fields passed to this helper should be text or numeric ones.
QString text(const engine::Value &value)
{
    if (const auto *s = std::get_if<std::string>(&value))
        return QString::fromStdString(*s);
    if (const auto *d = std::get_if<double>(&value))
        return QString::number(static_cast<qlonglong>(*d));
    return QStringLiteral("(null)");
}

// What a listing shows, one text per row, and what it should show for the table's rows.
struct Listing {
    // Used only in the failure trace; file picks the table that is restored and changed in the
    // rounds.
    const char *name;
    const char *file;
    // Runs the listing through the window and returns what it shows. It is called once a round,
    // while the changer is running, so it has to collect the rows before it returns.
    std::function<QStringList()> list;
    // Called on the rows before and after the change; it must build its texts in the same form and
    // order as list, because the two are compared as whole lists.
    std::function<QStringList(const std::vector<Row> &)> expected;
};

QStringList gridRows(const toolkit::StringGrid &grid, int first, int second)
{
    QStringList rows;
    // Row 0 is left out of the comparison, so a grid with no rows below it gives an empty list.
    for (int r = 1; r < grid.rowCount(); ++r)
        rows << grid.cell(first, r) + QLatin1Char('|') + grid.cell(second, r);
    return rows;
}

// Builds the expected counterpart of gridRows from table rows. The factor multiplies the second
// field when it is a number: 7 with factor 2 gives "14". A text or null there is left as it is.
QStringList fieldRows(const std::vector<Row> &rows, std::size_t first, std::size_t second,
                      int factor = 1)
{
    QStringList texts;
    for (const Row &row : rows) {
        const double *number = std::get_if<double>(&row[second]);
        const QString right = factor == 1 || !number
                                  ? text(row[second])
                                  : QString::number(static_cast<qlonglong>(*number * factor));
        texts << text(row[first]) + QLatin1Char('|') + right;
    }
    return texts;
}

// SetUp writes large tables, keeps a copy of them and opens the receipts window; a test then hands
// runRounds a Listing. A round restores the table, starts the changer, takes the listing and
// compares it with the table as it was and as it became.
class ListingSharingTest : public WindowSetTest {
protected:
    void SetUp() override
    {
        WindowSetTest::SetUp();
        std::vector<testsupport::Product> products;
        std::vector<Row> receipts, cards;
        // The index goes into both the name and the last number of a receipt, and likewise for a
        // card, so a number paired with another row's name shows up as a mismatch.
        for (int i = 0; i < kRows; ++i) {
            const std::string name = "Изделие " + std::to_string(i);
            products.push_back({name, 2.0});
            receipts.push_back({1.0, std::string("01"), name, engine::Date{2026, 1, 5}, 10.0,
                                double(i)});
            char number[8];
            std::snprintf(number, sizeof number, "%04d", i % 10000);
            cards.push_back({std::string(number), engine::Date{2010, 1, 30}, std::string("ЧТО"),
                             name, 2.0, 1.0, std::string("1"), std::string("72"),
                             std::string("01"), std::string("12"), double(i), std::string("З1")});
        }
        testsupport::writeCatalogue(dir.path(), products);
        testsupport::writeHandOverList(dir.path(), {{"01", "Изделие 1", 5}});
        testsupport::writeTable(dir.path(), data::kReceiptsFile, data::kReceiptsFieldList, receipts);
        testsupport::writeTable(dir.path(), data::kCardsFile, data::kCardsFieldList, cards);
        // The copies are taken before the program starts and stay untouched; runRounds restores
        // the table from them and reads its "before" rows there.
        for (const char *file : {data::kReceiptsFile, data::kCardsFile})
            fs::copy_file(dir.file(file), dir.file(std::string(file) + ".orig"));
        startProgram();
        QTest::mouseClick(Form1->BitBtn6, Qt::LeftButton);  // the receipts window
        ASSERT_TRUE(Form5->isVisible());
        // Messages shown during start-up must not be taken for a listing that stopped.
        messages.clear();
    }

    // Each mode of table_changer, with the lock and without it, at a few random moments
    // during the listing.
    void runRounds(const Listing &listing)
    {
        // The seed differs from run to run and is printed in the trace, so the delays of a failed
        // run can be drawn again.
        const auto seed = unsigned(std::chrono::steady_clock::now().time_since_epoch().count());
        std::mt19937 random(seed);
        std::uniform_int_distribution<int> delay(0, 15000);
        const std::string path = dir.file(listing.file);
        const std::vector<Row> before = testsupport::readTable(path + ".orig");
        int right = 0, stopped = 0;
        struct Mode { const char *name; bool locked; };
        // Without the lock an in-place rewrite is left out: within one tick of the clock the
        // file's times do not tell it, whoever reads.
        const Mode modes[] = {{"reorder", true}, {"cut", true},      {"append", true},
                              {"replace", true}, {"cut", false},     {"append", false},
                              {"replace", false}};
        for (const Mode &mode : modes) {
            for (int round = 0; round < 3; ++round) {
                const int wait = delay(random);
                SCOPED_TRACE(std::string(listing.name) + ", " + mode.name +
                             (mode.locked ? "" : " unlocked") + ", after " +
                             std::to_string(wait) + " us, seed " + std::to_string(seed));
                // The previous round left the table changed. Restoring it has to come before the
                // changer starts, or the copy would itself race with the change.
                fs::copy_file(path + ".orig", path, fs::copy_options::overwrite_existing);
                std::vector<std::string> argv = {TABLE_CHANGER, mode.name, path, std::to_string(wait)};
                if (!mode.locked)
                    argv.push_back("unlocked");
                messages.clear();
                const pid_t changer = testsupport::startProgram(argv);
                const QStringList shown = listing.list();
                // The changer must have finished before the table is read for the "after" state
                // below; a nonzero exit ends the rounds, since the change can't be relied on.
                ASSERT_EQ(testsupport::waitProgram(changer), 0);
                // A listing that stopped must give exactly one message, about the other program;
                // whatever rows it left in the grid are not compared.
                if (!messages.isEmpty()) {
                    ASSERT_EQ(messages.size(), 1) << messages.join('|').toStdString();
                    const bool refused =
                        messages[0].contains(QStringLiteral("изменила другая программа")) ||
                        messages[0].contains(QStringLiteral("записывает другая программа"));
                    EXPECT_TRUE(refused) << messages[0].toStdString();
                    ++stopped;
                    continue;
                }
                const QStringList old = listing.expected(before);
                const QStringList now = listing.expected(testsupport::readTable(path));
                // Whole lists are compared, order included. A list whose rows all exist in one
                // state or the other still fails if it mixes the two, and so does an empty one
                // shown without a message while both states have rows.
                if (shown == old || shown == now) {
                    ++right;
                    continue;
                }
                // Finds the first row that fits neither state, for the failure text. In a mixed
                // list each row may fit one of them; the search then ends at the shortest list's
                // length, and the quoted row may be empty.
                qsizetype at = 0;
                while (at < shown.size() && at < now.size() && at < old.size() &&
                       (shown[at] == now[at] || shown[at] == old[at]))
                    ++at;
                ADD_FAILURE() << shown.size() << " rows shown, " << old.size() << " before, "
                              << now.size() << " after; row " << at << " shows «"
                              << (at < shown.size() ? shown[at].toStdString() : "") << "»";
            }
        }
        // Seven modes with three rounds each make 21. A mismatch raises neither counter, so the
        // sum then falls short.
        EXPECT_EQ(right + stopped, 21);
        // The split between complete and stopped listings depends on timing, so it is recorded
        // rather than checked.
        RecordProperty("right", right);
        RecordProperty("stopped", stopped);
    }
};

TEST_F(ListingSharingTest, AcceptedReceiptsAreOneStateOfTheTable)
{
    // Grid columns 1 and 4 are matched with table fields 2 and 5, the product name and the row's
    // own number.
    runRounds({"Принято", data::kReceiptsFile,
               [] {
                   QTest::mouseClick(Form5->BitBtn3, Qt::LeftButton);
                   return gridRows(*Form5->StringGrid1, 1, 4);
               },
               [](const std::vector<Row> &rows) { return fieldRows(rows, 2, 5); }});
}

TEST_F(ListingSharingTest, ReceiptValuesAreOfTheReceiptsOfTheirRows)
{
    // The values are the receipt's number times the catalogue price: receipt 7 must show "Изделие
    // 7|14". A value worked out from another receipt would not fit its name.
    runRounds({"Сумма прихода", data::kReceiptsFile,
               [] {
                   QTest::mouseClick(Form5->BitBtn4, Qt::LeftButton);
                   return gridRows(*Form6->StringGrid1, 1, 2);
               },
               // Every product costs 2.
               [](const std::vector<Row> &rows) { return fieldRows(rows, 2, 5, 2); }});
}

TEST_F(ListingSharingTest, AllCardsReportIsOneStateOfTheTable)
{
    runRounds({"ОСТАТКИ", data::kCardsFile,
               [this] {
                   QStringList rows;
                   // The rows are read from inside the handler, while the report window is open;
                   // the second function is the click that opens it. If the handler didn't run,
                   // rows would stay empty.
                   whenModal([&](toolkit::FormBase &) { rows = gridRows(*Form2->StringGrid1, 5, 11); },
                             [] { QTest::mouseClick(Form1->BitBtn2, Qt::LeftButton); });
                   return rows;
               },
               [](const std::vector<Row> &rows) { return fieldRows(rows, 3, 10); }});
}

TEST_F(ListingSharingTest, CardIndexShowsOneStateOfTheTable)
{
    runRounds({"Оглавление", data::kCardsFile,
               [this] {
                   QStringList rows;
                   whenModal(
                       [&](toolkit::FormBase &) {
                           // The choices are set before the signal below is emitted, as the
                           // listing it starts depends on them.
                           Form3->ComboBox1->setItemIndex(0);
                           Form3->RadioButton2->setChecked(true);
                           Form3->Edit1->clear();  // every card of storekeeper 1
                           emit Form3->Image1->clicked();
                           // Unlike the string grids, this one is read from row 0. Cards sharing a
                           // number, such as "0005", are told apart by the name in the second
                           // column.
                           for (int r = 0; r < Form3->DBGrid1->visibleRowCount(); ++r)
                               rows << Form3->DBGrid1->cellText(0, r) + QLatin1Char('|') +
                                           Form3->DBGrid1->cellText(1, r);
                       },
                       [] { QTest::mouseClick(Form1->BitBtn3, Qt::LeftButton); });
                   return rows;
               },
               [](const std::vector<Row> &rows) { return fieldRows(rows, 0, 3); }});
}

}  // namespace

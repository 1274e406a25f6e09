// Whole working days through the real windows, as storekeepers go through them: start-up,
// balances typed into the grid and saved, the report, the card index, goods accepted and saved,
// the receipts list and their value, and the program's end. After each save the table files
// are read back twice: with the engine and with an outside dBase reader (Debian's python3 with
// dbfread, as another program on the same machine would read them).
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QProcess>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <string>
#include <vector>

#include "data/data_store.h"
#include "forms/Unit1.h"
#include "forms/Unit2.h"
#include "forms/Unit3.h"
#include "forms/Unit5.h"
#include "forms/Unit6.h"
#include "tests/forms/window_set_fixture.h"
#include "tests/window_support/grid_driver.h"
#include "toolkit/application.h"
#include "toolkit/combo_box.h"
#include "toolkit/controls.h"
#include "toolkit/data_grid.h"
#include "toolkit/locale_service.h"
#include "toolkit/mask_edit.h"
#include "toolkit/string_grid.h"

namespace {

using testsupport::clickCell;
using testsupport::typeKeys;
using testsupport::typeText;

using testsupport::Row;

// Text of the box that ends a successful save, in the main window and in the goods window alike.
// The tests compare the whole message list with it, so an extra box fails them too.
const QString kSaved = QStringLiteral("Данные сохранены на диск.");

// Positions matter here: writeCatalogue derives a product's other fields from its 1-based place,
// so the third entry gets КОД3, З103 and weight 3 × 1.5 = 4.5. Reordering the entries breaks the
// expected report rows below.
const std::vector<testsupport::Product> kCatalogue = {
    {"ЖМТС.301245.010 Болт М8 оцинкованный", 1.5},
    {"ЖМТС.301245.011 ГАЙКА М8", 0.3},
    {"ЖМТС.301245.012 Шайба \"гровер\" 8", 0.05},
    {"AB-17 Корпус редуктора", 25.5},
};

// Every record of a table as another program reads it: dbfread in Debian's python3, each
// record a JSON object (dates as YYYY-MM-DD).
QJsonArray readWithDbfread(const std::string &path)
{
    // Looks in /usr/bin first, so that the system's interpreter, the one Debian's dbfread package
    // belongs to, wins over another python3 that stands earlier in PATH.
    QString python = QStandardPaths::findExecutable(QStringLiteral("python3"),
                                                    {QStringLiteral("/usr/bin")});
    if (python.isEmpty())
        python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    // The path travels as sys.argv[1] and not inside the script text, so it needs no quoting.
    // 'strict' turns an undecodable byte into an error exit, and default=str writes dates, which
    // JSON has no type for, as YYYY-MM-DD. json.dumps escapes non-ASCII letters, so the output
    // does not depend on the locale.
    QProcess process;
    process.start(python, {QStringLiteral("-c"),
                           QStringLiteral("import dbfread, json, sys\n"
                                          "rows = [dict(r) for r in dbfread.DBF(sys.argv[1], "
                                          "char_decode_errors='strict')]\n"
                                          "print(json.dumps(rows, default=str))"),
                           QString::fromStdString(path)});
    // An interpreter that was not found or did not start ends here as well, because
    // waitForFinished() then returns false. The failure is recorded without stopping the test; the
    // empty array makes the caller's ASSERT on the record count stop it.
    if (!process.waitForFinished(60000) || process.exitCode() != 0) {
        ADD_FAILURE() << "dbfread could not read " << path << ": "
                      << process.readAllStandardError().toStdString();
        return {};
    }
    return QJsonDocument::fromJson(process.readAllStandardOutput()).array();
}

// A missing row, a missing field or a value that is no JSON string gives an empty text, not a
// crash. A numeric field must therefore be read with number().
QString text(const QJsonArray &rows, int row, const char *field)
{
    return rows.at(row).toObject().value(QLatin1String(field)).toString().trimmed();
}

// Gives -1 for a missing or non-numeric value, which no expected quantity, price or storekeeper
// equals, so a wrong field name cannot pass as zero.
double number(const QJsonArray &rows, int row, const char *field)
{
    return rows.at(row).toObject().value(QLatin1String(field)).toDouble(-1);
}

// Returns a marker in place of the exception std::get would throw, so a field of the wrong type
// shows up as an ordinary failed comparison and the remaining checks still run.
std::string textOf(const engine::Value &value)
{
    const auto *t = std::get_if<std::string>(&value);
    return t ? *t : std::string("<not text>");
}

double numberOf(const engine::Value &value)
{
    const auto *n = std::get_if<double>(&value);
    return n ? *n : -1;
}


// Matches the form in which Python's str() writes a date, so DOST can be compared as text.
QString isoDate(const QDate &date) { return date.toString(Qt::ISODate); }

// The helpers work on the global form pointers, so startProgram() has to come before them. An
// ASSERT that fails inside a helper leaves just that helper; the test body goes on with its next
// line.
class ScenarioTest : public WindowSetTest {
protected:
    static void pressReturn()
    {
        // The key goes to whichever widget holds the focus, which during typing is the cell's
        // editor and not the grid itself.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCoreApplication::processEvents();
    }

    // A balance row of the main window: the card number through its editor, the quantity
    // typed into the cell, the storekeeper picked from the drop-down's list with the mouse.
    static void enterBalance(int row, const QString &card, const QString &quantity, int storekeeper)
    {
        toolkit::StringGrid &grid = *Form1->StringGrid1;
        // Clicking the card column lays MaskEdit2 over the cell. The focus is checked before
        // typing because typeKeys has no target argument and the digits would otherwise land
        // elsewhere.
        clickCell(grid, 0, row);
        ASSERT_TRUE(Form1->MaskEdit2->hasFocus());
        typeKeys(card);
        // Moving to the quantity cell is what writes the card number into the grid. The editor
        // refuses to be left half filled, so `card` must have all four digits, for example "0012"
        // and not "12".
        clickCell(grid, 4, row);
        ASSERT_FALSE(Form1->MaskEdit2->isVisible());
        typeKeys(quantity);
        pressReturn();
        clickCell(grid, 5, row);
        toolkit::ComboBox *combo = Form1->ComboBox1;
        ASSERT_TRUE(combo->isVisible());
        combo->showPopup();
        QAbstractItemView *list = combo->view();
        // The popup is a window of its own; the item's rectangle and the click on it are of use
        // only once that window is on screen.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(list->window()));
        // Storekeepers count from 1 and list rows from 0: storekeeper 2 is row 1.
        const QRect item = list->visualRect(list->model()->index(storekeeper - 1, 0));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, item.center());
        QCoreApplication::processEvents();
        ASSERT_FALSE(combo->isVisible());
        // Read back only after all three entries, which also shows that a later entry did not
        // disturb an earlier one.
        EXPECT_EQ(grid.cell(0, row), card);
        EXPECT_EQ(grid.cell(4, row), quantity);
        EXPECT_EQ(grid.cell(5, row), QString::number(storekeeper));
    }

    static void setBalanceDate(const QDate &date)
    {
        Form1->MaskEdit1->setFocus();
        Form1->MaskEdit1->selectAll();
        // The mask supplies the separators itself, so only digits are typed: 12.03.26 is entered
        // as 120326. The two-digit year fits the mask's last two places.
        QString digits = toolkit::locale::formatShortDateTwoDigitYear(date);
        digits.remove(QRegularExpression(QStringLiteral("\\D")));
        typeKeys(digits);
        clickCell(*Form1->StringGrid1, 2, 0);  // on to the grid, where no editor opens
    }

    // Picks entry `number` (1 to 5) of a storekeeper drop-down with the arrow keys.
    static void pickStorekeeper(toolkit::ComboBox &combo, int number)
    {
        combo.setFocus();
        // Steps towards index number - 1 from either side: for storekeeper 3 from index 0 it
        // presses Down twice. The limit of ten keys lets a drop-down that ignores them fail at the
        // check below and not loop for ever.
        for (int step = 0; step < 10 && combo.itemIndex() != number - 1; ++step)
            QTest::keyClick(&combo, combo.itemIndex() < number - 1 ? Qt::Key_Down : Qt::Key_Up);
        ASSERT_EQ(combo.itemIndex(), number - 1);
    }

    // Joins the twelve cells of each report row with '|', leaving out row 0, the heading. Form2
    // must still hold the report in question, so the tests call it from inside whenModal.
    static QStringList reportRows()
    {
        QStringList rows;
        toolkit::StringGrid &grid = *Form2->StringGrid1;
        for (int r = 1; r < grid.rowCount(); ++r) {
            QStringList cells;
            for (int c = 0; c < 12; ++c)
                cells << grid.cell(c, r);
            rows << cells.join(QLatin1Char('|'));
        }
        return rows;
    }

    // Like reportRows, but for a grid of any width, and it takes the number of heading rows from
    // the grid itself.
    static QStringList gridRows(toolkit::StringGrid &grid)
    {
        QStringList rows;
        for (int r = grid.fixedRows(); r < grid.rowCount(); ++r)
            rows << testsupport::rowTexts(grid, r).join(QLatin1Char('|'));
        return rows;
    }

    // A file that cannot be opened gives an empty array, the same as an empty file, so a caller
    // comparing two readings must first check that the earlier one is not empty.
    QByteArray fileBytes(const char *name)
    {
        QFile file(QString::fromStdString(dir.file(name)));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

TEST_F(ScenarioTest, BalancesAreTypedSavedReportedAndFoundInTheCardIndex)
{
    // The catalogue has to be on disk before the start, since the main window lists it while
    // starting. That grid has no heading row, so grid row 0 is kCatalogue[0].
    testsupport::writeCatalogue(dir.path(), kCatalogue);
    startProgram();
    ASSERT_EQ(Form1->StringGrid1->rowCount(), 4);
    // The date field starts out with today's date. A day in the past shows that the stored date
    // comes from what was typed and not from that default.
    const QDate date = toolkit::locale::today().addDays(-3);
    const QString shownDate = toolkit::locale::formatShortDate(date);
    setBalanceDate(date);
    enterBalance(0, QStringLiteral("0012"), QStringLiteral("7"), 2);
    // Rows 1 and 3 stay blank; they must give neither a card nor a message, which the single
    // expected box and the record count of 2 confirm.
    enterBalance(2, QStringLiteral("0005"), QStringLiteral("30"), 4);
    QTest::mouseClick(Form1->BitBtn1, Qt::LeftButton);
    EXPECT_EQ(messages, QStringList{kSaved});

    // The cards in the file: through the engine and through dbfread.
    const std::vector<Row> cards = testsupport::readTable(dir.file("OSGP.DBF"));
    // The engine's rows are read by field position: 0 card number, 1 date, 3 designation, 4 price,
    // 6 storekeeper, 10 quantity. The storekeeper is text in this table, though it is a number in
    // Prin.dbf.
    ASSERT_EQ(cards.size(), 2u);
    EXPECT_EQ(textOf(cards[0][0]), "0012");
    EXPECT_EQ(cards[0][1], engine::Value(engine::Date{date.year(), date.month(), date.day()}));
    EXPECT_EQ(textOf(cards[0][3]), kCatalogue[0].designation);
    EXPECT_EQ(numberOf(cards[0][4]), 1.5);
    EXPECT_EQ(textOf(cards[0][6]), "2");
    EXPECT_EQ(textOf(cards[0][7]), "72");
    EXPECT_EQ(numberOf(cards[0][10]), 7);
    EXPECT_EQ(textOf(cards[1][3]), kCatalogue[2].designation);
    EXPECT_EQ(numberOf(cards[1][10]), 30);
    // The same facts again, now by field name through the other reader, so a file that only the
    // engine understands would fail here.
    const QJsonArray outside = readWithDbfread(dir.file("OSGP.DBF"));
    ASSERT_EQ(outside.size(), 2);
    EXPECT_EQ(text(outside, 0, "NKART"), QStringLiteral("0012"));
    EXPECT_EQ(text(outside, 0, "DOST"), isoDate(date));
    EXPECT_EQ(text(outside, 0, "NCHTO"), QString::fromStdString(kCatalogue[0].designation));
    EXPECT_EQ(number(outside, 0, "OCN"), 1.5);
    EXPECT_EQ(text(outside, 0, "NKL"), QStringLiteral("2"));
    EXPECT_EQ(number(outside, 0, "OST"), 7);
    EXPECT_EQ(text(outside, 1, "NCHTO"), QString::fromStdString(kCatalogue[2].designation));
    EXPECT_EQ(text(outside, 1, "NKL"), QStringLiteral("4"));
    EXPECT_EQ(number(outside, 1, "OST"), 30);

    // "ОСТАТКИ" shows both cards as the report lays them out.
    messages.clear();
    QStringList report;
    // The first function runs with the modal window that came up, the second makes the click that
    // opens it. The rows are copied out while the report is showing and compared afterwards.
    whenModal([&](toolkit::FormBase &window) {
        EXPECT_EQ(&window, Form2);
        report = reportRows();
    }, [] { QTest::mouseClick(Form1->BitBtn2, Qt::LeftButton); });
    // The first product gives 01, З101, КОД1 and weight 1.5, and numbers appear with a decimal
    // comma. The two-argument arg() fills both places in one pass, so a percent sign in a
    // designation would not be taken for a place marker.
    const QString first = QStringLiteral("0012|01|%1|З101|КОД1|%2|1,5|1,5|2|72|шт|7")
                              .arg(shownDate, QString::fromStdString(kCatalogue[0].designation));
    const QString second = QStringLiteral("0005|03|%1|З103|КОД3|%2|0,05|4,5|4|72|шт|30")
                               .arg(shownDate, QString::fromStdString(kCatalogue[2].designation));
    EXPECT_EQ(report, (QStringList{first, second}));

    // The card index finds storekeeper 2's card by its number and by a part of its name, and
    // lists that storekeeper's cards in the report over itself.
    QStringList byNumber, byName, listed;
    whenModal([&](toolkit::FormBase &window) {
        ASSERT_EQ(&window, Form3);
        pickStorekeeper(*Form3->ComboBox1, 2);
        Form3->Edit1->setFocus();
        typeText(Form3->Edit1, QStringLiteral("0012"));
        QTest::keyClick(Form3->Edit1, Qt::Key_Return);
        for (int r = 0; r < Form3->DBGrid1->visibleRowCount(); ++r)
            byNumber << Form3->DBGrid1->cellText(0, r) + ' ' + Form3->DBGrid1->cellText(1, r);
        // Switches the search from card number to name. The old "0012" is then selected and
        // deleted, as the new text would otherwise be added to it.
        QTest::mouseClick(Form3->RadioButton2, Qt::LeftButton);
        Form3->Edit1->setFocus();
        Form3->Edit1->selectAll();
        QTest::keyClick(Form3->Edit1, Qt::Key_Delete);
        typeText(Form3->Edit1, QStringLiteral("жмтс"));  // found as "%ЖМТС%"
        QTest::keyClick(Form3->Edit1, Qt::Key_Return);
        for (int r = 0; r < Form3->DBGrid1->visibleRowCount(); ++r)
            byName << Form3->DBGrid1->cellText(0, r);
        // A second modal window opened from within the first, hence the nested whenModal: Form2
        // comes up over Form3 while the outer call is still running.
        whenModal([&](toolkit::FormBase &inner) {
            EXPECT_EQ(&inner, Form2);
            listed = reportRows();
        }, [] { QTest::mouseClick(Form3->BitBtn2, Qt::LeftButton); });
    }, [] { QTest::mouseClick(Form1->BitBtn3, Qt::LeftButton); });
    EXPECT_EQ(byNumber, QStringList{QStringLiteral("0012 ") +
                                    QString::fromStdString(kCatalogue[0].designation)});
    // Both stored designations contain "ЖМТС", but card 0005 belongs to storekeeper 4. One hit
    // therefore proves that the name search keeps to the storekeeper picked; the same holds for
    // the single row in `listed`.
    EXPECT_EQ(byName, QStringList{QStringLiteral("0012")});
    EXPECT_EQ(listed, QStringList{first});
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();

    // A changed quantity replaces the card; saving the same entries again stores nothing new.
    messages.clear();
    // The modal windows took the activation. The main window must be active again before typing,
    // because keys are sent to the focused widget.
    Form1->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Form1));
    clickCell(*Form1->StringGrid1, 4, 0);
    typeKeys(QStringLiteral("9"));
    pressReturn();
    ASSERT_EQ(Form1->StringGrid1->cell(4, 0), QStringLiteral("9"));
    QTest::mouseClick(Form1->BitBtn1, Qt::LeftButton);
    // Row 0 changed from 7 to 9 and is overwritten without a message of its own; row 2 is
    // unchanged and reported as a duplicate; then comes the usual closing box.
    EXPECT_EQ(messages.size(), 2) << messages.join('\n').toStdString();
    EXPECT_EQ(messages.value(0), QStringLiteral("Введенные данные для записи ") +
                                     QString::fromStdString(kCatalogue[2].designation) +
                                     QStringLiteral(" имеются в базе OSGP.dbf"));
    EXPECT_EQ(messages.value(1), kSaved);
    const QJsonArray after = readWithDbfread(dir.file("OSGP.DBF"));
    ASSERT_EQ(after.size(), 2);
    // The changed card is still the first of two records: it was replaced in its place and not
    // appended as a third.
    EXPECT_EQ(number(after, 0, "OST"), 9);
    EXPECT_EQ(number(after, 1, "OST"), 30);
    EXPECT_EQ(testsupport::readTable(dir.file("OSGP.DBF")).size(), 2u);
}

TEST_F(ScenarioTest, GoodsAreAcceptedSavedListedAndValued)
{
    testsupport::writeCatalogue(dir.path(), kCatalogue);
    // Each entry holds a code, a designation and the quantity handed over. The third product is
    // left out of the catalogue on purpose, to follow it through saving, listing and valuing.
    testsupport::writeHandOverList(dir.path(), {{"07", kCatalogue[0].designation, 5},
                                                {"12", kCatalogue[3].designation, 40},
                                                {"07", "Нет в каталоге", 2}});
    startProgram();
    QTest::mouseClick(Form1->BitBtn6, Qt::LeftButton);
    ASSERT_TRUE(Form5->isVisible());
    Form5->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Form5));
    // The storekeeper picked here is stored with each receipt, which is why 3 turns up in NKL and
    // at the end of the listed rows.
    pickStorekeeper(*Form5->ComboBox1, 3);
    toolkit::StringGrid &grid = *Form5->StringGrid1;
    // One heading row and three goods, so the goods are rows 1 to 3, unlike in the main window's
    // grid.
    ASSERT_EQ(grid.rowCount(), 4);
    // Row 1 accepts 4 of its 5, the others all that was handed over.
    const auto accept = [&grid](int row, const char *keys) {
        clickCell(grid, 4, row);
        // The focused widget is looked up anew for each key, since the first digit can open the
        // cell's editor, which then takes the rest.
        for (const char *key = keys; *key; ++key)
            QTest::keyClick(QApplication::focusWidget(), *key);
        clickCell(grid, 0, row);  // leaving the cell commits its editor
    };
    accept(1, "4");
    accept(2, "40");
    accept(3, "2");
    ASSERT_EQ(grid.cell(4, 1), QStringLiteral("4"));
    ASSERT_EQ(grid.cell(4, 2), QStringLiteral("40"));
    ASSERT_EQ(grid.cell(4, 3), QStringLiteral("2"));
    QTest::mouseClick(Form5->BitBtn2, Qt::LeftButton);
    EXPECT_EQ(messages, QStringList{kSaved});

    const QDate today = toolkit::locale::today();
    const std::vector<Row> receipts = testsupport::readTable(dir.file("Prin.dbf"));
    ASSERT_EQ(receipts.size(), 3u);
    EXPECT_EQ(numberOf(receipts[0][0]), 3);
    EXPECT_EQ(textOf(receipts[0][2]), kCatalogue[0].designation);
    EXPECT_EQ(receipts[0][3], engine::Value(engine::Date{today.year(), today.month(), today.day()}));
    // Handed over and accepted quantities are stored side by side, 5 and 4. Row 1 is accepted
    // short so that a mix-up of the two fields would show.
    EXPECT_EQ(numberOf(receipts[0][4]), 5);
    EXPECT_EQ(numberOf(receipts[0][5]), 4);
    EXPECT_EQ(numberOf(receipts[1][5]), 40);
    const QJsonArray outside = readWithDbfread(dir.file("Prin.dbf"));
    ASSERT_EQ(outside.size(), 3);
    EXPECT_EQ(number(outside, 0, "NKL"), 3);
    EXPECT_EQ(text(outside, 0, "CI"), QStringLiteral("07"));
    EXPECT_EQ(text(outside, 0, "NCHTO"), QString::fromStdString(kCatalogue[0].designation));
    EXPECT_EQ(text(outside, 0, "DOST"), isoDate(today));
    EXPECT_EQ(number(outside, 0, "KOL"), 5);
    EXPECT_EQ(number(outside, 0, "NKOL"), 4);
    EXPECT_EQ(text(outside, 1, "NCHTO"), QString::fromStdString(kCatalogue[3].designation));
    EXPECT_EQ(number(outside, 1, "NKOL"), 40);

    // A product unknown to the catalogue is still stored as a receipt, with its quantity.
    EXPECT_EQ(text(outside, 2, "NCHTO"), QStringLiteral("Нет в каталоге"));
    EXPECT_EQ(number(outside, 2, "NKOL"), 2);

    // "Принято" lists them with the storekeeper; "Сумма прихода" values them at the price,
    // and a product the catalogue lacks without a value.
    messages.clear();
    // The list appears in the same grid the quantities were typed into, so `grid` now shows stored
    // receipts: code, designation, date, handed over, accepted, storekeeper.
    QTest::mouseClick(Form5->BitBtn3, Qt::LeftButton);
    const QString shownToday = toolkit::locale::formatShortDate(today);
    EXPECT_EQ(gridRows(grid),
              (QStringList{QStringLiteral("07|%1|%2|5|4|3")
                               .arg(QString::fromStdString(kCatalogue[0].designation), shownToday),
                           QStringLiteral("12|%1|%2|40|40|3")
                               .arg(QString::fromStdString(kCatalogue[3].designation), shownToday),
                           QStringLiteral("07|Нет в каталоге|%1|2|2|3").arg(shownToday)}));
    QTest::mouseClick(Form5->BitBtn4, Qt::LeftButton);
    ASSERT_TRUE(Form6->isVisible());
    // The value is the accepted quantity times the price: 4 × 1.5 = 6 (the 5 handed over would
    // give 7.5) and 40 × 25.5 = 1020. Without a price the cell stays empty and does not show 0.
    EXPECT_EQ(gridRows(*Form6->StringGrid1),
              (QStringList{QStringLiteral("07|%1|6")
                               .arg(QString::fromStdString(kCatalogue[0].designation)),
                           QStringLiteral("12|%1|1020")
                               .arg(QString::fromStdString(kCatalogue[3].designation)),
                           QStringLiteral("07|Нет в каталоге|")}));
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
}

TEST_F(ScenarioTest, ProgramEndStoresNothingAndTheNextStartShowsWhatWasSaved)
{
    testsupport::writeCatalogue(dir.path(), kCatalogue);
    startProgram();
    enterBalance(1, QStringLiteral("0001"), QStringLiteral("3"), 1);
    QTest::mouseClick(Form1->BitBtn1, Qt::LeftButton);
    // Typed after the save and then dropped by the end of the program.
    enterBalance(3, QStringLiteral("0002"), QStringLiteral("8"), 5);
    // Opens the goods window too, so that the program ends with a second window showing and
    // nothing saved from it.
    QTest::mouseClick(Form1->BitBtn6, Qt::LeftButton);
    ASSERT_TRUE(Form5->isVisible());
    // Taken after the second row was typed, and compared byte for byte once the windows are gone.
    const QByteArray saved = fileBytes("OSGP.DBF");
    ASSERT_FALSE(saved.isEmpty());

    auto *application = qobject_cast<toolkit::Application *>(QCoreApplication::instance());
    ASSERT_NE(application, nullptr);
    // The click is queued for the moment the loop starts running; made directly, it would come
    // before there is a loop to end.
    QTimer::singleShot(0, [] { QTest::mouseClick(Form1->BitBtn5, Qt::LeftButton); });
    QTimer guard;  // a loop that does not end is cut off: run() then returns 99
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    guard.start(5000);
    EXPECT_NE(application->run(), 99);
    // The one box is from the save at the beginning: the exit neither asks about the unsaved row
    // nor reports anything.
    EXPECT_EQ(messages, QStringList{kSaved});
    // The windows are destroyed before the files are compared, so a write during their destruction
    // would be noticed as well.
    destroyWindowSet();
    EXPECT_EQ(fileBytes("OSGP.DBF"), saved);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(dir.file("Prin.dbf"))));

    // The next start: the grid is fresh, the saved card is there.
    messages.clear();
    startProgram();
    // Only the three entry columns are checked for blanks; the others are filled from the
    // catalogue.
    for (int row = 0; row < Form1->StringGrid1->rowCount(); ++row)
        for (int col : {0, 4, 5})
            EXPECT_EQ(Form1->StringGrid1->cell(col, row), QString()) << col << ' ' << row;
    QStringList report;
    whenModal([&](toolkit::FormBase &) { report = reportRows(); },
              [] { QTest::mouseClick(Form1->BitBtn2, Qt::LeftButton); });
    ASSERT_EQ(report.size(), 1);
    // The card belongs to the second product, hence 02. The prefix stops before the date, which
    // this test left at the program's default.
    EXPECT_TRUE(report[0].startsWith(QStringLiteral("0001|02|"))) << report[0].toStdString();
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
    const QJsonArray outside = readWithDbfread(dir.file("OSGP.DBF"));
    // A single record shows that card 0002, typed but never saved, did not reach the table by the
    // exit or by the new start.
    ASSERT_EQ(outside.size(), 1);
    EXPECT_EQ(text(outside, 0, "NCHTO"), QString::fromStdString(kCatalogue[1].designation));
}

}  // namespace

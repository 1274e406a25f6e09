/*
 * Drives what a user can do with a grid's contents: copy them, save them as CSV, print them and
 * preview the pages. The fixture fills a small string grid and installs the export commands on it;
 * gridTable() reduces such a grid to headings, widths and rows, which the CSV writer and the
 * printing take as input. Menus and dialogs block in event loops of their own, so drive() starts a
 * timer that finds the open window and acts from inside. Where no window is needed, the tests call
 * the table, CSV and printing functions directly.
 */
#include <QAbstractPrintDialog>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QProcess>
#include <QRadioButton>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <functional>

#include "engine/error.h"
#include "tests/support/tables.h"
#include "tests/toolkit/toolkit_fixture.h"
#include "toolkit/grid_export.h"
#include "toolkit/string_grid.h"

namespace {

// Decoding from UTF-8 here lets the case tables hold plain character pointers.
QString qs(const char *text) { return QString::fromUtf8(text); }

// A read-only report grid: a heading row, four columns of which the third is hidden (as a grid
// whose column count dropped keeps it), three rows.
class GridExportTest : public ToolkitTest {
protected:
    toolkit::StringGrid *grid = nullptr;

    void SetUp() override
    {
        ToolkitTest::SetUp();
        window->setWindowTitle(qs("Остатки"));
        grid = new toolkit::StringGrid(window->client());
        grid->setGeometry(8, 8, 380, 280);
        grid->setColCount(4);
        grid->setFixedRows(1);
        // The count includes the heading row, so the grid's rows 1 to 3 are the model's rows 0 to
        // 2. Grid calls such as setCell() take the column first and count the heading, whereas the
        // model indexes in these tests take the row first and do not.
        grid->setRowCount(4);
        grid->setEditing(false);
        const char *cells[4][4] = {
            {"№ карт.", "Наименование ЧТО", "скрыт", "Цена"},
            {"0012", "ВАЛ; \"КРАСНЫЙ\"", "x", "76,5"},
            {"0345", "ОСЬ\tДЛИННАЯ", "y", "25"},
            {"7", "ШАЙБА", "z", ""},
        };
        for (int r = 0; r < 4; ++r) {
            for (int c = 0; c < 4; ++c)
                grid->setCell(c, r, qs(cells[r][c]));
        }
        grid->setColWidth(0, 44);
        grid->setColWidth(1, 304);
        grid->setColWidth(3, 64);
        grid->setColumnHidden(2, true);
        toolkit::installGridExport(grid, qs("Остатки по складу готовой продукции"));
        showWindow();
        // Key presses go to the grid, and the emptied clipboard keeps text from an earlier test
        // from passing as a fresh copy.
        grid->setFocus();
        QGuiApplication::clipboard()->clear();
    }

    // Selects the model range rows top..bottom (data rows from 0), columns left..right.
    void select(int top, int left, int bottom, int right)
    {
        const QAbstractItemModel *model = grid->model();
        // Both corners belong to the range: select(0, 0, 1, 1) marks four cells. The old selection
        // is replaced, so calls do not add up.
        grid->selectionModel()->select(
            QItemSelection(model->index(top, left), model->index(bottom, right)),
            QItemSelectionModel::ClearAndSelect);
    }

    // One window the grid's command opens (a menu, a dialog) and what is done in it, from
    // inside that window's own loop.
    struct Step {
        // Tells whether the open window is the one this step waits for; as long as it says no,
        // drive() goes on polling.
        std::function<bool(QWidget &)> isIt;
        // Has to leave the window closed or on its way to closing, because the action that opened
        // it may be waiting for that.
        std::function<void(QWidget &)> inside;
    };

    // Runs `action`, then each step in turn on the popup or modal window it is waiting for;
    // the number of steps that ran.
    std::size_t drive(const std::vector<Step> &steps, const std::function<void()> &action)
    {
        std::size_t done = 0;
        QTimer poll;
        poll.setInterval(20);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            // A popup is taken before a modal window, so a menu opened above a dialog is the one
            // that gets handled.
            QWidget *open = QApplication::activePopupWidget();
            if (!open)
                open = QApplication::activeModalWidget();
            if (open && done < steps.size() && steps[done].isIt(*open)) {
                // The step is counted before it runs. A tick arriving while it is still busy would
                // then look for the next window and not repeat this one.
                const std::size_t step = done++;
                steps[step].inside(*open);
            }
        });
        poll.start();
        // May return at once or only after the windows have closed, so the timer has to be running
        // before this call.
        action();
        // Gives windows that open after the action has returned up to 150 * 20 = 3000 milliseconds
        // to appear.
        for (int i = 0; i < 150 && done < steps.size(); ++i)
            QTest::qWait(20);
        poll.stop();
        // Lets events still pending from the last step finish before the caller looks at the
        // results.
        QTest::qWait(0);
        // A smaller number than the caller passed in means that an expected window did not come
        // up, which is why the tests compare it.
        return done;
    }

    static bool isMenu(QWidget &w) { return qobject_cast<QMenu *>(&w) != nullptr; }

    // The menu step that chooses the entry whose text begins with `entry`.
    static Step choose(const QString &entry)
    {
        // The text is captured by value because the step outlives the argument it was built from.
        return {isMenu, [entry](QWidget &w) {
                    auto &menu = static_cast<QMenu &>(w);
                    for (QAction *action : menu.actions()) {
                        // Comparing the beginning is enough, as the full text can carry a shortcut
                        // after a tab, for example "Копировать\tCtrl+C".
                        if (action->text().startsWith(entry)) {
                            menu.setActiveAction(action);
                            QTest::keyClick(&menu, Qt::Key_Return);
                            return;
                        }
                    }
                    ADD_FAILURE() << "no entry " << entry.toStdString();
                    // Closing the menu after the failure keeps a missing entry from leaving it
                    // open and the action waiting.
                    menu.close();
                }};
    }

    void pressMenuKey() { QTest::keyClick(grid, Qt::Key_Menu); }
};

TEST_F(GridExportTest, TableTakesTheShownColumnsInOrderWithTheirHeadingsAndWidths)
{
    const toolkit::GridTable all = gridTable(*grid, toolkit::GridRows::All);
    EXPECT_EQ(all.headings, (QStringList{qs("№ карт."), qs("Наименование ЧТО"), qs("Цена")}));
    // The hidden third column is missing from the widths as well, so headings, widths and cells
    // stay in step by position.
    EXPECT_EQ(all.widths, (std::vector<int>{44, 304, 64}));
    ASSERT_EQ(all.rows.size(), 3u);
    EXPECT_EQ(all.rows[0], (QStringList{qs("0012"), qs("ВАЛ; \"КРАСНЫЙ\""), qs("76,5")}));
    EXPECT_EQ(all.rows[2], (QStringList{qs("7"), qs("ШАЙБА"), QString()}));

    // Moved columns come in screen order; a grid without a heading row takes given headings.
    grid->horizontalHeader()->moveSection(3, 0);
    grid->horizontalHeader()->hide();
    // The given headings are matched with the shown columns by screen position, so three are
    // enough for a grid of four columns, and the first now stands over the price.
    const toolkit::GridTable moved =
        gridTable(*grid, toolkit::GridRows::All, {qs("А"), qs("Б"), qs("В")});
    EXPECT_EQ(moved.headings, (QStringList{qs("А"), qs("Б"), qs("В")}));
    EXPECT_EQ(moved.rows[0], (QStringList{qs("76,5"), qs("0012"), qs("ВАЛ; \"КРАСНЫЙ\"")}));
}

TEST_F(GridExportTest, SelectionGivesItsBoundingRangeWithUnselectedCellsEmpty)
{
    const QAbstractItemModel *model = grid->model();
    QItemSelection selection(model->index(0, 0), model->index(0, 0));
    // Only two opposite corners are selected. Their bounding range is model rows 0 to 1 and
    // columns 0 to 3, which leaves three cells a row once the hidden column is out; "76,5" and
    // "0345" lie inside it but are not selected and so come out empty.
    selection.select(model->index(1, 3), model->index(1, 3));
    grid->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    const toolkit::GridTable part = gridTable(*grid, toolkit::GridRows::Selection);
    ASSERT_EQ(part.rows.size(), 2u);
    EXPECT_EQ(part.rows[0], (QStringList{qs("0012"), QString(), QString()}));
    EXPECT_EQ(part.rows[1], (QStringList{QString(), QString(), qs("25")}));

    grid->selectionModel()->clearSelection();
    // With the selection cleared, the current cell alone makes up the table: one row with one
    // column.
    grid->setCurrentCell(1, 3);  // the grid's row 3 is the model's row 2
    const toolkit::GridTable current = gridTable(*grid, toolkit::GridRows::Selection);
    ASSERT_EQ(current.rows.size(), 1u);
    EXPECT_EQ(current.rows[0], QStringList{qs("ШАЙБА")});
}

TEST_F(GridExportTest, CtrlCCopiesTheSelectionAsTabSeparatedCells)
{
    // The four numbers stand in the order in which the fixture's select() takes them.
    struct Case { int top, left, bottom, right; const char *text; };
    const Case cases[] = {
        // A part of the rows: the cells alone, a tab inside a cell turned into a blank.
        {0, 0, 1, 1, "0012\tВАЛ; \"КРАСНЫЙ\"\n0345\tОСЬ ДЛИННАЯ\n"},
        // Whole columns take their headings along; the hidden column stays out.
        {0, 1, 2, 3, "Наименование ЧТО\tЦена\nВАЛ; \"КРАСНЫЙ\"\t76,5\nОСЬ ДЛИННАЯ\t25\nШАЙБА\t\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        select(c.top, c.left, c.bottom, c.right);
        QTest::keyClick(grid, Qt::Key_C, Qt::ControlModifier);
        // Pending events run before the clipboard is read, so the check does not depend on the
        // copy being finished within the key press.
        QTest::qWait(0);
        QCoreApplication::processEvents();
        // Each line ends with a line feed, the last one too, and an empty cell keeps its tab: the
        // row without a price ends in "ШАЙБА\t\n".
        EXPECT_EQ(QGuiApplication::clipboard()->text(), qs(c.text));
    }
}

TEST_F(GridExportTest, CsvIsUtf8WithMarkSemicolonsAndQuotesWhereACellNeedsThem)
{
    // Built by hand with no widths, so the CSV text depends on headings and cells alone.
    toolkit::GridTable table;
    table.headings = {qs("Цена"), qs("Наименование")};
    struct Case { const char *cell; const char *written; };
    // Quotes inside a cell are doubled and the whole cell is quoted, so ВАЛ "7" ends in three
    // quote marks. "0012" stays bare and keeps its leading zeros.
    const Case cases[] = {
        {"76,5", "\"76,5\""},            // the decimal comma: a separator to some readers
        {"ВАЛ; 7", "\"ВАЛ; 7\""},
        {"ВАЛ \"7\"", "\"ВАЛ \"\"7\"\"\""},
        {"две\nстроки", "\"две\nстроки\""},
        {" 7", "\" 7\""},                // blanks at the ends are kept
        {"0012", "0012"},
        {"", ""},
    };
    // The second cell shows that the separator is written after an empty cell as well: that row
    // reads ";x".
    for (const Case &c : cases)
        table.rows.push_back({qs(c.cell), qs("x")});
    const QByteArray csv = toolkit::spreadsheetCsv(table);
    // The file starts with the three bytes of the UTF-8 byte order mark, and lines end with
    // carriage return and line feed.
    QByteArray expected = "\xEF\xBB\xBF" + qs("Цена;Наименование\r\n").toUtf8();
    for (const Case &c : cases)
        expected += QByteArray(c.written) + ";x\r\n";
    EXPECT_EQ(csv, expected);
}

TEST_F(GridExportTest, MenuKeyAndShiftF10OpenTheMenuOfTheFiveCommands)
{
    const QStringList expected{qs("Копировать\tCtrl+C"), qs("Выделить всё\tCtrl+A"),
                               qs("Сохранить для таблицы…"), qs("Печать…\tCtrl+P"),
                               qs("Предварительный просмотр…")};
    for (const auto &[key, modifiers] : {std::pair{Qt::Key_Menu, Qt::NoModifier},
                                         std::pair{Qt::Key_F10, Qt::ShiftModifier}}) {
        SCOPED_TRACE(key);
        QStringList texts;
        const Step read{isMenu, [&](QWidget &w) {
                            for (QAction *action : static_cast<QMenu &>(w).actions()) {
                                // Separators are menu actions too and would add empty texts to the
                                // list.
                                if (!action->isSeparator())
                                    texts << action->text();
                            }
                            // Escape leaves the menu without choosing anything, so the second key
                            // starts from the same state.
                            QTest::keyClick(&w, Qt::Key_Escape);
                        }};
        EXPECT_EQ(drive({read}, [&] { QTest::keyClick(grid, key, modifiers); }), 1u);
        EXPECT_EQ(texts, expected);
    }
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
}

TEST_F(GridExportTest, MenuSelectAllThenCopyTakesTheWholeTable)
{
    ASSERT_EQ(drive({choose(qs("Выделить всё"))}, [&] { pressMenuKey(); }), 1u);
    // Selecting everything covers whole columns, so the copy brings the headings along just as
    // Ctrl+C does for a full-height selection.
    ASSERT_EQ(drive({choose(qs("Копировать"))}, [&] { pressMenuKey(); }), 1u);
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
              qs("№ карт.\tНаименование ЧТО\tЦена\n0012\tВАЛ; \"КРАСНЫЙ\"\t76,5\n"
                 "0345\tОСЬ ДЛИННАЯ\t25\n7\tШАЙБА\t\n"));
}

TEST_F(GridExportTest, SaveWritesTheWholeGridWhereTheDialogSays)
{
    testsupport::TempDir dir;
    const QString path = QString::fromStdString(dir.file("отчёт.csv"));
    select(0, 0, 0, 0);  // a selection does not narrow the file
    const Step inDialog{
        [](QWidget &w) { return w.objectName() == QStringLiteral("gridExportSaveDialog"); },
        [&](QWidget &w) {
            auto &dialog = static_cast<QFileDialog &>(w);
            // Only the end is compared, because the dialog reports a full path and its starting
            // directory does not matter here.
            EXPECT_TRUE(dialog.selectedFiles().value(0).endsWith(
                qs("Остатки по складу готовой продукции ") +
                QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")) +
                QStringLiteral(".csv")))
                << dialog.selectedFiles().value(0).toStdString();
            // The storekeeper types the whole path into the name field.
            auto *name = dialog.findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            ASSERT_NE(name, nullptr);
            name->setText(path);
            // QFileDialog::accept() is protected but virtual, so the call through QDialog reaches
            // it.
            static_cast<QDialog &>(dialog).accept();  // QFileDialog::accept, as its Save button
        }};
    ASSERT_EQ(drive({choose(qs("Сохранить для таблицы")), inDialog}, [&] { pressMenuKey(); }), 2u);
    EXPECT_TRUE(messages.isEmpty()) << messages.join(u'|').toStdString();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The file must match the table of the whole grid, although only one cell was selected when
    // the command ran.
    EXPECT_EQ(file.readAll(), toolkit::spreadsheetCsv(gridTable(*grid, toolkit::GridRows::All)));
}

TEST_F(GridExportTest, CtrlPOpensThePrintDialogOfferingTheSelection)
{
    for (bool manyCells : {false, true}) {
        SCOPED_TRACE(manyCells);
        select(0, 0, manyCells ? 1 : 0, 0);
        // Starts as the opposite of the expected value, so the check at the end fails if the
        // dialog step never ran.
        bool offersSelection = !manyCells;
        const Step inDialog{
            [](QWidget &w) { return qobject_cast<QPrintDialog *>(&w) != nullptr; },
            [&](QWidget &w) {
                auto &dialog = static_cast<QPrintDialog &>(w);
                offersSelection = dialog.testOption(QAbstractPrintDialog::PrintSelection);
                // Wider than a portrait page at screen size? 44 + 304 + 64 pixels is not.
                EXPECT_EQ(dialog.printer()->pageLayout().orientation(), QPageLayout::Portrait);
                EXPECT_EQ(dialog.printer()->pageLayout().pageSize().id(), QPageSize::A4);
                // Rejecting ends the dialog without printing anything.
                dialog.reject();
            }};
        EXPECT_EQ(drive({inDialog}, [&] { QTest::keyClick(grid, Qt::Key_P, Qt::ControlModifier); }),
                  1u);
        EXPECT_EQ(offersSelection, manyCells);
    }
}

TEST_F(GridExportTest, PrintDialogPrintsTheSelectedRowsIntoAFile)
{
    testsupport::TempDir dir;
    const QString path = QString::fromStdString(dir.file("выделенное.pdf"));
    // Model rows 1 and 2 with columns 0 and 1, so the first data row and the price column must be
    // absent from the printout.
    select(1, 0, 2, 1);
    const Step inDialog{
        [](QWidget &w) { return qobject_cast<QPrintDialog *>(&w) != nullptr; },
        [&](QWidget &w) {
            // As a storekeeper does: the file printer, its file name, "the selection", Print.
            auto *printers = w.findChild<QComboBox *>(QStringLiteral("printers"));
            auto *file = w.findChild<QLineEdit *>(QStringLiteral("filename"));
            auto *selection = w.findChild<QRadioButton *>(QStringLiteral("printSelection"));
            ASSERT_TRUE(printers && file && selection);
            printers->setCurrentIndex(printers->count() - 1);  // the PDF file, always last
            file->setText(path);
            ASSERT_TRUE(selection->isEnabled());
            selection->setChecked(true);
            static_cast<QDialog &>(w).accept();
        }};
    ASSERT_EQ(drive({inDialog}, [&] { QTest::keyClick(grid, Qt::Key_P, Qt::ControlModifier); }), 1u);
    EXPECT_TRUE(messages.isEmpty()) << messages.join(u'|').toStdString();
    QFile pdf(path);
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    // PDF files start with this signature, which is checked before the test needs the external
    // tool.
    EXPECT_TRUE(pdf.readAll().startsWith("%PDF"));
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
        GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    QProcess text;
    // The dash makes pdftotext write to its standard output instead of a file.
    text.start(QStringLiteral("pdftotext"), {path, QStringLiteral("-")});
    ASSERT_TRUE(text.waitForFinished(30000));
    const QString printed = QString::fromUtf8(text.readAllStandardOutput());
    for (const char *shown : {"Остатки по складу готовой продукции", "№ карт.", "0345", "7", "ШАЙБА"})
        EXPECT_TRUE(printed.contains(qs(shown))) << shown << "\n" << printed.toStdString();
    // The first two texts occur only in the row left out and the third only in the heading of the
    // column left out.
    for (const char *left : {"0012", "КРАСНЫЙ", "Цена"})
        EXPECT_FALSE(printed.contains(qs(left))) << left << "\n" << printed.toStdString();
}

TEST_F(GridExportTest, PreviewShowsThePagesOfTheTable)
{
    // One heading row plus 300 data rows; the loop starts at 1 to leave the heading alone.
    grid->setRowCount(301);
    for (int r = 1; r <= 300; ++r)
        grid->setCell(0, r, QString::number(r));
    // Stays 0 if no preview widget is found, and then the page check fails.
    int pages = 0;
    const Step inPreview{
        [](QWidget &w) { return qobject_cast<QPrintPreviewDialog *>(&w) != nullptr; },
        [&](QWidget &w) {
            if (auto *preview = w.findChild<QPrintPreviewWidget *>())
                pages = preview->pageCount();
            static_cast<QDialog &>(w).reject();
        }};
    // Two windows follow each other: the menu, then the preview that its entry opens.
    EXPECT_EQ(drive({choose(qs("Предварительный просмотр")), inPreview}, [&] { pressMenuKey(); }),
              2u);
    EXPECT_GT(pages, 3);  // 300 rows do not fit on one or two pages
}

TEST_F(GridExportTest, PrintToAFileThatCannotBeWrittenNamesTheFile)
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QStringLiteral("/nonexistent-directory/report.pdf"));
    try {
        toolkit::printTable(gridTable(*grid, toolkit::GridRows::All), qs("Остатки"), printer);
        FAIL() << "printing into a missing directory succeeded";
    } catch (const engine::Error &error) {
        // The error has to carry the path, so that a message made from it tells which file could
        // not be written. An exception of another type is not caught here and fails the test.
        EXPECT_NE(std::string(error.what()).find("/nonexistent-directory/report.pdf"),
                  std::string::npos)
            << error.what();
    }
}

}  // namespace

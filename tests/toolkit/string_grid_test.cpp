#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QWheelEvent>
#include <QTest>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

#include "tests/toolkit/toolkit_fixture.h"
#include "toolkit/mask_edit.h"
#include "toolkit/string_grid.h"

namespace {

class StringGridTest : public ToolkitTest {
protected:
    toolkit::StringGrid *grid = nullptr;

    void SetUp() override
    {
        ToolkitTest::SetUp();
        grid = new toolkit::StringGrid(window->client());
        grid->setGeometry(8, 20, 380, 200);
        grid->setColCount(6);
        grid->setRowCount(30);
        grid->setDefaultRowHeight(21);
        for (int c = 0; c < 6; ++c)
            grid->setColWidth(c, 60);
        showWindow();
        grid->setFocus();
        QCoreApplication::processEvents();
    }

    QPoint centreOf(int col, int row)
    {
        const toolkit::CellRect r = grid->cellRect(col, row);
        return grid->viewport()->mapFrom(grid, QPoint((r.left + r.right) / 2,
                                                      (r.top + r.bottom) / 2));
    }
    void clickCell(int col, int row)
    {
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, centreOf(col, row));
    }
    // Opens the editor's context menu as a right click does and clicks the command with Qt's
    // (translated) caption for a line edit.
    static void chooseFromEditMenu(QLineEdit *editor, const char *command)
    {
        const QPoint at = editor->rect().center();
        QContextMenuEvent request(QContextMenuEvent::Mouse, at, editor->mapToGlobal(at));
        QCoreApplication::sendEvent(editor, &request);
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        QAction *action = nullptr;
        for (QAction *item : menu->actions()) {
            if (item->text().startsWith(QCoreApplication::translate("QLineEdit", command)))
                action = item;
        }
        ASSERT_NE(action, nullptr);
        ASSERT_TRUE(action->isEnabled());
        QWidget *window = editor->window();
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
        QCoreApplication::processEvents();  // the command's key is pressed from the loop
        // Offscreen nobody activates the window again once the menu is gone (the window system
        // does, and gives the editor its focus back); here the grid gets it and the editor
        // closes, so that a menu serves once per editor.
        window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window));
        QCoreApplication::processEvents();
    }
    void typeInto(const QString &keys)
    {
        for (QChar c : keys)
            QTest::keyClick(QApplication::focusWidget(), c.toLatin1());
    }
};

TEST_F(StringGridTest, SelectCellRunsBeforeTheMoveAndCanRefuseIt)
{
    struct Call { int col, row, currentCol, currentRow; };
    std::vector<Call> calls;
    grid->onSelectCell = [&](int col, int row, bool &allowed) {
        calls.push_back({col, row, grid->col(), grid->row()});
        allowed = col != 2;
    };
    grid->setCurrentCell(1, 3);  // programmatic: no event
    EXPECT_TRUE(calls.empty());

    clickCell(2, 5);  // refused: nothing moves, nothing is selected there
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].col, 2);
    EXPECT_EQ(calls[0].row, 5);
    EXPECT_EQ(grid->col(), 1);
    EXPECT_EQ(grid->row(), 3);
    EXPECT_FALSE(grid->selectionModel()->isSelected(grid->model()->index(5, 2)));

    grid->setCurrentCell(1, 2);  // after a refusal the program still moves and selects
    EXPECT_TRUE(grid->selectionModel()->isSelected(grid->model()->index(2, 1)));
    grid->setCurrentCell(1, 3);

    clickCell(4, 6);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].col, 4);
    EXPECT_EQ(calls[1].row, 6);
    EXPECT_EQ(calls[1].currentCol, 1);  // the handler still sees the old current cell
    EXPECT_EQ(calls[1].currentRow, 3);
    EXPECT_EQ(grid->col(), 4);
    EXPECT_EQ(grid->row(), 6);

    QTest::keyClick(grid, Qt::Key_Down);
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[2].col, 4);
    EXPECT_EQ(calls[2].row, 7);
    EXPECT_EQ(grid->row(), 7);

    clickCell(4, 7);  // the current cell again: no event
    EXPECT_EQ(calls.size(), 3u);
}

TEST_F(StringGridTest, KeyFilterSwallowsLettersInTheEditorAndCellSeesTheEditorText)
{
    grid->onKeyPress = [](QChar &key) {
        if (key != QChar(8) && key != QChar(13) && !key.isDigit())
            key = QChar();
    };
    grid->setEditing(true);
    grid->setCurrentCell(4, 2);
    QTest::keyClick(grid, Qt::Key_5);  // opens the in-place editor with the 5
    auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    ASSERT_NE(editor, nullptr);
    typeInto(QStringLiteral("a-7,x"));
    EXPECT_EQ(editor->text(), QStringLiteral("57"));
    EXPECT_EQ(grid->cell(4, 2), QStringLiteral("57"));  // before the editor commits
    grid->setColumn(4, 1, {QStringLiteral("1"), QStringLiteral("8")});  // so does a fill
    EXPECT_EQ(editor->text(), QStringLiteral("8"));
    grid->setCell(4, 2, QStringLiteral("9"));          // and a cell write
    EXPECT_EQ(editor->text(), QStringLiteral("9"));
    QTest::keyClick(editor, Qt::Key_Backspace);
    typeInto(QStringLiteral("12"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_EQ(QApplication::focusWidget(), grid);
    EXPECT_EQ(grid->cell(4, 2), QStringLiteral("12"));
    EXPECT_EQ(grid->model()->index(2, 4).data().toString(), QStringLiteral("12"));

    // A character the handler replaces is typed in its place.
    grid->onKeyPress = [](QChar &key) {
        if (key == QLatin1Char('o'))
            key = QLatin1Char('0');
    };
    grid->setCurrentCell(4, 4);
    typeInto(QStringLiteral("o1o"));
    EXPECT_EQ(grid->cell(4, 4), QStringLiteral("010"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);  // the edit is dropped
    EXPECT_EQ(grid->cell(4, 4), QString());
    grid->onKeyPress = [](QChar &key) {
        if (!key.isDigit())
            key = QChar();
    };

    // A letter on the grid itself opens no editor.
    grid->setCurrentCell(0, 3);
    QTest::keyClick(grid, Qt::Key_Q);
    EXPECT_EQ(QApplication::focusWidget(), grid);
    EXPECT_EQ(grid->cell(0, 3), QString());
}

// A paste's characters go through the key filter as typed ones; the paste goes in only when
// every one of them passes, so that no other number is made of what is left.
TEST_F(StringGridTest, PastedCharactersPassTheKeyFilterAsTypedOnes)
{
    QStringList seen;
    grid->onKeyPress = [&](QChar &key) {
        seen << QString::number(key.unicode());
        if (key != QChar(8) && key != QChar(13) && !key.isDigit())
            key = QChar();
    };
    QApplication::clipboard()->setText(QStringLiteral("-7"));
    grid->setEditing(true);
    grid->setCurrentCell(4, 2);
    QTest::keyClick(grid, Qt::Key_5);
    auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    ASSERT_NE(editor, nullptr);
    QTest::keyClick(editor, Qt::Key_V, Qt::ControlModifier);
    QTest::keyClick(editor, Qt::Key_Insert, Qt::ShiftModifier);
    QTest::mouseClick(editor, Qt::MiddleButton);
    EXPECT_EQ(editor->text(), QStringLiteral("5"));
    chooseFromEditMenu(editor, "&Paste");
    EXPECT_EQ(grid->cell(4, 2), QStringLiteral("5"));
    // '5', then every paste refused at its '-': Ctrl+V, Shift+Insert, the middle button where
    // the window system has a selection (not offscreen), the menu.
    const qsizetype pastes = QApplication::clipboard()->supportsSelection() ? 4 : 3;
    EXPECT_EQ(seen, QStringList{"53"} + QStringList(pastes, QStringLiteral("45")));
    EXPECT_FALSE(editor->acceptDrops());

    // Digits are pasted, without the line end of a copied cell; a text with one refused
    // character is refused whole.
    struct Paste { const char *clipboard; const char *cell; };
    for (const Paste &p : {Paste{" 12\n", "512"}, Paste{"12,5", "5"}, Paste{"3", "53"}}) {
        SCOPED_TRACE(p.clipboard);
        QApplication::clipboard()->setText(QString::fromLatin1(p.clipboard));
        editor->setText(QStringLiteral("5"));
        QTest::keyClick(editor, Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(editor->text(), QString::fromLatin1(p.cell));
        editor->setText(QStringLiteral("5"));
        QTest::keyClick(editor, Qt::Key_Insert, Qt::ShiftModifier);
        EXPECT_EQ(editor->text(), QString::fromLatin1(p.cell));
    }
    editor->setText(QStringLiteral("5"));
    QApplication::clipboard()->setText(QStringLiteral("-7"));
    grid->setCell(4, 2, QString());
    grid->setFocus();
    QTest::keyClick(grid, Qt::Key_F2);
    QCoreApplication::processEvents();
    editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    ASSERT_NE(editor, nullptr);

    // With the character let through, the menu's paste pastes, between its key down and up.
    std::vector<int> downs, ups;
    grid->onKeyPress = [](QChar &) {};
    grid->onKeyDown = [&](int &key, Qt::KeyboardModifiers) { downs.push_back(key); };
    grid->onKeyUp = [&](int &key, Qt::KeyboardModifiers) {
        ups.push_back(key);
        EXPECT_EQ(grid->cell(4, 2), QStringLiteral("-7"));  // pasted before the key goes up
    };
    chooseFromEditMenu(editor, "&Paste");
    EXPECT_EQ(grid->cell(4, 2), QStringLiteral("-7"));
    EXPECT_EQ(downs, std::vector<int>{Qt::Key_V});
    EXPECT_EQ(ups, std::vector<int>{Qt::Key_V});
}

TEST_F(StringGridTest, EditingOffTypesNothingAndReturnOpensTheEditorWhereItIsOn)
{
    int selections = 0;
    grid->onSelectCell = [&](int, int, bool &) { ++selections; };
    grid->setEditing(false);
    grid->setCell(1, 6, QStringLiteral("5 изделий"));
    grid->setCurrentCell(1, 1);
    QTest::keyClick(grid, Qt::Key_5);  // no jump to the row whose text starts with 5
    QTest::keyClick(grid, Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), grid);
    EXPECT_EQ(grid->cell(1, 1), QString());
    EXPECT_EQ(grid->row(), 1);
    // The first key on the cell the program made current selects it; it types nothing.
    EXPECT_EQ(selections, 1);

    grid->setEditing(true);
    QTest::keyClick(grid, Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_NE(qobject_cast<QLineEdit *>(QApplication::focusWidget()), nullptr);
}

TEST_F(StringGridTest, KeyDownAndKeyUpSeeEveryKeyAndMaySwallowIt)
{
    std::vector<int> downs, ups;
    grid->onKeyDown = [&](int &key, Qt::KeyboardModifiers) {
        downs.push_back(key);
        if (key == Qt::Key_7)
            key = 0;
    };
    grid->onKeyUp = [&](int &key, Qt::KeyboardModifiers) { ups.push_back(key); };
    grid->setEditing(true);
    grid->setCurrentCell(4, 1);
    QTest::keyClick(grid, Qt::Key_7);  // swallowed: no editor, no text
    EXPECT_EQ(QApplication::focusWidget(), grid);
    QTest::keyClick(grid, Qt::Key_3);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_7);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left);
    EXPECT_EQ(grid->cell(4, 1), QStringLiteral("3"));
    EXPECT_EQ(downs, (std::vector<int>{Qt::Key_7, Qt::Key_3, Qt::Key_7, Qt::Key_Left}));
    EXPECT_EQ(ups, (std::vector<int>{Qt::Key_7, Qt::Key_3, Qt::Key_7, Qt::Key_Left}));

    // An auto-repeated key gives key-downs but no key-ups until it is let go.
    ups.clear();
    QWidget *editor = QApplication::focusWidget();
    QTest::sendKeyEvent(QTest::KeyAction::Press, editor, Qt::Key_1, '1', Qt::NoModifier);
    QKeyEvent repeatRelease(QEvent::KeyRelease, Qt::Key_1, Qt::NoModifier, QStringLiteral("1"),
                            true);
    QApplication::sendEvent(editor, &repeatRelease);
    QTest::sendKeyEvent(QTest::KeyAction::Release, editor, Qt::Key_1, '1', Qt::NoModifier);
    EXPECT_EQ(ups, std::vector<int>{Qt::Key_1});
}

// The grid does not move between cells by Tab: Tab and Shift+Tab in its own editor keep the
// typed text in the edited cell and move the focus to the next or previous control, as Tab
// does in the grid itself. No select-cell event runs, so no other cell is written.
TEST_F(StringGridTest, TabLeavesTheGridAndWritesOnlyTheEditedCell)
{
    auto *before = new QPushButton(QStringLiteral("До"), window->client());
    auto *after = new QPushButton(QStringLiteral("После"), window->client());
    before->setGeometry(8, 230, 80, 30);
    after->setGeometry(100, 230, 80, 30);
    before->show();  // the window is shown already
    after->show();
    QWidget::setTabOrder(before, grid);
    QWidget::setTabOrder(grid, after);
    int selects = 0;  // of cells other than the one typed into
    grid->onSelectCell = [&](int col, int row, bool &) {
        if (col != 5 || row != 2)
            ++selects;
    };
    grid->setEditing(true);
    grid->setCell(0, 3, QStringLiteral("0007"));

    struct Case { Qt::Key key; Qt::KeyboardModifiers modifiers; QWidget *next; const char *name; };
    const Case cases[] = {
        {Qt::Key_Tab, Qt::NoModifier, after, "Tab"},
        {Qt::Key_Backtab, Qt::ShiftModifier, before, "Shift+Tab"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        grid->setFocus();
        grid->setCurrentCell(5, 2);
        QTest::keyClick(grid, Qt::Key_3);  // opens the editor with the 3
        auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
        ASSERT_NE(editor, nullptr);
        QTest::keyClick(editor, c.key, c.modifiers);
        QCoreApplication::processEvents();
        EXPECT_EQ(QApplication::focusWidget(), c.next);
        EXPECT_EQ(grid->cell(5, 2), QStringLiteral("3"));
        EXPECT_EQ(grid->col(), 5);
        EXPECT_EQ(grid->row(), 2);
        EXPECT_EQ(grid->cell(0, 3), QStringLiteral("0007"));
        // No editor is open anywhere in the grid.
        EXPECT_TRUE(grid->viewport()->findChildren<QLineEdit *>(Qt::FindDirectChildrenOnly)
                        .isEmpty()
                    || !grid->viewport()->findChild<QLineEdit *>()->isVisible());
        grid->setCell(5, 2, QString());
    }
    grid->setFocus();
    QTest::keyClick(grid, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), after);
    EXPECT_EQ(selects, 0);
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(StringGridTest, FixedRowIsTheHeading)
{
    EXPECT_FALSE(grid->horizontalHeader()->isVisible());
    EXPECT_FALSE(grid->verticalHeader()->isVisible());
    grid->setCell(0, 0, QStringLiteral("Цех"));  // written before the row became the heading
    grid->setFixedRows(1);
    grid->setRowCount(3);
    grid->setCell(0, 1, QStringLiteral("12"));
    EXPECT_TRUE(grid->horizontalHeader()->isVisible());
    EXPECT_EQ(grid->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Цех"));
    EXPECT_EQ(grid->model()->rowCount(), 2);
    EXPECT_EQ(grid->model()->index(0, 0).data().toString(), QStringLiteral("12"));
    EXPECT_EQ(grid->cell(0, 0), QStringLiteral("Цех"));
    EXPECT_EQ(grid->row(), 1);  // the current cell is never in the heading
    grid->setCell(0, 2, QStringLiteral("13"));
    grid->setRowCount(2);
    EXPECT_EQ(grid->cell(0, 1), QStringLiteral("12"));
    grid->setRowCount(0);  // the heading alone: a listing without records
    EXPECT_EQ(grid->rowCount(), 1);
    EXPECT_EQ(grid->model()->rowCount(), 0);
    EXPECT_EQ(grid->cell(0, 0), QStringLiteral("Цех"));
    EXPECT_TRUE(grid->horizontalHeader()->isVisible());
    grid->setRowCount(3);
    EXPECT_EQ(grid->cell(0, 1), QString());  // dropped rows come back empty
    EXPECT_EQ(grid->cell(0, 2), QString());
    grid->setCell(0, 1, QStringLiteral("12"));
    grid->setFixedRows(0);  // the cells keep their rows
    EXPECT_FALSE(grid->horizontalHeader()->isVisible());
    EXPECT_EQ(grid->model()->index(0, 0).data().toString(), QStringLiteral("Цех"));
    EXPECT_EQ(grid->cell(0, 1), QStringLiteral("12"));
}

TEST_F(StringGridTest, FewerColumnsKeepTheHiddenColumnsTextsAndWidths)
{
    grid->setColWidth(5, 77);
    grid->setCell(5, 0, QStringLiteral("Кладовщик"));
    grid->setColCount(5);
    EXPECT_EQ(grid->colCount(), 5);
    EXPECT_TRUE(grid->isColumnHidden(5));
    grid->setColCount(6);
    EXPECT_FALSE(grid->isColumnHidden(5));
    EXPECT_EQ(grid->cell(5, 0), QStringLiteral("Кладовщик"));
    EXPECT_EQ(grid->colWidth(5), 77);
    EXPECT_EQ(grid->columnWidth(5), 77);
}

TEST_F(StringGridTest, SetColumnFillsRowsAndRowCountCutsThem)
{
    grid->setRowCount(4);
    grid->setColumn(1, 1, {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"),
                           QStringLiteral("beyond the last row")});
    EXPECT_EQ(grid->cell(1, 0), QString());
    EXPECT_EQ(grid->cell(1, 3), QStringLiteral("c"));
    EXPECT_EQ(grid->cell(1, 4), QString());
    grid->setRowCount(2);
    grid->setRowCount(4);
    EXPECT_EQ(grid->cell(1, 1), QStringLiteral("a"));
    EXPECT_EQ(grid->cell(1, 2), QString());
    grid->setRowCount(0);
    EXPECT_EQ(grid->rowCount(), 1);
}

// Texts made on demand, counting what was asked for.
class CountingColumn final : public toolkit::ColumnSource {
public:
    CountingColumn(qsizetype size, QString prefix) : m_size(size), m_prefix(std::move(prefix)) {}
    qsizetype size() const override { return m_size; }
    QString text(qsizetype row) const override
    {
        ++asked;
        return m_prefix + QString::number(row);
    }
    mutable long asked = 0;

private:
    qsizetype m_size;
    QString m_prefix;
};

QStringList textsOf(const toolkit::ColumnSource &source)
{
    QStringList texts;
    for (qsizetype i = 0; i < source.size(); ++i)
        texts.append(source.text(i));
    return texts;
}

// A column backed by a source reads exactly as the same texts given as a list, through every
// way of writing, cutting and moving rows.
TEST_F(StringGridTest, SourcedColumnReadsAsTheSameTextsGivenAsAList)
{
    auto *twin = new toolkit::StringGrid(window->client());
    twin->setGeometry(8, 230, 380, 100);
    twin->setColCount(6);
    twin->show();
    struct Step {
        const char *what;
        std::function<void(toolkit::StringGrid &)> apply;
    };
    const auto source = std::make_shared<CountingColumn>(8, QStringLiteral("p"));
    const Step steps[] = {
        {"write inside", [](toolkit::StringGrid &g) { g.setCell(1, 2, QStringLiteral("w")); }},
        {"empty inside", [](toolkit::StringGrid &g) { g.setCell(1, 3, QString()); }},
        {"write below the source", [](toolkit::StringGrid &g) { g.setCell(1, 9, QStringLiteral("b")); }},
        {"empty below", [](toolkit::StringGrid &g) { g.setCell(1, 9, QString()); }},
        {"rows cut", [](toolkit::StringGrid &g) { g.setRowCount(5); }},
        {"rows back", [](toolkit::StringGrid &g) { g.setRowCount(12); }},
        {"write after the cut", [](toolkit::StringGrid &g) { g.setCell(1, 6, QStringLiteral("c")); }},
        {"part filled", [](toolkit::StringGrid &g) { g.setColumn(1, 3, {QStringLiteral("f1"), QStringLiteral("f2")}); }},
        {"heading row", [](toolkit::StringGrid &g) { g.setFixedRows(1); }},
        {"no heading row", [](toolkit::StringGrid &g) { g.setFixedRows(0); }},
    };
    const auto list = [&](toolkit::StringGrid &g, bool sourced) {
        g.setRowCount(12);
        if (sourced)
            g.setColumnSource(1, 0, source);
        else
            g.setColumn(1, 0, textsOf(*source));
    };
    list(*grid, true);
    list(*twin, false);
    const auto expectSame = [&](const char *what) {
        SCOPED_TRACE(what);
        ASSERT_EQ(grid->rowCount(), twin->rowCount());
        for (int r = 0; r < grid->rowCount() + 1; ++r) {
            EXPECT_EQ(grid->cell(1, r), twin->cell(1, r)) << "row " << r;
            if (r < grid->model()->rowCount()) {
                EXPECT_EQ(grid->model()->index(r, 1).data(), twin->model()->index(r, 1).data());
            }
        }
    };
    expectSame("listed");
    for (const Step &step : steps) {
        step.apply(*grid);
        step.apply(*twin);
        expectSame(step.what);
    }
    // A listing anew drops what was written into the last one.
    grid->setCell(1, 1, QStringLiteral("x"));
    twin->setCell(1, 1, QStringLiteral("x"));
    list(*grid, true);
    list(*twin, false);
    expectSame("listed again");

    // Typed into a listed row through the in-place editor.
    grid->setEditing(true);
    grid->setCurrentCell(1, 4);
    QTest::keyClick(grid, Qt::Key_7);
    EXPECT_EQ(grid->cell(1, 4), QStringLiteral("7"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_EQ(grid->cell(1, 4), QStringLiteral("7"));
    EXPECT_EQ(grid->cell(1, 5), QStringLiteral("p5"));
    // A shorter listing (a search) leaves no row of the longer one behind.
    grid->setRowCount(2);
    grid->setColumnSource(1, 0, std::make_shared<toolkit::ConstantColumn>(2, QStringLiteral("s")));
    grid->setRowCount(12);
    EXPECT_EQ(grid->cell(1, 1), QStringLiteral("s"));
    EXPECT_EQ(grid->cell(1, 4), QString());
}

// A million listed rows cost the texts shown, also when scrolled to the last one.
TEST_F(StringGridTest, MillionSourcedRowsMakeOnlyTheTextsShown)
{
    constexpr int kRows = 1000000;
    const auto source = std::make_shared<CountingColumn>(kRows, QStringLiteral("r"));
    grid->setRowCount(kRows);
    grid->setColumnSource(1, 0, source);
    QCoreApplication::processEvents();
    grid->setCurrentCell(1, 0);
    QTest::keyClick(grid, Qt::Key_End, Qt::ControlModifier);
    QCoreApplication::processEvents();
    grid->repaint();
    EXPECT_EQ(grid->row(), kRows - 1);
    EXPECT_EQ(grid->cell(1, kRows - 1), QStringLiteral("r999999"));
    const QModelIndex shown = grid->indexAt(QPoint(grid->columnViewportPosition(1) + 2,
                                                   grid->viewport()->height() - 4));
    EXPECT_EQ(shown.row(), kRows - 1);
    EXPECT_LT(source->asked, 2000);
}

TEST_F(StringGridTest, CellRectIsTheDrawnCellInGridCoordinates)
{
    grid->setColWidth(1, 90);
    struct Case { int col, row; };
    const Case cases[] = {{0, 0}, {1, 0}, {3, 4}, {5, 2}, {2, 25}};  // row 25 is out of view
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.col << "," << c.row);
        const toolkit::CellRect rect = grid->cellRect(c.col, c.row);
        const QRect drawn = grid->visualRect(grid->model()->index(c.row, c.col))
                                .translated(grid->viewport()->pos());
        EXPECT_EQ(rect.left, drawn.left());
        EXPECT_EQ(rect.top, drawn.top());
        // Qt leaves the grid line out of visualRect; our edges include it.
        EXPECT_EQ(rect.right, drawn.right() + 2);
        EXPECT_EQ(rect.bottom, drawn.bottom() + 2);
        EXPECT_EQ(rect.right - rect.left, grid->colWidth(c.col));
        EXPECT_TRUE(grid->viewport()->geometry().contains(QPoint(rect.left + 1, rect.top + 1)));
    }
    // Over column 1, after column 0 and the frame.
    const toolkit::CellRect first = grid->cellRect(1, 0);
    EXPECT_EQ(first.left, grid->frameWidth() + 60);
    grid->setFixedRows(1);
    const toolkit::CellRect heading = grid->cellRect(1, 0);
    EXPECT_EQ(heading.top, grid->frameWidth());
    EXPECT_EQ(heading.bottom - heading.top, grid->defaultRowHeight());
}

// An editor of the window, a sibling of the grid or a child of the window's client area when
// the grid lies in a panel, is laid one pixel inside the cell, a pixel wider and higher, on
// top and focused; a cell out of view is scrolled in first.
// The current cell the grid starts on (or the program puts it on) was never selected: the
// first click or typed key on it runs its select-cell event, so that an editor laid over it
// by the handler gets what is typed. Once selected, a click on it selects nothing again.
TEST_F(StringGridTest, FirstClickOrKeyOnACurrentCellNobodySelectedSelectsIt)
{
    auto *cardEditor = new toolkit::MaskEdit(window->client());
    cardEditor->setEditMask(QStringLiteral("0000;1;_"));
    cardEditor->hide();
    std::vector<std::pair<int, int>> selected;
    grid->onSelectCell = [&](int col, int row, bool &) {
        selected.emplace_back(col, row);
        grid->setEditing(col != 1);
        if (col == 0) {
            cardEditor->clear();
            grid->layOver(cardEditor, col, row);
        }
    };
    struct Case { const char *how; int col, row; bool byKey; bool laysEditor; };
    for (const Case &c : {Case{"click, editor laid", 0, 0, false, true},
                          Case{"key, editor laid", 0, 4, true, true},
                          Case{"key, grid's own editor", 4, 2, true, false},
                          Case{"click, no editing", 1, 3, false, false}}) {
        SCOPED_TRACE(c.how);
        selected.clear();
        grid->setFocus();
        grid->setEditing(false);
        grid->setCurrentCell(c.col, c.row);  // the program's move: no event
        ASSERT_TRUE(selected.empty());
        if (c.byKey)
            QTest::keyClick(grid, Qt::Key_7);
        else
            clickCell(c.col, c.row);
        QCoreApplication::processEvents();
        EXPECT_EQ(selected, (std::vector<std::pair<int, int>>{{c.col, c.row}}));
        if (c.laysEditor) {
            EXPECT_EQ(QApplication::focusWidget(), cardEditor);
            if (c.byKey) {
                EXPECT_EQ(cardEditor->maskedText(), QStringLiteral("7   "));
            }
            QTest::keyClicks(cardEditor, c.byKey ? "123" : "1234");
            EXPECT_TRUE(cardEditor->hasAcceptableInput());
            // No grid editor opened over it on the click's release.
            EXPECT_EQ(QApplication::focusWidget(), cardEditor);
            EXPECT_TRUE(grid->viewport()->findChildren<QLineEdit *>().isEmpty());
            cardEditor->hide();
        } else if (c.byKey) {
            auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
            ASSERT_NE(editor, nullptr);
            EXPECT_EQ(editor->text(), QStringLiteral("7"));
            QTest::keyClick(editor, Qt::Key_Return);
            EXPECT_EQ(grid->cell(c.col, c.row), QStringLiteral("7"));
        } else {
            EXPECT_EQ(QApplication::focusWidget(), grid);
            // Selected now: a second click on it is a click on the current cell.
            clickCell(c.col, c.row);
            EXPECT_EQ(selected.size(), 1u);
        }
    }
}

// A key whose key-down the grid did not get (the Enter that answered a message box, the Tab
// that brought the focus in) runs no key-up rule; a key pressed in the grid whose key-up
// comes after the focus was elsewhere is forgotten.
TEST_F(StringGridTest, KeyUpRunsOnlyForAKeyThatWentDownInTheGrid)
{
    std::vector<int> ups;
    grid->onKeyUp = [&](int &key, Qt::KeyboardModifiers) { ups.push_back(key); };
    auto *other = new QPushButton(QStringLiteral("Другой"), window->client());
    other->setGeometry(8, 230, 80, 30);
    other->show();
    grid->setEditing(true);
    grid->setCurrentCell(4, 1);
    grid->setFocus();
    QTest::keyRelease(grid, Qt::Key_Return);  // its key went down elsewhere
    EXPECT_TRUE(ups.empty());
    QTest::keyPress(grid, Qt::Key_Down);
    QTest::keyRelease(grid, Qt::Key_Down);
    EXPECT_EQ(ups, std::vector<int>{Qt::Key_Down});
    // Down in the grid, up after the focus went to another control and came back.
    QTest::keyPress(grid, Qt::Key_Up);
    other->setFocus();
    grid->setFocus();
    QTest::keyRelease(grid, Qt::Key_Up);
    EXPECT_EQ(ups, std::vector<int>{Qt::Key_Down});
    // The key that opens the grid's own editor comes up in the editor: it counts.
    QTest::keyPress(grid, Qt::Key_5);
    QWidget *editor = QApplication::focusWidget();
    ASSERT_NE(editor, grid);
    QTest::keyRelease(editor, Qt::Key_5);
    EXPECT_EQ(ups, (std::vector<int>{Qt::Key_Down, Qt::Key_5}));
}

// One notch of the mouse wheel down over the grid's viewport, as the window system gives it.
void turnWheelDown(toolkit::StringGrid *grid)
{
    QWheelEvent down(QPointF(50, 50), grid->viewport()->mapToGlobal(QPointF(50, 50)), QPoint(),
                     QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(grid->viewport(), &down);
}

// While a window's editor is laid over a cell, the user's scrolling (wheel, scroll bar)
// leaves it first: its exit writes its own cell and it is gone before the rows move. An
// incomplete card number keeps the grid where it is.
TEST_F(StringGridTest, ScrollingLeavesTheLaidOverEditorFirst)
{
    auto *cardEditor = new toolkit::MaskEdit(window->client());
    cardEditor->setEditMask(QStringLiteral("0000;1;_"));
    cardEditor->hide();
    QObject::connect(cardEditor, &toolkit::MaskEdit::exited, grid, [&] {
        grid->setCell(grid->col(), grid->row(), cardEditor->maskedText());
        cardEditor->hide();
        grid->setFocus();
    });
    QScrollBar *bar = grid->verticalScrollBar();
    const auto wheel = [&] {
        turnWheelDown(grid);
        QCoreApplication::processEvents();
    };
    struct Case { const char *typed; bool scrolls; };
    for (const Case &c : {Case{"12", false}, Case{"1234", true}, Case{"", true}}) {
        SCOPED_TRACE(c.typed);
        bar->setValue(0);
        grid->setCell(0, 2, QStringLiteral("0001"));
        grid->setCurrentCell(0, 2);
        cardEditor->clear();
        grid->layOver(cardEditor, 0, 2);
        QTest::keyClicks(cardEditor, c.typed);
        const QRect placed = cardEditor->geometry();
        wheel();
        EXPECT_EQ(bar->value() > 0, c.scrolls);
        EXPECT_EQ(cardEditor->isVisible(), !c.scrolls);
        if (c.scrolls)
            EXPECT_EQ(grid->cell(0, 2), cardEditor->maskedText());
        else
            EXPECT_EQ(cardEditor->geometry(), placed);  // still over its cell
        // The scroll bar's own moves likewise.
        bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
        EXPECT_EQ(bar->value() > 0, c.scrolls);
        if (!c.scrolls) {
            QTest::keyClick(cardEditor, Qt::Key_Escape);
            cardEditor->hide();
        }
    }
    EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
}

// A click brings its cell into view only once the double-click time is over; rows the user
// scrolled away before then stay away, as in Qt's table: the wheel turned right after the
// click (a slow loop handles the click, the typing and the wheel in one go) and a page of the
// scroll bar, with a window's editor laid over the clicked cell and without one.
TEST_F(StringGridTest, RowsScrolledRightAfterAClickStayWhereTheScrollPutThem)
{
    // A short double-click time, given back however the test ends.
    struct ShortDoubleClick {
        const int kept = QApplication::doubleClickInterval();
        ShortDoubleClick() { QApplication::setDoubleClickInterval(100); }
        ~ShortDoubleClick() { QApplication::setDoubleClickInterval(kept); }
    } shortDoubleClick;
    auto *cardEditor = new toolkit::MaskEdit(window->client());
    cardEditor->setEditMask(QStringLiteral("0000;1;_"));
    cardEditor->hide();
    bool layOver = false;
    grid->onSelectCell = [&](int col, int row, bool &) {
        if (layOver) {
            cardEditor->clear();
            grid->layOver(cardEditor, col, row);
        }
    };
    QObject::connect(cardEditor, &toolkit::MaskEdit::exited, grid, [&] {
        grid->setCell(grid->col(), grid->row(), cardEditor->maskedText());
        cardEditor->hide();
    });
    QScrollBar *bar = grid->verticalScrollBar();
    struct Case { bool layOver; bool byWheel; };
    for (const Case &c : {Case{true, true}, Case{false, true}, Case{true, false},
                          Case{false, false}}) {
        SCOPED_TRACE(testing::Message() << "laid over " << c.layOver << ", wheel " << c.byWheel);
        bar->setValue(0);
        grid->setCell(0, 2, QString());
        grid->setCurrentCell(1, 5);
        layOver = c.layOver;
        clickCell(0, 2);
        ASSERT_EQ(grid->row(), 2);
        if (c.layOver) {
            ASSERT_TRUE(cardEditor->hasFocus());
            QTest::keyClicks(cardEditor, "1234");
        }
        if (c.byWheel) {
            for (int notch = 0; notch < 3; ++notch) {
                turnWheelDown(grid);
            }
        } else {
            bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
        }
        const int scrolledTo = bar->value();
        EXPECT_GT(scrolledTo, 2);
        EXPECT_FALSE(cardEditor->isVisible());
        QTest::qWait(QApplication::doubleClickInterval() + 300);
        EXPECT_EQ(bar->value(), scrolledTo);
        EXPECT_LT(grid->rowViewportPosition(2), 0);
        EXPECT_EQ(grid->row(), 2);
        EXPECT_EQ(grid->cell(0, 2), c.layOver ? QStringLiteral("1234") : QString());
    }
    EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
}

// The grid laid out anew while a move of its scroll bar is under way (here by the exit of the
// editor that move leaves, which sets the row count it already has) keeps that move: a wheel
// notch and a page of the bar still scroll.
TEST_F(StringGridTest, ALayoutDuringAScrollKeepsTheScroll)
{
    auto *cardEditor = new toolkit::MaskEdit(window->client());
    cardEditor->hide();
    QObject::connect(cardEditor, &toolkit::MaskEdit::exited, grid, [&] {
        grid->setCell(grid->col(), grid->row(), cardEditor->text());
        cardEditor->hide();
        grid->setRowCount(grid->rowCount());
    });
    QScrollBar *bar = grid->verticalScrollBar();
    for (const bool byWheel : {true, false}) {
        SCOPED_TRACE(byWheel ? "wheel" : "page");
        bar->setValue(0);
        grid->setCurrentCell(0, 2);
        grid->layOver(cardEditor, 0, 2);
        QTest::keyClicks(cardEditor, "7");
        if (byWheel) {
            turnWheelDown(grid);
        } else {
            bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
        }
        EXPECT_FALSE(cardEditor->isVisible());
        EXPECT_EQ(grid->cell(0, 2), QStringLiteral("7"));
        EXPECT_EQ(bar->value(), byWheel ? QApplication::wheelScrollLines() : bar->pageStep());
        EXPECT_EQ(grid->rowViewportPosition(0), -bar->value() * grid->defaultRowHeight());
    }
}

TEST_F(StringGridTest, LayOverPutsTheEditorOverTheCell)
{
    auto *sibling = new QLineEdit(window->client());
    sibling->hide();
    auto *panel = new QWidget(window->client());
    panel->setGeometry(0, 0, 400, 300);
    panel->show();
    auto *inPanel = new toolkit::StringGrid(panel);
    inPanel->setGeometry(30, 40, 300, 150);
    inPanel->setColCount(3);
    inPanel->setRowCount(20);
    inPanel->show();
    auto *overPanel = new QLineEdit(window->client());
    overPanel->hide();
    QCoreApplication::processEvents();

    struct Case { toolkit::StringGrid *grid; QLineEdit *editor; int col, row; };
    for (const Case &c : {Case{grid, sibling, 2, 3}, Case{grid, sibling, 4, 27},
                          Case{inPanel, overPanel, 1, 18}}) {
        SCOPED_TRACE(testing::Message() << c.col << "," << c.row);
        c.grid->layOver(c.editor, c.col, c.row);
        const toolkit::CellRect cell = c.grid->cellRect(c.col, c.row);
        const QPoint corner = c.grid->mapTo(window->client(), QPoint(cell.left, cell.top));
        EXPECT_EQ(c.editor->geometry(), QRect(corner + QPoint(1, 1),
                                              QSize(cell.right - cell.left + 1,
                                                    cell.bottom - cell.top + 1)));
        EXPECT_TRUE(c.editor->isVisible());
        EXPECT_TRUE(c.editor->hasFocus());
        EXPECT_EQ(window->client()->children().last(), c.editor);  // raised over the grid
    }
}

// The keys move the current cell as in Qt's table: a row or a column at a time, to the row's
// ends, to the grid's corners with Ctrl, a page of rows; never into a hidden column or past the
// last row. Each move scrolls its cell into view, and a click finds the rows scrolled to.
TEST_F(StringGridTest, KeysMoveTheCurrentCellAndScrollItIntoView)
{
    grid->setColCount(5);  // the sixth column hidden
    struct Case { int col, row; Qt::Key key; Qt::KeyboardModifiers shift; int toCol, toRow; };
    const int inView = grid->viewport()->height() / grid->defaultRowHeight();
    const Case cases[] = {
        {1, 0, Qt::Key_Down, {}, 1, 1},
        {1, 0, Qt::Key_Up, {}, 1, 0},
        {1, 29, Qt::Key_Down, {}, 1, 29},
        {0, 3, Qt::Key_Left, {}, 0, 3},
        {3, 3, Qt::Key_Right, {}, 4, 3},
        {4, 3, Qt::Key_Right, {}, 4, 3},
        {2, 3, Qt::Key_Home, {}, 0, 3},
        {2, 3, Qt::Key_End, {}, 4, 3},
        {2, 10, Qt::Key_Home, Qt::ControlModifier, 0, 0},
        {2, 10, Qt::Key_End, Qt::ControlModifier, 4, 29},
        {1, 0, Qt::Key_PageDown, {}, 1, inView},
        {1, 29, Qt::Key_PageDown, {}, 1, 29},
        {1, 0, Qt::Key_PageUp, {}, 1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.col << "," << c.row << " key " << c.key);
        grid->setCurrentCell(c.col, c.row);
        grid->cellRect(c.col, c.row);  // in view, as after the user's own moves
        QTest::keyClick(grid, c.key, c.shift);
        EXPECT_EQ(grid->col(), c.toCol);
        EXPECT_EQ(grid->row(), c.toRow);
        const QRect shown = grid->visualRect(grid->currentIndex());
        EXPECT_TRUE(grid->viewport()->rect().contains(shown)) << shown.y();
    }
    // From the last row a page up goes back a page, and a click lands where it is drawn.
    grid->setCurrentCell(1, 29);
    grid->cellRect(1, 29);
    QTest::keyClick(grid, Qt::Key_PageUp);
    EXPECT_EQ(grid->row(), 29 - inView);
    const QRect row20 = grid->visualRect(grid->model()->index(20, 3));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, row20.center());
    EXPECT_EQ(grid->col(), 3);
    EXPECT_EQ(grid->row(), 20);
}

// The view keeps nothing per row: under an address-space limit that leaves a few megabytes, a
// grid of a million rows grows to ten million, keeps its cells and current cell, and shows and
// reaches its last row.
TEST_F(StringGridTest, RowsTakeNoMemoryOfTheViewEach)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer reserves more address space than any limit leaves";
#endif
    constexpr int kRows = 1000000, kMore = 10000000;
    grid->setRowCount(kRows);
    grid->setCell(1, kRows - 2, QStringLiteral("57"));
    grid->setCurrentCell(1, kRows - 2);
    QCoreApplication::processEvents();

    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_AS, &before), 0);
    long pages = 0;
    {
        std::ifstream statm("/proc/self/statm");
        ASSERT_TRUE(statm >> pages);
    }
    // Room for small allocations, none for eight bytes a row.
    rlimit tight = before;
    tight.rlim_cur = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + (4 << 20);
    ASSERT_EQ(setrlimit(RLIMIT_AS, &tight), 0);
    bool refused = false;
    try {
        grid->setRowCount(kMore);
    } catch (const std::bad_alloc &) {
        refused = true;
    }
    ASSERT_EQ(setrlimit(RLIMIT_AS, &before), 0);

    EXPECT_FALSE(refused);
    EXPECT_EQ(grid->rowCount(), kMore);
    EXPECT_EQ(grid->cell(1, kRows - 2), QStringLiteral("57"));
    EXPECT_EQ(grid->col(), 1);
    EXPECT_EQ(grid->row(), kRows - 2);
    grid->setCell(2, kMore - 1, QStringLiteral("9"));
    QTest::keyClick(grid, Qt::Key_End, Qt::ControlModifier);
    QCoreApplication::processEvents();
    EXPECT_EQ(grid->row(), kMore - 1);
    // The last row stands at the viewport's bottom, as drawn and as the mouse finds it.
    const toolkit::CellRect last = grid->cellRect(2, kMore - 1);
    EXPECT_EQ(last.bottom, grid->viewport()->geometry().bottom() + 1);
    EXPECT_EQ(grid->indexAt(grid->viewport()->mapFrom(grid, QPoint(last.left + 2, last.top + 2))),
              grid->model()->index(kMore - 1, 2));
    EXPECT_EQ(grid->cell(2, kMore - 1), QStringLiteral("9"));
}

// A listing of a million rows of six columns, timed by hand:
//   toolkit_tests --gtest_also_run_disabled_tests --gtest_filter='*MillionRow*'
long residentKilobytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    }
    return 0;
}

TEST_F(StringGridTest, DISABLED_MillionRowListing)
{
    constexpr int kRows = 1000000;
    const auto columnsOfTexts = [] {
        std::vector<QStringList> columns(6);
        for (int c = 0; c < 6; ++c) {
            columns[c].reserve(kRows);
            for (int r = 0; r < kRows; ++r)
                columns[c].append(c == 2 ? QStringLiteral("шт")
                                         : QStringLiteral("Изделие %1-%2").arg(r).arg(c));
        }
        return columns;
    };
    // Without a heading row the lists are taken over; below a heading they are moved in.
    for (const int fixed : {0, 1}) {
        SCOPED_TRACE(fixed);
        grid->setRowCount(1);
        grid->setFixedRows(fixed);
        const long before = residentKilobytes();
        std::vector<QStringList> columns = columnsOfTexts();
        const long prepared = residentKilobytes();
        QElapsedTimer timer;
        timer.start();
        grid->setRowCount(kRows + fixed);
        for (int c = 0; c < 6; ++c)
            grid->setColumn(c, fixed, std::move(columns[c]));
        grid->setCurrentCell(1, kRows + fixed - 1);
        grid->cellRect(1, kRows + fixed - 1);
        QCoreApplication::processEvents();
        const qint64 fill = timer.elapsed();
        std::printf("1M x 6 listing, %d heading row(s): fill and scroll to the end %lld ms; "
                    "texts %ld MB, grid %+ld MB over them\n",
                    fixed, static_cast<long long>(fill), (prepared - before) / 1024,
                    (residentKilobytes() - prepared) / 1024);
        EXPECT_EQ(grid->cell(1, kRows + fixed - 1), QStringLiteral("Изделие 999999-1"));
        EXPECT_EQ(grid->model()->rowCount(), kRows);
    }
}

}  // namespace

/*
 * Gives an item view a context menu and keys for copying, saving as CSV, printing and previewing
 * what it shows. The view or its viewport passes an event to the filter, which queues the command;
 * the command then has gridTable() read the cells into a plain GridTable, and tabSeparatedText(),
 * spreadsheetCsv() or printTable() turns that table into output without touching the view again.
 * Failures to write or print are thrown as engine::Error and end in guarded(), which wraps each
 * queued command. One printer object is shared by print and preview, so its settings carry over
 * between them.
 */
#include "toolkit/grid_export.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDate>
#include <QDir>
#include <QFileDialog>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPointer>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTableView>
#include <QTextOption>
#include <algorithm>
#include <cmath>
#include <memory>
#include <numeric>

#include "engine/error.h"
#include "toolkit/handler_guard.h"
#include "toolkit/locale_service.h"

namespace toolkit {

namespace {

std::string utf8(const QString &text) { return text.toUtf8().toStdString(); }

// Null for a view that is not a QTableView. Callers then take the model's own column order and
// find no header texts in the view.
QHeaderView *horizontalHeaderOf(const QAbstractItemView &view)
{
    const auto *table = qobject_cast<const QTableView *>(&view);
    return table ? table->horizontalHeader() : nullptr;
}

// Columns can be hidden in a QTableView; for another kind of view each column counts as shown.
bool columnShown(const QAbstractItemView &view, int column)
{
    const auto *table = qobject_cast<const QTableView *>(&view);
    return !table || !table->isColumnHidden(column);
}

bool rowShown(const QAbstractItemView &view, int row)
{
    const auto *table = qobject_cast<const QTableView *>(&view);
    return !table || !table->isRowHidden(row);
}

int columnWidth(const QAbstractItemView &view, int column)
{
    const auto *table = qobject_cast<const QTableView *>(&view);
    return table ? table->columnWidth(column) : view.sizeHintForColumn(column);
}

// The model's columns in the order the grid shows them.
std::vector<int> shownColumns(const QAbstractItemView &view)
{
    const QAbstractItemModel &model = *view.model();
    std::vector<int> columns;
    const QHeaderView *header = horizontalHeaderOf(view);
    for (int visual = 0; visual < model.columnCount(); ++visual) {
        // Visual position to model column: if the user has dragged the third column to the front,
        // positions 0, 1, 2 give columns 2, 0, 1. The header answers -1 for a position it has no
        // section for, which the next check drops.
        const int column = header ? header->logicalIndex(visual) : visual;
        if (column >= 0 && columnShown(view, column))
            columns.push_back(column);
    }
    return columns;
}

// The bounding range of the selection: first and last row and column, or the current cell
// where nothing is selected; {-1, ...} when there is not even a current cell.
struct Range { int top = -1, bottom = -1, left = -1, right = -1; };

// Scattered selections merge into one rectangle: rows 2 to 3 of column 1 together with row 7 of
// column 4 give top 2, bottom 7, left 1, right 4. The cells between them were not selected, so
// gridTable() blanks them. A negative top is the sign callers test for "nothing to take".
Range selectedRange(const QAbstractItemView &view)
{
    Range range;
    const QItemSelectionModel *selection = view.selectionModel();
    if (selection) {
        for (const QItemSelectionRange &part : selection->selection()) {
            if (!part.isValid())
                continue;
            // The minimum needs the test for -1, which would otherwise win over every real row;
            // the maximum below can start from -1 as it is.
            range.top = range.top < 0 ? part.top() : std::min(range.top, part.top());
            range.bottom = std::max(range.bottom, part.bottom());
            range.left = range.left < 0 ? part.left() : std::min(range.left, part.left());
            range.right = std::max(range.right, part.right());
        }
    }
    if (range.top < 0 && view.currentIndex().isValid()) {
        const QModelIndex current = view.currentIndex();
        range = {current.row(), current.row(), current.column(), current.column()};
    }
    return range;
}

// Tabs and line breaks separate cells and rows in the copied text, so inside a cell each becomes a
// space; otherwise one cell would be pasted as several.
QString oneLine(QString text)
{
    for (QChar &c : text) {
        if (c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r'))
            c = QLatin1Char(' ');
    }
    return text;
}

// A cell is quoted when it holds a separator, a quote or a line break, or has a space at either
// end that a reader might trim. For example a;"b" becomes "a;""b""", while plain text and empty
// cells go out unchanged.
QString csvCell(const QString &text)
{
    static const QString kNeedQuotes = QStringLiteral(";,\"\r\n");
    const bool quote = std::any_of(text.begin(), text.end(),
                                   [](QChar c) { return kNeedQuotes.contains(c); }) ||
                       (!text.isEmpty() && (text.front().isSpace() || text.back().isSpace()));
    if (!quote)
        return text;
    QString quoted = text;
    // Inner quotes are doubled before the outer pair is added; the other way round the outer pair
    // would be doubled too.
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// Page geometry and fonts of one print, in the printer's device pixels.
struct PrintLayout {
    QRect page;
    QFont titleFont, headingFont, cellFont;
    int padding = 0;
    int titleHeight = 0;  // the title line and the gap under it
    int footerHeight = 0;
    std::vector<int> columnX;  // left edge of each column, and the right edge of the last
};

// Texts wrap between words, and inside a word only where it is wider than its column.
QTextOption wrapping()
{
    QTextOption option(Qt::AlignLeft | Qt::AlignTop);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    return option;
}

// Column widths that fill the page's width: each column as wide as its widest text (a heading
// may break between its words); where that is more than the page, the widest columns give way
// alike and their texts wrap. A table of no text shares the width by the widths on screen.
std::vector<int> columnWidths(const GridTable &table, const QFont &cellFont, const QFont &headingFont,
                              int padding, int pageWidth)
{
    // The number of columns comes from the widths, which gridTable() fills for each column it
    // takes, so a table without headings or rows still gets its columns.
    const std::size_t count = table.widths.size();
    std::vector<qint64> natural(count, 0);
    const QFontMetrics cells(cellFont), headings(headingFont);
    for (std::size_t c = 0; c < count; ++c) {
        if (c < static_cast<std::size_t>(table.headings.size())) {
            // A heading is measured word by word, so its longest word sets the least width and the
            // rest may wrap. Cells below are measured as whole texts.
            for (const QString &word : table.headings[c].split(QLatin1Char(' '), Qt::SkipEmptyParts))
                natural[c] = std::max<qint64>(natural[c], headings.horizontalAdvance(word));
        }
    }
    for (const QStringList &row : table.rows) {
        for (std::size_t c = 0; c < count && c < static_cast<std::size_t>(row.size()); ++c)
            natural[c] = std::max<qint64>(natural[c], cells.horizontalAdvance(row[c]));
    }
    // Room for the padding that paintRow() takes off on both sides, plus two spare pixels. It also
    // keeps each width above zero, so the sum is positive as soon as there is a column.
    for (qint64 &width : natural)
        width += 2 * padding + 2;
    qint64 sum = std::accumulate(natural.begin(), natural.end(), qint64{0});
    if (sum > pageWidth) {
        // The widest columns are cut to one limit, the largest that lets the table fit.
        std::vector<qint64> sorted = natural;
        std::sort(sorted.begin(), sorted.end());
        // Going from the narrowest column up, each one that fits into an equal share of what is
        // left keeps its width and leaves the remainder to the wider ones. With widths 100, 300,
        // 800 and a page of 900 the shares are 300, 400, 500: the first two stay and the limit is
        // 500, which makes exactly 900. Since the sum exceeds the page, the last column at the
        // latest is over its share, so a limit is found.
        qint64 below = 0, limit = 0;
        for (std::size_t i = 0; i < count; ++i) {
            const qint64 fair = (pageWidth - below) / static_cast<qint64>(count - i);
            if (sorted[i] > fair) {
                limit = fair;
                break;
            }
            below += sorted[i];
        }
        // No column is cut below its padding and two pixels. With very many columns this floor can
        // bring the sum over the page again, which is why it is added up anew and scaled below.
        for (qint64 &width : natural)
            width = std::min(width, std::max<qint64>(limit, 2 * padding + 2));
        sum = std::accumulate(natural.begin(), natural.end(), qint64{0});
    }
    std::vector<int> widths(count);
    // Scales the widths to the page: 100 and 300 on a page of 800 become 200 and 600. The product
    // is formed in 64 bits, and the division rounds down, so the table may end a few pixels short
    // of the right edge but does not pass it.
    for (std::size_t c = 0; c < count; ++c)
        widths[c] = static_cast<int>(sum > 0 ? natural[c] * pageWidth / sum : pageWidth / qint64(count));
    return widths;
}

// The painter must already be active on the printer, as its font metrics supply the padding and
// line heights. The steps build on each other: fonts first, then the padding measured with them,
// then the column widths, which need both.
PrintLayout printLayout(const GridTable &table, QPrinter &printer, QPainter &painter)
{
    PrintLayout layout;
    layout.page = printer.pageLayout().paintRectPixels(printer.resolution());
    // The painter's origin is the corner of the printable area, not of the sheet, so only the size
    // of the rectangle matters and the margins must not be counted a second time.
    layout.page.moveTo(0, 0);
    layout.cellFont = QFont(QStringLiteral("Liberation Sans"));
    layout.cellFont.setPointSizeF(8);
    layout.headingFont = layout.cellFont;
    layout.headingFont.setBold(true);
    layout.titleFont = layout.headingFont;
    layout.titleFont.setPointSizeF(12);
    // Fonts measured on the printer, whose resolution differs from the screen's.
    layout.cellFont = QFont(layout.cellFont, &printer);
    layout.headingFont = QFont(layout.headingFont, &printer);
    layout.titleFont = QFont(layout.titleFont, &printer);
    painter.setFont(layout.cellFont);
    layout.padding = std::max(1, painter.fontMetrics().averageCharWidth() / 2);
    layout.footerHeight = painter.fontMetrics().height() * 3 / 2;
    painter.setFont(layout.titleFont);
    layout.titleHeight = painter.fontMetrics().height() * 3 / 2;

    // Running sums of the widths: columns of 300 and 500 pixels give 0, 300, 800. There is one
    // entry more than there are columns, so column c spans columnX[c] to columnX[c + 1], and the
    // last entry is the table's width.
    layout.columnX.push_back(0);
    for (int width : columnWidths(table, layout.cellFont, layout.headingFont, layout.padding,
                                  layout.page.width()))
        layout.columnX.push_back(layout.columnX.back() + width);
    return layout;
}

// Height of a row whose texts wrap within their columns, in the painter's current font.
int rowHeight(const QStringList &cells, const PrintLayout &layout, QPainter &painter)
{
    const QFontMetrics metrics = painter.fontMetrics();
    int height = metrics.height();
    for (int c = 0; c < cells.size() && c + 1 < static_cast<int>(layout.columnX.size()); ++c) {
        const int width = layout.columnX[c + 1] - layout.columnX[c] - 2 * layout.padding;
        // A text that fits on one line needs no layout, which spares the slower measuring below
        // for most cells of a usual table.
        if (metrics.horizontalAdvance(cells[c]) <= width)
            continue;
        // The height of a million leaves the text free to grow downwards, and the width is kept to
        // at least one pixel where the padding uses up the column. The result is rounded up so
        // that the last line is not clipped.
        const QRectF bound = painter.boundingRect(QRectF(0, 0, std::max(1, width), 1e6), cells[c],
                                                  wrapping());
        height = std::max(height, static_cast<int>(std::ceil(bound.height())));
    }
    return height + 2 * layout.padding;
}

void paintRow(QPainter &painter, const QStringList &cells, const PrintLayout &layout, int top,
              int height, bool heading)
{
    painter.setFont(heading ? layout.headingFont : layout.cellFont);
    const int right = layout.columnX.back();
    // The shading goes first, so that the borders and the text are drawn on top of it.
    if (heading)
        painter.fillRect(QRect(0, top, right, height), QColor(225, 225, 225));
    for (int c = 0; c + 1 < static_cast<int>(layout.columnX.size()); ++c) {
        const QRect cell(layout.columnX[c], top, layout.columnX[c + 1] - layout.columnX[c], height);
        painter.drawRect(cell);
        // A row with fewer cells than there are columns still gets its empty boxes, so the lines
        // of the table run through.
        if (c < cells.size()) {
            painter.drawText(QRectF(cell.adjusted(layout.padding, layout.padding, -layout.padding,
                                                  -layout.padding)),
                             cells[c], wrapping());
        }
    }
}

// The grid's commands, installed on it as a child object: the context menu and the keys.
class GridExport : public QObject {
public:
    // The view is the parent, so this object is deleted along with it. Both the view and its
    // viewport are watched: keys arrive at the view, which has the focus, while mouse events
    // arrive at the viewport.
    GridExport(QAbstractItemView *view, const QString &title, const QStringList &headings)
        : QObject(view), m_view(view), m_title(title), m_headings(headings)
    {
        view->setContextMenuPolicy(Qt::DefaultContextMenu);
        view->installEventFilter(this);
        view->viewport()->installEventFilter(this);
    }

protected:
    // Returning true ends the event here, so the view does not also act on it, with its own
    // handling of the copy key for example. Keys are taken at the view alone, and all other events
    // pass through untouched.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::ContextMenu) {
            const auto *menuEvent = static_cast<QContextMenuEvent *>(event);
            const QPoint at = menuEvent->reason() == QContextMenuEvent::Mouse
                                  ? menuEvent->globalPos()
                                  : keyboardMenuPosition();
            requestMenu(at);
            return true;
        }
        if (event->type() == QEvent::KeyPress && watched == m_view) {
            const auto *key = static_cast<QKeyEvent *>(event);
            if (key->matches(QKeySequence::Copy)) {
                later([this] { copy(); });
                return true;
            }
            if (key->matches(QKeySequence::Print)) {
                later([this] { print(); });
                return true;
            }
            const bool shiftF10 = key->key() == Qt::Key_F10 && key->modifiers() == Qt::ShiftModifier;
            if (key->key() == Qt::Key_Menu || shiftF10) {
                requestMenu(keyboardMenuPosition());
                return true;
            }
        }
        return false;
    }

private:
    // Each command runs once the event that asked for it has been delivered: the menu, the
    // dialogs and the print run loops of their own, with nothing of the grid's on the stack.
    template <typename Step>
    void later(Step step)
    {
        QPointer<GridExport> self(this);
        // The queued call belongs to this object, so Qt drops it when the object is destroyed
        // first; the pointer check covers the same case before m_view is read. guarded() keeps an
        // exception from a command out of Qt's event loop, which cannot carry one.
        QMetaObject::invokeMethod(this, [self, step] {
            if (self)
                guarded(self->m_view->window(), step);
        }, Qt::QueuedConnection);
    }

    // One menu at a time: the Menu key may come as a key and as a context menu event.
    void requestMenu(const QPoint &at)
    {
        // The flag is set when the menu is asked for, not when it opens, so that a second event
        // arriving in between is ignored. It stays set while the menu is open and while the chosen
        // command runs.
        if (m_menuAsked)
            return;
        m_menuAsked = true;
        later([this, at] {
            // Clears the flag however openMenu() ends. If an exception from save() or print() left
            // it set, the menu would never open again for this grid.
            struct Done {
                bool &flag;
                ~Done() { flag = false; }
            } done{m_menuAsked};
            openMenu(at);
        });
    }

    // The middle of the current cell, or a point near the viewport's corner when there is no
    // current cell or it is scrolled out of view. visualRect() counts in viewport coordinates, so
    // the viewport does the mapping to the screen.
    QPoint keyboardMenuPosition() const
    {
        const QRect cell = m_view->visualRect(m_view->currentIndex());
        const QPoint local = cell.isValid() && m_view->viewport()->rect().intersects(cell)
                                 ? cell.center()
                                 : QPoint(4, 4);
        return m_view->viewport()->mapToGlobal(local);
    }

    void openMenu(const QPoint &at)
    {
        QMenu menu(m_view);
        // The keys are shown beside the commands; the grid's key filter gives them.
        const auto add = [&](const QString &text, QKeySequence::StandardKey keys, bool enabled) {
            QString caption = text;
            // QMenu shows what follows a tab in its shortcut column. The action itself gets no
            // shortcut, so the key does not trigger a second time through it.
            if (keys != QKeySequence::UnknownKey)
                caption += QLatin1Char('\t') + QKeySequence(keys).toString(QKeySequence::NativeText);
            QAction *action = menu.addAction(caption);
            action->setEnabled(enabled);
            return action;
        };
        const bool hasRows = m_view->model() && m_view->model()->rowCount() > 0;
        // Also enabled when nothing is selected but there is a current cell, as selectedRange()
        // falls back to it.
        QAction *copyAction = add(QStringLiteral("Копировать"), QKeySequence::Copy,
                                  selectedRange(*m_view).top >= 0);
        QAction *selectAllAction =
            add(QStringLiteral("Выделить всё"), QKeySequence::SelectAll,
                hasRows && m_view->selectionMode() != QAbstractItemView::SingleSelection &&
                    m_view->selectionMode() != QAbstractItemView::NoSelection);
        menu.addSeparator();
        QAction *saveAction = add(QStringLiteral("Сохранить для таблицы…"), QKeySequence::UnknownKey, true);
        menu.addSeparator();
        QAction *printAction = add(QStringLiteral("Печать…"), QKeySequence::Print, true);
        QAction *previewAction =
            add(QStringLiteral("Предварительный просмотр…"), QKeySequence::UnknownKey, true);
        QAction *chosen = menu.exec(at);
        // Comes before the command, so that a dialog it opens finds the grid's window active. A
        // menu closed without a choice returns null, which matches none of the actions below.
        giveFocusBack();
        if (chosen == copyAction)
            copy();
        else if (chosen == selectAllAction)
            m_view->selectAll();
        else if (chosen == saveAction)
            save();
        else if (chosen == printAction)
            print();
        else if (chosen == previewAction)
            preview();
    }

    void copy()
    {
        const Range range = selectedRange(*m_view);
        if (range.top < 0)
            return;
        const GridTable table = gridTable(*m_view, GridRows::Selection, m_headings);
        // A selection of whole columns takes their headings along, so that the pasted
        // columns say what they hold.
        const int rows = m_view->model()->rowCount();
        // In a result of ten rows a range from row 0 to row 9 counts as whole columns. A grid of
        // one row is left out, since there any single cell would pass for a whole column.
        const bool wholeColumns = range.top == 0 && range.bottom == rows - 1 && rows > 1;
        auto *mime = new QMimeData;
        mime->setText(tabSeparatedText(table, wholeColumns));
        // The clipboard takes ownership of the data, so it is not deleted here.
        QGuiApplication::clipboard()->setMimeData(mime);
    }

    // Set up on the first print or preview and then kept. setUpPrinter() runs only that once:
    // calling it again would overwrite the paper and orientation chosen in a dialog, but it also
    // means that later changes of the column widths do not turn the page.
    QPrinter &printer()
    {
        if (!m_printer) {
            m_printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
            setUpPrinter(*m_printer, *m_view);
            m_printer->setDocName(m_title);
        }
        return *m_printer;
    }

    void print()
    {
        QPrinter &target = printer();
        QPrintDialog dialog(&target, m_view->window());
        dialog.setWindowTitle(QStringLiteral("Печать: ") + m_title);
        const Range range = selectedRange(*m_view);
        // Printing the selection is offered for two cells or more; a lone current cell exists in
        // nearly any grid in use and is hardly meant as a selection.
        const bool manyCells = range.top >= 0 && (range.top != range.bottom || range.left != range.right);
        dialog.setOption(QAbstractPrintDialog::PrintSelection, manyCells);
        dialog.setOption(QAbstractPrintDialog::PrintPageRange, true);
        dialog.setOption(QAbstractPrintDialog::PrintToFile, true);
        const int answer = dialog.exec();
        giveFocusBack();
        if (answer == QDialog::Accepted)
            printNow(target);
    }

    void preview()
    {
        QPrintPreviewDialog dialog(&printer(), m_view->window());
        dialog.setWindowTitle(QStringLiteral("Предварительный просмотр: ") + m_title);
        dialog.resize(900, 700);
        // The preview asks for the pages again when its page settings change, and each time the
        // table is read and laid out anew. The call comes from inside the dialog's own event
        // handling, so it needs its own guarded(): the one around the command lies outside the
        // dialog's loop.
        connect(&dialog, &QPrintPreviewDialog::paintRequested, this,
                [this](QPrinter *target) { guarded(m_view->window(), [&] { printNow(*target); }); });
        dialog.exec();
        giveFocusBack();
    }

    // A closed dialog gives the activation back to the grid's window: not every window system
    // does it by itself (without a window manager none does).
    void giveFocusBack()
    {
        QWidget *window = m_view->window();
        if (!window->isVisible())
            return;
        // Activation is requested only when no window of the program is active. If another one has
        // become active meanwhile, the grid does not take the focus away from it.
        if (!QApplication::activeWindow())
            window->activateWindow();
        if (window->isActiveWindow() || !QApplication::activeWindow())
            m_view->setFocus(Qt::PopupFocusReason);
    }

    void printNow(QPrinter &target)
    {
        const GridRows rows = target.printRange() == QPrinter::Selection ? GridRows::Selection
                                                                         : GridRows::All;
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        // Restores the cursor also when printTable() throws, so an error message is not shown
        // under the wait cursor.
        struct RestoreCursor {
            ~RestoreCursor() { QGuiApplication::restoreOverrideCursor(); }
        } restore;
        printTable(gridTable(*m_view, rows, m_headings), m_title, target);
    }

    void save()
    {
        QFileDialog dialog(m_view->window(), QStringLiteral("Сохранить для таблицы"));
        dialog.setObjectName(QStringLiteral("gridExportSaveDialog"));
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setNameFilter(QStringLiteral("Таблица CSV (*.csv)"));
        dialog.setDefaultSuffix(QStringLiteral("csv"));
        // The folder of this grid's last save comes first, then the documents folder, and the home
        // folder if the one found is not there any more.
        QString directory = m_lastDirectory;
        if (directory.isEmpty())
            directory = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        if (directory.isEmpty() || !QDir(directory).exists())
            directory = QDir::homePath();
        dialog.setDirectory(directory);
        QString name = m_title + QLatin1Char(' ') +
                       QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
        // A slash in the title would be read as a folder: "A/B" is offered as "A-B".
        name.replace(QLatin1Char('/'), QLatin1Char('-'));
        dialog.selectFile(name + QStringLiteral(".csv"));
        const int answer = dialog.exec();
        giveFocusBack();
        if (answer != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return;
        const QString path = dialog.selectedFiles().constFirst();
        m_lastDirectory = QFileInfo(path).absolutePath();

        const QByteArray bytes = spreadsheetCsv(gridTable(*m_view, GridRows::All, m_headings));
        // QSaveFile writes to a temporary file and puts it in place on commit(), so an existing
        // file stays whole if writing fails. The three steps depend on this order, and a failure
        // in one skips the rest.
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
            throw engine::Error("Не удаётся записать файл " + utf8(QDir::toNativeSeparators(path)) +
                                ": " + utf8(file.errorString()));
        }
    }

    QAbstractItemView *m_view;
    QString m_title;
    QStringList m_headings;
    QString m_lastDirectory;
    std::unique_ptr<QPrinter> m_printer;
    bool m_menuAsked = false;  // keeps the dialog's choices for the next print
};

}  // namespace

GridTable gridTable(const QAbstractItemView &view, GridRows rows, const QStringList &headings)
{
    GridTable table;
    const QAbstractItemModel *model = view.model();
    if (!model)
        return table;
    std::vector<int> columns = shownColumns(view);
    int top = 0;
    int bottom = model->rowCount() - 1;
    const Range range = rows == GridRows::Selection ? selectedRange(view) : Range{};
    if (rows == GridRows::Selection) {
        if (range.top < 0)
            return table;
        top = range.top;
        bottom = range.bottom;
        // The range is given in model columns, so it is compared with those and not with positions
        // on screen; the columns left keep their screen order.
        std::erase_if(columns, [&](int c) { return c < range.left || c > range.right; });
    }

    const QHeaderView *header = horizontalHeaderOf(view);
    // Asks whether the header was hidden on purpose, not whether it is on screen now. A hidden
    // one, as in DBGrid, makes way for the headings handed in by the caller.
    const bool gridHeadings = header && !header->isHidden();
    for (int c : columns) {
        table.widths.push_back(columnWidth(view, c));
        if (gridHeadings)
            table.headings << model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
        else if (!headings.isEmpty())
            table.headings << headings.value(static_cast<int>(table.headings.size()));
    }

    const QItemSelectionModel *selection = view.selectionModel();
    // False when selectedRange() fell back to the current cell. That cell is not selected, so
    // without this check it would come out empty.
    const bool onlySelected = rows == GridRows::Selection && selection && selection->hasSelection();
    table.rows.reserve(static_cast<std::size_t>(std::max(0, bottom - top + 1)));
    for (int r = top; r <= bottom; ++r) {
        if (!rowShown(view, r))
            continue;
        QStringList cells;
        cells.reserve(static_cast<qsizetype>(columns.size()));
        for (int c : columns) {
            const QModelIndex index = model->index(r, c);
            // Unselected cells inside the rectangle stay as empty texts and are not left out, so
            // that the others keep their columns: x in the first column and y in the second column
            // of the next row give (x, empty) and (empty, y).
            cells << (onlySelected && !selection->isSelected(index)
                          ? QString()
                          : model->data(index, Qt::DisplayRole).toString());
        }
        table.rows.push_back(std::move(cells));
    }
    return table;
}

// Each row ends with a line feed, the last one included: the cells "a" and "b<tab>c" give a, a
// tab, "b c" and the line feed.
QString tabSeparatedText(const GridTable &table, bool withHeadings)
{
    QString text;
    const auto addRow = [&](const QStringList &cells) {
        for (qsizetype c = 0; c < cells.size(); ++c) {
            if (c > 0)
                text += QLatin1Char('\t');
            text += oneLine(cells[c]);
        }
        text += QLatin1Char('\n');
    };
    if (withHeadings && !table.headings.isEmpty())
        addRow(table.headings);
    for (const QStringList &row : table.rows)
        addRow(row);
    return text;
}

QByteArray spreadsheetCsv(const GridTable &table)
{
    QString text;
    const auto addRow = [&](const QStringList &cells) {
        for (qsizetype c = 0; c < cells.size(); ++c) {
            if (c > 0)
                text += QLatin1Char(';');
            text += csvCell(cells[c]);
        }
        text += QStringLiteral("\r\n");
    };
    if (!table.headings.isEmpty())
        addRow(table.headings);
    for (const QStringList &row : table.rows)
        addRow(row);
    // The three bytes are the UTF-8 byte order mark, by which spreadsheet programs recognise the
    // encoding; without it many would misread the Cyrillic texts.
    return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
}

// Works in two passes: the first measures the rows and splits them into pages, the second draws
// the pages asked for. The title, the date and the headings are repeated on each page.
void printTable(const GridTable &table, const QString &title, QPrinter &printer)
{
    QPainter painter;
    if (!painter.begin(&printer)) {
        const QString file = printer.outputFileName();
        throw engine::Error(file.isEmpty()
                                ? std::string("Не удаётся начать печать на принтере ") +
                                      utf8(printer.printerName())
                                : "Не удаётся записать файл печати " +
                                      utf8(QDir::toNativeSeparators(file)));
    }
    const PrintLayout layout = printLayout(table, printer, painter);
    painter.setFont(layout.headingFont);
    const int headingHeight =
        table.headings.isEmpty() ? 0 : rowHeight(table.headings, layout, painter);
    painter.setFont(layout.cellFont);
    const int bodyTop = layout.titleHeight + headingHeight;
    const int bodyBottom = layout.page.height() - layout.footerHeight;

    // Pages first, so that each page can say how many there are: the first row of each page.
    // A row higher than a whole page is cut at the page's foot.
    std::vector<int> heights;
    heights.reserve(table.rows.size());
    // Starts with row 0, so a table without rows still prints one page with its title and
    // headings.
    std::vector<std::size_t> pageStarts{0};
    int y = bodyTop;
    for (std::size_t r = 0; r < table.rows.size(); ++r) {
        const int height = std::min(rowHeight(table.rows[r], layout, painter), bodyBottom - bodyTop);
        // With a body from 200 to 1000 and rows of 500, 400 and 300, the first row ends at 700;
        // the second would end at 1100, so it starts page two and ends at 600, and the third ends
        // at 900 on the same page. A row is not split between pages.
        if (y + height > bodyBottom && y > bodyTop) {
            pageStarts.push_back(r);
            y = bodyTop;
        }
        heights.push_back(height);
        y += height;
    }

    const QString date = locale::formatShortDate(locale::today());
    const int pages = static_cast<int>(pageStarts.size());
    int fromPage = 1, toPage = pages;
    // The range is cut to the pages there are: 2 to 9 of 5 pages prints 2 to 5. The footer still
    // counts all 5, as the pages were split before the choice.
    if (printer.printRange() == QPrinter::PageRange && printer.fromPage() > 0) {
        fromPage = std::max(1, printer.fromPage());
        toPage = std::min(pages, printer.toPage() > 0 ? printer.toPage() : pages);
    }
    // A pen of width 0 draws lines one device pixel wide at whatever resolution the printer has.
    painter.setPen(QPen(Qt::black, 0));
    for (int page = fromPage; page <= toPage; ++page) {
        // begin() has already opened the first sheet, so a new one is started only between pages;
        // otherwise the print would begin with a blank sheet.
        if (page > fromPage && !printer.newPage())
            throw engine::Error("Печать прервана: не удаётся начать новую страницу");
        const int width = layout.columnX.back();
        painter.setFont(layout.titleFont);
        painter.drawText(QRect(0, 0, width, layout.titleHeight), Qt::AlignLeft | Qt::AlignTop, title);
        painter.setFont(layout.cellFont);
        painter.drawText(QRect(0, 0, width, layout.titleHeight), Qt::AlignRight | Qt::AlignTop, date);
        if (headingHeight > 0)
            paintRow(painter, table.headings, layout, layout.titleHeight, headingHeight, true);
        const std::size_t first = pageStarts[page - 1];
        const std::size_t end = page < pages ? pageStarts[page] : table.rows.size();
        int top = bodyTop;
        for (std::size_t r = first; r < end; ++r) {
            paintRow(painter, table.rows[r], layout, top, heights[r], false);
            top += heights[r];
        }
        painter.setFont(layout.cellFont);
        painter.drawText(QRect(0, bodyBottom, width, layout.footerHeight),
                         Qt::AlignRight | Qt::AlignBottom,
                         QStringLiteral("Лист %1 из %2").arg(page).arg(pages));
    }
    painter.end();
}

void setUpPrinter(QPrinter &printer, const QAbstractItemView &view)
{
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setPageMargins(QMarginsF(12, 10, 10, 10), QPageLayout::Millimeter);
    // Portrait is set first so that the width measured below is that of the upright page. A4 less
    // margins of 12 and 10 mm leaves 188 mm, about 7.4 inches or 710 pixels at 96 to the inch: a
    // grid 800 pixels wide goes on a landscape page, one of 600 stays upright.
    printer.setPageOrientation(QPageLayout::Portrait);
    int width = 0;
    for (int c : shownColumns(view))
        width += columnWidth(view, c);
    const double portraitInches = printer.pageLayout().paintRect(QPageLayout::Inch).width();
    printer.setPageOrientation(width > portraitInches * 96 ? QPageLayout::Landscape
                                                           : QPageLayout::Portrait);
}

void installGridExport(QAbstractItemView *view, const QString &title, const QStringList &headings)
{
    // Not kept anywhere here, as the view owns it. A second call for the same view would add
    // another object, whose filters Qt asks first.
    new GridExport(view, title, headings);
}

}  // namespace toolkit

#pragma once
#include <QChar>
#include <QPointer>
#include <QString>
#include <QRegion>
#include <QStyleOptionViewItem>
#include <QTableView>
#include <functional>
#include <memory>
#include <vector>

#include "toolkit/column_source.h"

class QPainter;

namespace toolkit {

class StringGridModel;     // compact cell store: no item object per cell
class StringGridKeyFilter;
class StringGridDelegate;

// Cell edges in the grid's client coordinates; right and bottom are one past the cell's last
// pixel (right - left is the column width).
struct CellRect { int left = 0, top = 0, right = 0, bottom = 0; };

// A grid of text cells. Cell (col, row) counts from 0 and includes the fixed heading row when
// the grid has one (row 0 is then shown as the heading).
class StringGrid : public QTableView {
    Q_OBJECT
public:
    explicit StringGrid(QWidget *parent = nullptr);

    int colCount() const;
    void setColCount(int count);  // columns beyond the count keep their texts and widths hidden
    int rowCount() const;
    // Never fewer than 1, nor fewer than the fixed rows: a grid with a heading row may hold the
    // heading alone. Cells of kept rows keep their text.
    // The rows take no memory of their own: the view keeps nothing per row.
    void setRowCount(int count);
    // Throws std::bad_alloc when the memory Qt needs to paint the grid and make the next
    // windows cannot be had now: a caller that reads a listing first can tell the user so
    // before the grid changes.
    static void checkRoomToShow();
    void setFixedRows(int count);  // 0 or 1
    int fixedRows() const;

    // A cell outside the grid reads as empty text and is not written.
    QString cell(int col, int row) const;  // while a cell's editor is open: the editor's text
    void setCell(int col, int row, const QString &text);  // reaches an open editor too
    // Fills a whole column at once (listings of a million rows): texts.size() rows from
    // firstRow, texts beyond the last row dropped. A whole column's list is taken over.
    void setColumn(int col, int firstRow, QStringList texts);
    // The same with texts made on demand: row firstRow + i reads source->text(i) until a cell
    // of it is written (setCell, the in-place editor, setColumn over part of it), rows beyond
    // the source's size read as empty. cell() and everything reading the grid see the texts as
    // if setColumn had been given them.
    void setColumnSource(int col, int firstRow, std::shared_ptr<const ColumnSource> source);

    void setColWidth(int col, int width);
    int colWidth(int col) const;
    void setDefaultRowHeight(int height);
    int defaultRowHeight() const;

    void setEditing(bool on);  // the grid's own in-place editing
    bool editing() const;

    int col() const;  // current cell
    int row() const;
    void setCurrentCell(int col, int row);  // programmatic move: no select-cell event
    CellRect cellRect(int col, int row);    // scrolls the cell into view first
    // Lays a window's own editor over cell (col, row), one pixel inside its top-left corner and
    // one pixel wider and higher than the cell, shows it on top and gives it the focus. The
    // editor is a child of the grid's parent (or of a widget the grid's parent lies in).
    // While it is shown, scrolling the grid by the wheel or a scroll bar leaves it first (its
    // exit writes its cell); an incomplete masked edit keeps the grid from scrolling.
    void layOver(QWidget *editor, int col, int row);

    // Events. Each runs under the general error reporting.
    // Before the current cell moves to (col, row); set allowed = false to refuse the move.
    std::function<void(int col, int row, bool &allowed)> onSelectCell;
    // A character typed in the grid or its in-place editor (Backspace as QChar(8), Enter as
    // QChar(13); Escape and Tab are not characters here); set key to QChar() to swallow it, or
    // to another character to type that one. A paste (from the keyboard, the editor's context
    // menu or the middle button) is the key Ctrl+V down and up; its text comes here character
    // by character, as if typed, and is pasted only when no character is swallowed. Without
    // this handler the paste goes in as it is. The menu's other editing commands are keys too.
    // Every event of the current cell counts from the user's first selection of it: a click or
    // a typed key on a current cell the grid or the program put there selects it first.
    std::function<void(QChar &key)> onKeyPress;
    // Key down / up in the grid or its in-place editor, with Qt's key code (Qt::Key_5 is '5');
    // an auto-repeated key gives key-downs only, and a key that went down elsewhere (the key
    // that answered a message box) gives no key-up. Set key to 0 to swallow it. Key down comes
    // before the key's character (onKeyPress).
    std::function<void(int &key, Qt::KeyboardModifiers shift)> onKeyDown;
    std::function<void(int &key, Qt::KeyboardModifiers shift)> onKeyUp;

    using QTableView::edit;
    // Typing never jumps to a row by its text (Qt's item views do that where editing is off).
    void keyboardSearch(const QString &) override {}

    // Every row has the same height (defaultRowHeight), and the view keeps nothing per row:
    // where a row stands follows from its number, the row height and the top row shown (the
    // vertical scroll bar's value, one step a row; at the bar's end the last row stands at the
    // viewport's bottom, as in Qt's table). These stand in for QTableView's own, which
    // would ask a header holding a record per row. Rows count as in the model (below the
    // heading row).
    int rowViewportPosition(int modelRow) const;  // -1 for no row; may lie outside the viewport
    int rowAt(int y) const;                       // -1 below the last row
    int rowHeight(int modelRow) const;
    QRect visualRect(const QModelIndex &index) const override;
    QModelIndex indexAt(const QPoint &point) const override;
    void scrollTo(const QModelIndex &index, ScrollHint hint = EnsureVisible) override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void updateGeometries() override;
    void scrollContentsBy(int dx, int dy) override;
    int verticalOffset() const override;
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    void setSelection(const QRect &rect, QItemSelectionModel::SelectionFlags command) override;
    QRegion visualRegionForSelection(const QItemSelection &selection) const override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    bool edit(const QModelIndex &index, EditTrigger trigger, QEvent *event) override;
    void closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint) override;

private:
    friend class StringGridSelection;
    friend class StringGridKeyFilter;
    friend class StringGridDelegate;
    // Runs onSelectCell for a move the user makes; false when the handler refuses it.
    bool allowsMove(const QModelIndex &to);
    QModelIndex indexOf(int col, int row) const;  // invalid for the heading row
    void applyEditTriggers();
    void keepCurrentCell(int col, int row);
    // Runs the select-cell event for the current cell when the user never selected it (the
    // grid's start, a listing); false when the handler refuses it.
    bool chooseCurrentCell();
    // Leaves the editor laid over a cell, if one is shown; false when it cannot be left.
    bool releaseLaidOver();
    // Moves the rows shown to the vertical scroll bar's value.
    void followScrollBar();
    void drawCell(QPainter &painter, const QStyleOptionViewItem &option, const QModelIndex &index);
    int firstShownColumn() const;
    int lastShownColumn() const;

    StringGridModel *m_model = nullptr;
    StringGridKeyFilter *m_keyFilter = nullptr;
    StringGridDelegate *m_delegate = nullptr;
    std::vector<int> m_widths;  // of every stored column, hidden ones too
    int m_colCount = 0;
    bool m_editing = false;
    bool m_dragging = false;
    int m_ownMoves = 0;         // > 0 while the grid or Qt moves the current cell itself
    bool m_forwardingKey = false;  // the view hands its key to a new editor
    bool m_currentChosen = false;  // the current cell was reached by a select-cell event
    bool m_swallowRelease = false;  // the press of this click selected the current cell
    QPointer<QWidget> m_laidOver;   // the window's editor last laid over a cell
    qint64 m_offset = 0;            // of the viewport's top from the first row's, in pixels
    bool m_holdRows = false;        // the vertical scroll bar's range is being set anew
    bool m_inGeometries = false;
};

}  // namespace toolkit

#include "toolkit/string_grid.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPaintEvent>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QScrollBar>
#include <QStyleHints>
#include <QStyledItemDelegate>
#include <algorithm>
#include <cstdlib>
#include <limits>
#include <new>
#include <unordered_set>
#include <utility>
#include <vector>

#include "toolkit/application.h"
#include "toolkit/handler_guard.h"
#include "toolkit/mask_edit.h"
#include "toolkit/string_grid_model.h"

namespace toolkit {

namespace {
constexpr int kDefaultColWidth = 64;
constexpr int kDefaultRowHeight = 24;

// The vertical header's model: no rows, so that the header holds no section per grid row.
class NoRowsModel : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;
    int rowCount(const QModelIndex & = QModelIndex()) const override { return 0; }
    int columnCount(const QModelIndex & = QModelIndex()) const override { return 0; }
    QVariant data(const QModelIndex &, int) const override { return QVariant(); }
};

int clampedToInt(qint64 value)
{
    return int(std::clamp<qint64>(value, std::numeric_limits<int>::min() / 2,
                                  std::numeric_limits<int>::max() / 2));
}
}  // namespace

// Runs the grid's select-cell event before the current cell moves; a refused move changes
// nothing, and the selection change that Qt sends after it in the same event is dropped.
class StringGridSelection : public QItemSelectionModel {
public:
    StringGridSelection(QAbstractItemModel *model, StringGrid *grid)
        : QItemSelectionModel(model, grid), m_grid(grid)
    {
    }
    void startUserEvent() { m_refused = false; }

    void setCurrentIndex(const QModelIndex &index,
                         QItemSelectionModel::SelectionFlags command) override
    {
        if (m_grid->m_dragging)
            return;  // a drag extends the selection; the current cell stays where it was
        m_refused = false;
        if (m_grid->m_ownMoves == 0 && index.isValid() && index != currentIndex()) {
            const QPersistentModelIndex target(index);
            if (!m_grid->allowsMove(target) || !target.isValid()) {
                m_refused = true;
                return;
            }
            QItemSelectionModel::setCurrentIndex(target, command);
            m_grid->m_currentChosen = true;
            return;
        }
        if (index != currentIndex() || !index.isValid())
            m_grid->m_currentChosen = false;  // the grid's or Qt's own move: no select-cell event
        QItemSelectionModel::setCurrentIndex(index, command);
    }
    void select(const QModelIndex &index, QItemSelectionModel::SelectionFlags command) override
    {
        if (!m_refused)
            QItemSelectionModel::select(index, command);
    }
    void select(const QItemSelection &selection,
                QItemSelectionModel::SelectionFlags command) override
    {
        if (!m_refused)
            QItemSelectionModel::select(selection, command);
    }

private:
    StringGrid *m_grid;
    bool m_refused = false;
};

// One filter for the grid and its in-place editors: key down, key press (the typed
// character) and key up, each of which may swallow the key.
class StringGridKeyFilter : public QObject {
public:
    explicit StringGridKeyFilter(StringGrid *grid) : QObject(grid), m_grid(grid) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        // Text enters an editor only through keys, which the key filter and the key rules see.
        // The mouse's ways to paste (the context menu, the window system's selection paste with
        // the middle button) press the paste key instead of pasting by themselves.
        if (auto *editor = qobject_cast<QLineEdit *>(watched); editor && watched != m_grid) {
            if (type == QEvent::ContextMenu) {
                showEditMenu(editor, static_cast<QContextMenuEvent *>(event)->globalPos());
                return true;
            }
            if ((type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease
                 || type == QEvent::MouseButtonDblClick)
                && static_cast<QMouseEvent *>(event)->button() == Qt::MiddleButton) {
                if (type == QEvent::MouseButtonRelease
                    && QGuiApplication::clipboard()->supportsSelection()) {
                    const QPoint at = static_cast<QMouseEvent *>(event)->position().toPoint();
                    editor->deselect();
                    editor->setCursorPosition(editor->cursorPositionAt(at));
                    pressLater(editor, QKeySequence(QKeySequence::Paste)[0],
                               QClipboard::Selection);
                }
                return true;
            }
        }
        if (type == QEvent::FocusOut) {
            // Keys pressed here and released after the focus went elsewhere (a message box, a
            // window's own editor) are forgotten: their key-up runs no rule.
            QWidget *now = QApplication::focusWidget();
            if (!now || (now != m_grid && !m_grid->isAncestorOf(now)))
                m_pressed.clear();
            return false;
        }
        if (type != QEvent::KeyPress && type != QEvent::KeyRelease)
            return false;
        if (m_resending)
            return false;
        if (type == QEvent::KeyPress) {
            const auto *press = static_cast<QKeyEvent *>(event);
            if (!press->isAutoRepeat())
                m_pressed.insert(keyIdentity(press));
        }
        // A key the editor passed on reaches the grid too; it was seen in the editor.
        if (watched == m_grid && passedOnToGrid())
            return false;
        // The key that opens an editor is handed to it by the grid; it was seen in the grid.
        if (watched != m_grid && m_grid->m_forwardingKey)
            return false;
        auto *keyEvent = static_cast<QKeyEvent *>(event);
        if (type == QEvent::KeyRelease)
            return keyUp(keyEvent);
        return keyDown(watched, keyEvent);
    }

private:
    // The editor's context menu: its editing commands press their keys (later, from the event
    // loop, once the menu is gone), so that the key filter and the key rules see them as when
    // the keyboard gives them; copy and select-all change no text and act at once.
    void showEditMenu(QLineEdit *editor, const QPoint &globalPos)
    {
        auto *menu = new QMenu(editor);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        const bool selected = editor->hasSelectedText();
        const auto add = [&](const char *text, QKeySequence shortcut, bool enabled) {
            QString caption = QCoreApplication::translate("QLineEdit", text);
            if (!shortcut.isEmpty() && QGuiApplication::styleHints()->showShortcutsInContextMenus())
                caption += QLatin1Char('\t') + shortcut.toString(QKeySequence::NativeText);
            QAction *action = menu->addAction(caption);
            action->setEnabled(enabled);
            return action;
        };
        const auto addCommand = [&](const char *text, QKeySequence keys, bool enabled) {
            QAction *action = add(text, keys, enabled);
            QObject::connect(action, &QAction::triggered, editor,
                             [this, editor, key = keys[0]] {
                                 pressLater(editor, key, QClipboard::Clipboard);
                             });
        };
        addCommand("&Undo", QKeySequence(QKeySequence::Undo), editor->isUndoAvailable());
        addCommand("&Redo", QKeySequence(QKeySequence::Redo), editor->isRedoAvailable());
        menu->addSeparator();
        addCommand("Cu&t", QKeySequence(QKeySequence::Cut), selected);
        QObject::connect(add("&Copy", QKeySequence(QKeySequence::Copy), selected),
                         &QAction::triggered, editor, &QLineEdit::copy);
        addCommand("&Paste", QKeySequence(QKeySequence::Paste),
                   !QGuiApplication::clipboard()->text().isEmpty());
        addCommand("Delete", QKeySequence(Qt::Key_Delete), selected);
        menu->addSeparator();
        QObject::connect(add("Select All", QKeySequence(QKeySequence::SelectAll),
                             !editor->text().isEmpty()),
                         &QAction::triggered, editor, &QLineEdit::selectAll);
        menu->popup(globalPos);
    }

    // Presses and releases the key in the editor from the event loop, as the keyboard would;
    // a paste key pastes from `mode`. Nothing happens once the editor is gone.
    void pressLater(QLineEdit *editor, QKeyCombination key, QClipboard::Mode mode)
    {
        QMetaObject::invokeMethod(
            editor,
            [this, target = QPointer<QLineEdit>(editor), key, mode] {
                // Ctrl with a letter types its control character, as from a keyboard.
                const int code = key.key();
                const QString text = (key.keyboardModifiers() & Qt::ControlModifier)
                                             && code >= Qt::Key_A && code <= Qt::Key_Z
                                         ? QString(QChar(code - Qt::Key_A + 1))
                                         : QString();
                m_pasteMode = mode;
                QKeyEvent press(QEvent::KeyPress, code, key.keyboardModifiers(), text);
                QCoreApplication::sendEvent(target, &press);
                m_pasteMode = QClipboard::Clipboard;
                if (!target)
                    return;
                QKeyEvent release(QEvent::KeyRelease, code, key.keyboardModifiers(), text);
                QCoreApplication::sendEvent(target, &release);
            },
            Qt::QueuedConnection);
    }

    bool passedOnToGrid() const
    {
        if (qobject_cast<Application *>(QCoreApplication::instance()))
            return Application::keyEventReceiver() != m_grid;
        return QApplication::focusWidget() != m_grid;
    }

    static QChar typedCharacter(const QKeyEvent *event)
    {
        switch (event->key()) {
        case Qt::Key_Backspace: return QChar(8);
        case Qt::Key_Return:
        case Qt::Key_Enter: return QChar(13);
        case Qt::Key_Escape:
        case Qt::Key_Tab:
        case Qt::Key_Backtab: return QChar();
        default: break;
        }
        // Paste and cut are the control characters Ctrl+V and Ctrl+X, so that a filter that lets
        // only some characters through keeps pasted text out as well.
        if (event->matches(QKeySequence::Paste))
            return QChar(22);
        if (event->matches(QKeySequence::Cut))
            return QChar(24);
        const QString text = event->text();
        if (text.isEmpty() || text.at(0).unicode() == 0x7f)
            return QChar();
        if (text.at(0).unicode() < 0x20 && !(event->modifiers() & Qt::ControlModifier))
            return QChar();
        return text.at(0);
    }

    bool keyDown(QObject *watched, QKeyEvent *event)
    {
        if (m_grid->onKeyDown) {
            int key = event->key();
            guarded(m_grid, [&] { m_grid->onKeyDown(key, event->modifiers()); });
            if (key == 0)
                return true;
        }
        const QChar typed = typedCharacter(event);
        if (typed.isNull())
            return false;
        if (typed == QChar(22) && m_grid->onKeyPress)
            return paste(watched);
        QChar key = typed;
        if (m_grid->onKeyPress)
            guarded(m_grid, [&] { m_grid->onKeyPress(key); });
        if (key.isNull())
            return true;
        if (key == typed && typed == QChar(22) && m_pasteMode == QClipboard::Selection) {
            // The line edit's own paste key pastes from the clipboard, not from the selection.
            if (auto *editor = qobject_cast<QLineEdit *>(watched))
                editor->insert(QGuiApplication::clipboard()->text(QClipboard::Selection));
            return true;
        }
        if (key == typed)
            return false;
        // The handler typed another character in its place.
        QKeyEvent replaced(QEvent::KeyPress, 0, event->modifiers(), QString(key));
        m_resending = true;
        QCoreApplication::sendEvent(watched, &replaced);
        m_resending = false;
        return true;
    }

    // The physical key, so that its release is known whatever the modifiers are by then.
    static int keyIdentity(const QKeyEvent *event)
    {
        return event->nativeScanCode() != 0 ? -int(event->nativeScanCode()) : event->key();
    }

    bool keyUp(QKeyEvent *event)
    {
        if (event->isAutoRepeat())
            return false;
        // A key-up whose key went down elsewhere (the Enter that answered a message box, the
        // Tab that brought the focus here) belongs to no key of the grid.
        if (m_pressed.erase(keyIdentity(event)) == 0 || !m_grid->onKeyUp)
            return false;
        int key = event->key();
        guarded(m_grid, [&] { m_grid->onKeyUp(key, event->modifiers()); });
        return key == 0;
    }

    // A paste where the grid filters its characters: the pasted text goes through the key
    // press event character by character, as if typed. It is pasted only when every character
    // passes (as it is, or as the handler turns it); one refused character refuses the whole
    // paste, so that a pasted "12,5" never becomes 125. Line ends and blanks around the text
    // (a copied cell ends in one) are not part of it. Always swallows the paste key itself.
    bool paste(QObject *watched);

    StringGrid *m_grid;
    bool m_resending = false;
    QClipboard::Mode m_pasteMode = QClipboard::Clipboard;  // where a paste key pastes from
    std::unordered_set<int> m_pressed;  // keys gone down in the grid or its editor, not yet up
};

// The in-place editor: a line edit whose keys pass the grid's key filter first; the grid
// reads and writes its text while it is open.
class StringGridDelegate : public QStyledItemDelegate {
public:
    StringGridDelegate(StringGrid *grid) : QStyledItemDelegate(grid), m_grid(grid) {}

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override
    {
        QWidget *editor = QStyledItemDelegate::createEditor(parent, option, index);
        if (!editor)
            return nullptr;
        editor->setAttribute(Qt::WA_InputMethodEnabled, false);
        editor->installEventFilter(m_grid->m_keyFilter);
        // No way around the key filter: no dropped text (the context menu and the middle
        // button paste by the key filter's paste key).
        editor->setAcceptDrops(false);
        m_editor = qobject_cast<QLineEdit *>(editor);
        m_index = index;
        return editor;
    }
    void destroyEditor(QWidget *editor, const QModelIndex &index) const override
    {
        if (editor == m_editor)
            m_editor = nullptr;
        QStyledItemDelegate::destroyEditor(editor, index);
    }
    // The open editor's line edit when it edits this model cell, else nullptr.
    QLineEdit *editorAt(int column, int modelRow) const
    {
        if (!m_editor || !m_index.isValid() || m_index.column() != column
            || m_index.row() != modelRow)
            return nullptr;
        return m_editor;
    }
    QLineEdit *editor() const { return m_editor; }
    int editedModelRow() const { return m_editor && m_index.isValid() ? m_index.row() : -1; }

protected:
    bool eventFilter(QObject *object, QEvent *event) override
    {
        // Another window taking the focus for a while (a message box shown from a key typed in
        // the editor, or the user working in another window) leaves the editor open with what
        // was typed; the focus comes back to it when its window is active again.
        if (event->type() == QEvent::FocusOut
            && static_cast<QFocusEvent *>(event)->reason() == Qt::ActiveWindowFocusReason)
            return false;
        return QStyledItemDelegate::eventFilter(object, event);
    }

private:
    StringGrid *m_grid;
    mutable QPointer<QLineEdit> m_editor;
    mutable QPersistentModelIndex m_index;
};

bool StringGridKeyFilter::paste(QObject *watched)
{
    const QString pasted = QGuiApplication::clipboard()->text(m_pasteMode).trimmed();
    QString passed;
    bool refused = pasted.isEmpty();
    for (const QChar c : pasted) {
        QChar key = c;
        bool ran = false;
        guarded(m_grid, [&] {
            m_grid->onKeyPress(key);
            ran = true;
        });
        if (!ran || key.isNull()) {
            refused = true;
            break;
        }
        passed += key;
    }
    if (refused)
        return true;
    auto *editor = qobject_cast<QLineEdit *>(watched);
    if (watched == m_grid && m_grid->editing() && m_grid->currentIndex().isValid()) {
        // Pasted into the grid without an open editor: the current cell's editor opens,
        // its text selected, and the paste replaces it as typing would.
        m_grid->scrollTo(m_grid->currentIndex());
        m_grid->edit(m_grid->currentIndex());
        editor = m_grid->m_delegate->editor();
        if (editor)
            editor->selectAll();
    }
    if (editor)
        editor->insert(passed);
    return true;
}

StringGrid::StringGrid(QWidget *parent) : QTableView(parent)
{
    m_model = new StringGridModel(this);
    m_model->setStoredColumns(5);
    setModel(m_model);
    QItemSelectionModel *qtSelection = selectionModel();
    setSelectionModel(new StringGridSelection(m_model, this));
    delete qtSelection;

    m_keyFilter = new StringGridKeyFilter(this);
    installEventFilter(m_keyFilter);
    m_delegate = new StringGridDelegate(this);
    setItemDelegate(m_delegate);

    // Fixed sizes everywhere: a million rows cost no measuring. The rows have no header
    // section each either (Qt's header keeps eight bytes a row and walks them all as they
    // come): the vertical header works on a model without rows, it keeps the row height only,
    // and the grid places its rows itself.
    QHeaderView *rows = verticalHeader();
    rows->setModel(new NoRowsModel(rows));
    rows->setHighlightSections(false);
    rows->hide();
    rows->setMinimumSectionSize(1);
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->setDefaultSectionSize(kDefaultRowHeight);
    QHeaderView *columns = horizontalHeader();
    columns->hide();
    columns->setMinimumSectionSize(1);
    columns->setSectionResizeMode(QHeaderView::Fixed);
    columns->setDefaultSectionSize(kDefaultColWidth);
    columns->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    columns->setHighlightSections(false);
    columns->setSectionsClickable(false);
    columns->setFixedHeight(kDefaultRowHeight);
    for (int c = 0; c < m_model->storedColumns(); ++c)
        m_widths.push_back(kDefaultColWidth);
    m_colCount = m_model->storedColumns();

    setShowGrid(true);
    setWordWrap(false);
    setTextElideMode(Qt::ElideNone);  // a long text is cut at the cell's edge
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setTabKeyNavigation(false);
    setCornerButtonEnabled(false);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);  // one step of the bar a row
    setHorizontalScrollMode(QAbstractItemView::ScrollPerItem);
    applyEditTriggers();
    // Return opens the editor where editing is on (Qt only reports the cell as activated).
    connect(this, &QAbstractItemView::activated, this, [this](const QModelIndex &index) {
        if (m_editing && index.isValid() && state() != EditingState)
            edit(index);
    });
    keepCurrentCell(0, fixedRows());
    // The user scrolls the grid (wheel, scroll bar) only with no editor of the window laid
    // over a cell: the editor is left first, which writes its own cell, so that it never
    // stands beside another row. One that cannot be left (an incomplete card number) keeps
    // the grid where it is.
    for (QScrollBar *bar : {verticalScrollBar(), horizontalScrollBar()}) {
        connect(bar, &QAbstractSlider::actionTriggered, this, [this, bar](int) {
            if (!releaseLaidOver())
                bar->setSliderPosition(bar->value());
        });
    }
}

int StringGrid::colCount() const
{
    return m_colCount;
}

void StringGrid::setColCount(int count)
{
    count = std::max(count, 1);
    const int oldCol = col(), oldRow = row();
    if (count > m_model->storedColumns()) {
        const int first = m_model->storedColumns();
        m_model->setStoredColumns(count);
        for (int c = first; c < count; ++c) {
            m_widths.push_back(kDefaultColWidth);
            setColumnWidth(c, kDefaultColWidth);
        }
    }
    m_colCount = count;
    for (int c = 0; c < m_model->storedColumns(); ++c) {
        const bool hide = c >= count;
        if (isColumnHidden(c) != hide) {
            setColumnHidden(c, hide);
            if (!hide)
                setColumnWidth(c, m_widths[std::size_t(c)]);
        }
    }
    keepCurrentCell(std::min(oldCol, count - 1), oldRow);
}

int StringGrid::rowCount() const
{
    return m_model->rows();
}

void StringGrid::checkRoomToShow()
{
    // An allocation failing while Qt paints or makes the next windows ends the process (Qt
    // does not check most of its own). So some room is asked of the allocator first and given
    // back at once.
    constexpr std::size_t kLeftForQt = std::size_t(32) << 20;
    void *volatile room = std::malloc(kLeftForQt);
    if (!room)
        throw std::bad_alloc();
    std::free(room);
}

void StringGrid::setRowCount(int count)
{
    const int oldCol = col(), oldRow = row();
    m_model->setRows(std::max(count, 1));
    updateGeometries();
    viewport()->update();
    keepCurrentCell(oldCol, std::min(oldRow, rowCount() - 1));
}

void StringGrid::setFixedRows(int count)
{
    const int oldCol = col(), oldRow = row();
    m_model->setFixed(count);
    horizontalHeader()->setVisible(m_model->fixedRows() > 0);
    updateGeometries();
    viewport()->update();
    keepCurrentCell(oldCol, oldRow);
}

int StringGrid::fixedRows() const
{
    return m_model->fixedRows();
}

QString StringGrid::cell(int col, int row) const
{
    if (QLineEdit *editor = m_delegate->editorAt(col, row - fixedRows()))
        return editor->text();
    return m_model->cell(col, row);
}

void StringGrid::setCell(int col, int row, const QString &text)
{
    m_model->setCell(col, row, text);
    if (QLineEdit *editor = m_delegate->editorAt(col, row - fixedRows()))
        editor->setText(text);
}

void StringGrid::setColumn(int col, int firstRow, QStringList texts)
{
    m_model->setColumn(col, firstRow, std::move(texts));
    // An editor open on a cell of the filled range shows the cell's new text.
    if (QLineEdit *editor = m_delegate->editor()) {
        const int editedRow = m_delegate->editedModelRow() + fixedRows();
        if (m_delegate->editorAt(col, editedRow - fixedRows()) && editedRow >= firstRow)
            editor->setText(m_model->cell(col, editedRow));
    }
}

void StringGrid::setColumnSource(int col, int firstRow, std::shared_ptr<const ColumnSource> source)
{
    if (!source)
        return;
    if (firstRow != fixedRows()) {
        QStringList texts;
        texts.reserve(source->size());
        for (qsizetype i = 0; i < source->size(); ++i)
            texts.append(source->text(i));
        setColumn(col, firstRow, std::move(texts));
        return;
    }
    m_model->setColumnSource(col, std::move(source));
    if (QLineEdit *editor = m_delegate->editor()) {
        const int editedRow = m_delegate->editedModelRow() + fixedRows();
        if (m_delegate->editorAt(col, editedRow - fixedRows()))
            editor->setText(m_model->cell(col, editedRow));
    }
}

void StringGrid::setColWidth(int col, int width)
{
    if (col < 0 || col >= int(m_widths.size()))
        return;
    m_widths[std::size_t(col)] = width;
    setColumnWidth(col, width);
}

int StringGrid::colWidth(int col) const
{
    if (col < 0 || col >= int(m_widths.size()))
        return 0;
    return m_widths[std::size_t(col)];
}

void StringGrid::setDefaultRowHeight(int height)
{
    verticalHeader()->setDefaultSectionSize(height);
    horizontalHeader()->setFixedHeight(height);
    updateGeometries();
    viewport()->update();
}

int StringGrid::defaultRowHeight() const
{
    return verticalHeader()->defaultSectionSize();
}

void StringGrid::setEditing(bool on)
{
    m_editing = on;
    m_model->setEditable(on);
    applyEditTriggers();
}

bool StringGrid::editing() const
{
    return m_editing;
}

void StringGrid::applyEditTriggers()
{
    setEditTriggers(m_editing ? (QAbstractItemView::AnyKeyPressed
                                 | QAbstractItemView::SelectedClicked
                                 | QAbstractItemView::EditKeyPressed
                                 | QAbstractItemView::DoubleClicked)
                              : QAbstractItemView::NoEditTriggers);
}

int StringGrid::col() const
{
    const QModelIndex current = currentIndex();
    return current.isValid() ? current.column() : 0;
}

int StringGrid::row() const
{
    const QModelIndex current = currentIndex();
    return current.isValid() ? current.row() + fixedRows() : fixedRows();
}

QModelIndex StringGrid::indexOf(int col, int row) const
{
    if (row < fixedRows() || col < 0 || col >= m_colCount)
        return QModelIndex();
    return m_model->index(row - fixedRows(), col);
}

void StringGrid::setCurrentCell(int col, int row)
{
    const QModelIndex index = indexOf(col, row);
    if (!index.isValid())
        return;
    ++m_ownMoves;
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    --m_ownMoves;
}

void StringGrid::keepCurrentCell(int col, int row)
{
    if (rowCount() <= fixedRows())
        return;  // the heading alone: no cell to make current
    col = std::clamp(col, 0, m_colCount - 1);
    row = std::clamp(row, fixedRows(), rowCount() - 1);
    if (currentIndex() != indexOf(col, row) || !currentIndex().isValid())
        setCurrentCell(col, row);
}

CellRect StringGrid::cellRect(int col, int row)
{
    if (col < 0 || col >= m_colCount || row < 0 || row >= rowCount())
        return CellRect{};
    CellRect rect;
    rect.left = viewport()->x() + columnViewportPosition(col);
    if (row < fixedRows()) {
        const QRect header = horizontalHeader()->geometry();
        rect.left = header.x() + horizontalHeader()->sectionViewportPosition(col);
        rect.top = header.y();
        rect.bottom = header.y() + header.height();
    } else {
        const QModelIndex index = indexOf(col, row);
        scrollTo(index);
        rect.left = viewport()->x() + columnViewportPosition(col);
        rect.top = viewport()->y() + rowViewportPosition(index.row());
        rect.bottom = rect.top + rowHeight(index.row());
    }
    rect.right = rect.left + columnWidth(col);
    return rect;
}

void StringGrid::layOver(QWidget *editor, int col, int row)
{
    const CellRect rect = cellRect(col, row);
    QWidget *editorParent = editor->parentWidget();
    const QPoint origin = editorParent == parentWidget() || editorParent == nullptr
                              ? pos()
                              : mapTo(editorParent, QPoint(0, 0));
    editor->setGeometry(origin.x() + rect.left + 1, origin.y() + rect.top + 1,
                        rect.right - rect.left + 1, rect.bottom - rect.top + 1);
    editor->show();
    editor->raise();
    editor->setFocus();
    m_laidOver = editor;
}

bool StringGrid::allowsMove(const QModelIndex &to)
{
    if (!onSelectCell)
        return true;
    const int toCol = to.column();
    const int toRow = to.row() + fixedRows();
    bool allowed = true;
    bool finished = false;
    guarded(this, [&] {
        onSelectCell(toCol, toRow, allowed);
        finished = true;
    });
    return allowed && finished;  // a handler that failed refuses the move
}

bool StringGrid::chooseCurrentCell()
{
    const QModelIndex current = currentIndex();
    if (m_currentChosen || !current.isValid() || !onSelectCell)
        return true;
    const QPersistentModelIndex kept(current);
    if (!allowsMove(kept) || !kept.isValid())
        return false;
    m_currentChosen = true;
    return true;
}

namespace {
// A key that acts on the current cell where it stands: a character, or a key that opens the
// cell's editor. Keys that move elsewhere select their own cell.
bool actsOnCurrentCell(const QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_F2:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
        return true;
    default:
        break;
    }
    const QString text = event->text();
    return !text.isEmpty() && text.at(0).unicode() >= 0x20 && text.at(0).unicode() != 0x7f
           && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
}
}  // namespace

void StringGrid::keyPressEvent(QKeyEvent *event)
{
    static_cast<StringGridSelection *>(selectionModel())->startUserEvent();
    // The current cell the grid or the program put there was never selected by the user: the
    // first key that works on it selects it, so that its select-cell event lays its editor or
    // switches the editing for its column before the key is typed.
    if (!m_currentChosen && actsOnCurrentCell(event)) {
        if (!chooseCurrentCell()) {
            event->accept();
            return;
        }
        QWidget *focus = QApplication::focusWidget();
        if (focus && focus != this && !isAncestorOf(focus)) {
            // An editor laid over the cell has the focus now: the key is typed there.
            QKeyEvent again(event->type(), event->key(), event->modifiers(),
                            event->nativeScanCode(), event->nativeVirtualKey(),
                            event->nativeModifiers(), event->text(), event->isAutoRepeat(),
                            event->count());
            QCoreApplication::sendEvent(focus, &again);
            event->accept();
            return;
        }
    }
    QTableView::keyPressEvent(event);
}

void StringGrid::mousePressEvent(QMouseEvent *event)
{
    static_cast<StringGridSelection *>(selectionModel())->startUserEvent();
    m_swallowRelease = false;
    const QModelIndex at = indexAt(event->position().toPoint());
    if (event->button() == Qt::LeftButton && at.isValid() && at == currentIndex()
        && !m_currentChosen && onSelectCell) {
        // A click on a current cell the user never selected selects it: its select-cell event
        // runs as for any other cell. The cell is not "clicked again", so Qt's own editor does
        // not open over it on the release.
        selectionModel()->clearSelection();
        if (!chooseCurrentCell()) {
            m_swallowRelease = true;
            event->accept();
            return;
        }
        QWidget *focus = QApplication::focusWidget();
        if (focus && focus != this && !isAncestorOf(focus)) {
            m_swallowRelease = true;  // an editor laid over the cell has the focus
            event->accept();
            return;
        }
    }
    QTableView::mousePressEvent(event);
}

void StringGrid::mouseReleaseEvent(QMouseEvent *event)
{
    if (std::exchange(m_swallowRelease, false)) {
        event->accept();
        return;
    }
    QTableView::mouseReleaseEvent(event);
}

bool StringGrid::releaseLaidOver()
{
    QWidget *editor = m_laidOver;
    if (!editor || !editor->isVisible())
        return true;
    if (auto *mask = qobject_cast<MaskEdit *>(editor); mask && !mask->canLeave())
        return false;
    QWidget *focus = QApplication::focusWidget();
    if (focus && (focus == editor || editor->isAncestorOf(focus)))
        setFocus(Qt::OtherFocusReason);  // the editor's exit writes its cell and hides it
    return !editor->isVisible();
}

void StringGrid::mouseMoveEvent(QMouseEvent *event)
{
    m_dragging = true;
    QTableView::mouseMoveEvent(event);
    m_dragging = false;
}

void StringGrid::focusInEvent(QFocusEvent *event)
{
    // Qt makes (0, 0) current when the grid gets the focus without a current cell.
    ++m_ownMoves;
    QTableView::focusInEvent(event);
    --m_ownMoves;
}

bool StringGrid::edit(const QModelIndex &index, EditTrigger trigger, QEvent *event)
{
    m_forwardingKey = event && event->type() == QEvent::KeyPress;
    // A key opens the editor of the current cell where the user sees it, also after the grid
    // was scrolled away from it.
    if (m_forwardingKey && index.isValid() && (editTriggers() & trigger))
        scrollTo(index);
    // A click on the current cell opens its editor only after the double-click time; Qt
    // refuses every other way to open it meanwhile, and a key typed right after the click
    // would be lost. The pending opening gives way (Qt drops it for a new current cell).
    if (trigger != SelectedClicked && trigger != CurrentChanged && trigger != DoubleClicked)
        QTableView::edit(index, CurrentChanged, nullptr);
    const bool opened = QTableView::edit(index, trigger, event);
    m_forwardingKey = false;
    // Our key filter goes before the delegate's, so that it sees Return and Escape too.
    if (opened) {
        if (QWidget *editor = m_delegate->editor())
            editor->installEventFilter(m_keyFilter);
    }
    return opened;
}

void StringGrid::closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint)
{
    // Tab and Shift+Tab do not move between cells (the grid has no such option): the editor's
    // text stays in its own cell, and the focus goes on to the next (previous) control of the
    // window, as Tab does in the grid without an editor. No other cell is selected, so no
    // select-cell event lays another editor over a cell the user never typed in.
    const bool tab = hint == QAbstractItemDelegate::EditNextItem;
    const bool backTab = hint == QAbstractItemDelegate::EditPreviousItem;
    if (tab || backTab)
        hint = QAbstractItemDelegate::NoHint;
    QTableView::closeEditor(editor, hint);
    if ((tab || backTab) && hasFocus())
        focusNextPrevChild(tab);
}

int StringGrid::rowHeight(int) const
{
    return std::max(verticalHeader()->defaultSectionSize(), 1);
}

int StringGrid::rowViewportPosition(int modelRow) const
{
    if (modelRow < 0 || modelRow >= m_model->rowCount())
        return -1;
    return clampedToInt(qint64(modelRow) * rowHeight(modelRow) - m_offset);
}

int StringGrid::rowAt(int y) const
{
    const qint64 at = qint64(y) + m_offset;
    if (at < 0)
        return -1;
    const qint64 modelRow = at / rowHeight(0);
    return modelRow < m_model->rowCount() ? int(modelRow) : -1;
}

int StringGrid::verticalOffset() const
{
    return clampedToInt(m_offset);
}

QRect StringGrid::visualRect(const QModelIndex &index) const
{
    if (!index.isValid() || index.model() != m_model || isIndexHidden(index))
        return QRect();
    // As Qt's table draws a cell: the grid line right and below it is not part of it.
    const int line = showGrid() ? 1 : 0;
    return QRect(columnViewportPosition(index.column()), rowViewportPosition(index.row()),
                 columnWidth(index.column()) - line, rowHeight(index.row()) - line);
}

QModelIndex StringGrid::indexAt(const QPoint &point) const
{
    const int modelRow = rowAt(point.y());
    const int column = columnAt(point.x());
    if (modelRow < 0 || column < 0)
        return QModelIndex();
    return m_model->index(modelRow, column);
}

void StringGrid::scrollTo(const QModelIndex &index, ScrollHint hint)
{
    if (!index.isValid() || index.model() != m_model || isColumnHidden(index.column()))
        return;
    // Columns, one step of the bar a column, as Qt's table scrolls them.
    const QHeaderView *columns = horizontalHeader();
    const int viewportWidth = viewport()->width();
    const int position = columns->sectionPosition(index.column()) - columns->offset();
    const int width = columns->sectionSize(index.column());
    int visual = columns->visualIndex(index.column());
    const bool atLeft = position < 0;
    const bool atRight = position + width > viewportWidth;
    if (hint == PositionAtCenter || atRight) {
        const int room = hint == PositionAtCenter ? viewportWidth / 2 : viewportWidth;
        for (int x = width; visual > 0; --visual) {
            x += columnWidth(columns->logicalIndex(visual - 1));
            if (x > room)
                break;
        }
    }
    if (atLeft || atRight || hint == PositionAtCenter) {
        int hidden = 0;
        for (int v = visual - 1; v >= 0; --v)
            hidden += columns->isSectionHidden(columns->logicalIndex(v)) ? 1 : 0;
        horizontalScrollBar()->setValue(visual - hidden);
    }
    // Rows, one step a row.
    const int height = rowHeight(index.row());
    const int viewportHeight = viewport()->height();
    const qint64 top = qint64(index.row()) * height - m_offset;
    if (hint == EnsureVisible) {
        if (top < 0 || height > viewportHeight)
            hint = PositionAtTop;
        else if (top + height > viewportHeight)
            hint = PositionAtBottom;
    }
    if (hint != EnsureVisible) {
        int first = index.row();
        if (hint == PositionAtBottom || hint == PositionAtCenter) {
            const int room = hint == PositionAtCenter ? viewportHeight / 2 : viewportHeight;
            first -= std::max(room / height - 1, 0);
        }
        verticalScrollBar()->setValue(std::max(first, 0));
    }
    update(index);
}

int StringGrid::firstShownColumn() const
{
    const QHeaderView *columns = horizontalHeader();
    for (int v = 0; v < columns->count(); ++v) {
        if (!columns->isSectionHidden(columns->logicalIndex(v)))
            return v;
    }
    return -1;
}

int StringGrid::lastShownColumn() const
{
    const QHeaderView *columns = horizontalHeader();
    for (int v = columns->count() - 1; v >= 0; --v) {
        if (!columns->isSectionHidden(columns->logicalIndex(v)))
            return v;
    }
    return -1;
}

QModelIndex StringGrid::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers)
{
    const QHeaderView *columns = horizontalHeader();
    const int bottom = m_model->rowCount() - 1;
    const int left = firstShownColumn(), right = lastShownColumn();
    if (bottom < 0 || right < 0)
        return QModelIndex();
    const QModelIndex current = currentIndex();
    if (!current.isValid())
        return m_model->index(0, columns->logicalIndex(left));
    int modelRow = current.row();
    int visual = columns->visualIndex(current.column());
    // The next shown column that way, or -1.
    const auto step = [&](int from, int by) {
        for (int v = from + by; v >= 0 && v < columns->count(); v += by) {
            if (!columns->isSectionHidden(columns->logicalIndex(v)))
                return v;
        }
        return -1;
    };
    switch (cursorAction) {
    case MoveUp:
        modelRow = std::max(modelRow - 1, 0);
        break;
    case MoveDown:
        modelRow = std::min(modelRow + 1, bottom);
        break;
    case MoveLeft:
    case MoveRight: {
        const int next = step(visual, cursorAction == MoveLeft ? -1 : 1);
        if (next >= 0)
            visual = next;
        break;
    }
    case MovePrevious:
    case MoveNext: {
        // On to the row before or after at the grid's first or last column.
        const bool forward = cursorAction == MoveNext;
        const int next = step(visual, forward ? 1 : -1);
        if (next >= 0) {
            visual = next;
        } else if (forward ? modelRow < bottom : modelRow > 0) {
            modelRow += forward ? 1 : -1;
            visual = forward ? left : right;
        }
        break;
    }
    case MoveHome:
        visual = left;
        if (modifiers & Qt::ControlModifier)
            modelRow = 0;
        break;
    case MoveEnd:
        visual = right;
        if (modifiers & Qt::ControlModifier)
            modelRow = bottom;
        break;
    case MovePageUp: {
        const int to = rowAt(visualRect(current).bottom() - viewport()->height());
        modelRow = to < 0 ? 0 : to;
        break;
    }
    case MovePageDown: {
        const int to = rowAt(visualRect(current).top() + viewport()->height());
        modelRow = to < 0 ? bottom : to;
        break;
    }
    }
    return m_model->index(modelRow, columns->logicalIndex(visual));
}

void StringGrid::setSelection(const QRect &rect, QItemSelectionModel::SelectionFlags command)
{
    const QRect r = rect.normalized();
    const QModelIndex topLeft = indexAt(r.topLeft());
    const QModelIndex bottomRight = indexAt(r.bottomRight());
    if (!selectionModel() || !topLeft.isValid() || !bottomRight.isValid())
        return;
    selectionModel()->select(QItemSelection(topLeft, bottomRight), command);
}

QRegion StringGrid::visualRegionForSelection(const QItemSelection &selection) const
{
    QRegion region;
    const int height = rowHeight(0);
    const qint64 viewportHeight = viewport()->height();
    for (const QItemSelectionRange &range : selection) {
        if (!range.isValid() || range.model() != m_model)
            continue;
        // Only what the viewport shows of it, however many rows it takes.
        const qint64 top = std::max<qint64>(qint64(range.top()) * height - m_offset, -height);
        const qint64 bottom = std::min<qint64>(qint64(range.bottom() + 1) * height - m_offset,
                                               viewportHeight + height);
        if (bottom <= top)
            continue;
        const int leftEdge = columnViewportPosition(range.left());
        const int rightEdge = columnViewportPosition(range.right()) + columnWidth(range.right());
        region += QRect(QPoint(std::min(leftEdge, rightEdge), int(top)),
                        QPoint(std::max(leftEdge, rightEdge), int(bottom))).normalized();
    }
    return region;
}

void StringGrid::updateGeometries()
{
    if (m_inGeometries)
        return;
    m_inGeometries = true;
    // Qt's table lays out the columns, the heading row and the horizontal bar; the vertical
    // bar it would size by the header's (missing) rows, so it is sized here, one step a row.
    // The range Qt gives the bar meanwhile (that of no rows) would also drop the slider
    // position of a move of the bar under way (a wheel notch or a page whose handlers lay the
    // grid out anew), so that position is kept too.
    m_holdRows = true;
    QScrollBar *bar = verticalScrollBar();
    const int topRow = bar->value();
    const int moving = bar->sliderPosition();
    QTableView::updateGeometries();
    const int rows = m_model ? m_model->rowCount() : 0;
    const int inView = std::clamp(viewport()->height() / rowHeight(0), 1, std::max(rows, 1));
    bar->setRange(0, std::max(rows - inView, 0));
    bar->setPageStep(inView);
    bar->setSingleStep(1);
    bar->setValue(topRow);
    if (moving != topRow)
        bar->setSliderPosition(moving);
    m_holdRows = false;
    m_inGeometries = false;
    followScrollBar();
}

void StringGrid::scrollContentsBy(int dx, int dy)
{
    if (dx != 0)
        QTableView::scrollContentsBy(dx, 0);
    if (dy != 0 && !m_holdRows)
        followScrollBar();
}

void StringGrid::followScrollBar()
{
    const QScrollBar *bar = verticalScrollBar();
    const qint64 height = rowHeight(0);
    const qint64 offset =
        bar->maximum() > 0 && bar->value() == bar->maximum()
            ? std::max<qint64>(m_model->rowCount() * height - viewport()->height(), 0)
            : bar->value() * height;
    if (offset == m_offset)
        return;
    // A click brings its cell into view once the double-click time is over; rows scrolled
    // before then must not go back to it. Qt's table gives that pending scroll up in its own
    // scrolling of the contents, which the rows do not pass through: asked to scroll by
    // nothing, it gives it up and moves nothing.
    QTableView::scrollContentsBy(0, 0);
    const qint64 dy = m_offset - offset;
    m_offset = offset;
    // The viewport's picture and the editors on it move with the rows.
    viewport()->scroll(0, clampedToInt(dy));
}

void StringGrid::drawCell(QPainter &painter, const QStyleOptionViewItem &option,
                          const QModelIndex &index)
{
    QStyleOptionViewItem cell = option;
    if (selectionModel() && selectionModel()->isSelected(index))
        cell.state |= QStyle::State_Selected;
    if (option.state & QStyle::State_Enabled) {
        if (!(m_model->flags(index) & Qt::ItemIsEnabled)) {
            cell.state &= ~QStyle::State_Enabled;
            cell.palette.setCurrentColorGroup(QPalette::Disabled);
        } else {
            cell.palette.setCurrentColorGroup(QPalette::Normal);
        }
    }
    if (index == currentIndex() && (hasFocus() || viewport()->hasFocus()))
        cell.state |= QStyle::State_HasFocus;
    style()->drawPrimitive(QStyle::PE_PanelItemViewRow, &cell, &painter, this);
    itemDelegateForIndex(index)->paint(&painter, cell, index);
}

// Qt's table paints the same way (cells, then the grid lines over the dirty area), taking the
// rows from the header; here they follow from the row height.
void StringGrid::paintEvent(QPaintEvent *event)
{
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    const int line = showGrid() ? 1 : 0;
    const QColor lineColor = QColor::fromRgba(
        QRgb(style()->styleHint(QStyle::SH_Table_GridLineColor, &option, this)));
    const QPen linePen(lineColor, 1, gridStyle());
    const QHeaderView *columns = horizontalHeader();
    QPainter painter(viewport());
    const int rows = m_model->rowCount();
    if (columns->count() == 0 || rows == 0 || !itemDelegate())
        return;
    const int height = rowHeight(0);
    const int lastX = columns->length() - columns->offset() - 1;
    const int lastY = clampedToInt(qint64(rows) * height - m_offset - 1);

    // Each cell once, though the dirty area may come in several rectangles.
    const int firstRow = std::max(rowAt(0), 0);
    int lastRow = rowAt(viewport()->height());
    if (lastRow < 0)
        lastRow = rows - 1;
    const int columnCount = columns->count();
    std::vector<bool> drawn(std::size_t(std::max(lastRow - firstRow + 1, 0)) *
                            std::size_t(columnCount));

    for (QRect dirty : event->region()) {
        dirty.setBottom(std::min(dirty.bottom(), lastY));
        dirty.setRight(std::min(dirty.right(), lastX));
        if (!dirty.isValid())
            continue;
        int left = columns->visualIndexAt(dirty.left());
        int right = columns->visualIndexAt(dirty.right());
        if (left == -1)
            left = 0;
        if (right == -1)
            right = columnCount - 1;
        const int top = rowAt(dirty.top());
        int bottom = rowAt(dirty.bottom());
        if (bottom == -1)
            bottom = rows - 1;
        if (top == -1 || top > bottom)
            continue;
        for (int modelRow = top; modelRow <= bottom; ++modelRow) {
            const int rowY = rowViewportPosition(modelRow);
            for (int v = left; v <= right; ++v) {
                const std::size_t bit = std::size_t(modelRow - firstRow) * std::size_t(columnCount)
                                        + std::size_t(v);
                if (modelRow < firstRow || bit >= drawn.size() || drawn[bit])
                    continue;
                drawn[bit] = true;
                const int column = columns->logicalIndex(v);
                if (columns->isSectionHidden(column))
                    continue;
                option.rect = QRect(columnViewportPosition(column), rowY,
                                    columnWidth(column) - line, height - line);
                drawCell(painter, option, m_model->index(modelRow, column));
            }
        }
        if (!showGrid())
            continue;
        const QPen old = painter.pen();
        painter.setPen(linePen);
        for (int modelRow = top; modelRow <= bottom; ++modelRow) {
            const int y = rowViewportPosition(modelRow) + height - line;
            painter.drawLine(QLineF(dirty.left(), y, dirty.right(), y).translated(0.5, 0.5));
        }
        for (int v = left; v <= right; ++v) {
            const int column = columns->logicalIndex(v);
            if (columns->isSectionHidden(column))
                continue;
            const int x = columnViewportPosition(column) + columnWidth(column) - line;
            painter.drawLine(QLineF(x, dirty.top(), x, dirty.bottom()).translated(0.5, 0.5));
        }
        if (style()->styleHint(QStyle::SH_Table_AlwaysDrawLeftTopGridLines, &option, this)) {
            if (columns->isHidden() && rowViewportPosition(top) == dirty.top())
                painter.drawLine(dirty.left(), dirty.top(), dirty.right(), dirty.top());
            const int x = columnViewportPosition(columns->logicalIndex(left));
            if (x == dirty.left())
                painter.drawLine(x, dirty.top(), x, dirty.bottom());
        }
        painter.setPen(old);
    }
}

}  // namespace toolkit

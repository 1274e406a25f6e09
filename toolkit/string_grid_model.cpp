/*
 * Holds the grid's texts by column and serves them to Qt's views under two row numberings: cell()
 * and the setters count the heading, while Qt's model rows start below it, so m_fixed is the
 * difference between them. A column reads from its source and overrides while it has a source, and
 * from its plain list otherwise. Cell writes outside the stored columns and rows are dropped
 * silently, so setStoredColumns and setRows must make room first. Writes report through changed(),
 * whereas changes of shape use Qt's insert, remove and reset brackets.
 */
#include "toolkit/string_grid_model.h"

#include <algorithm>
#include <utility>

namespace toolkit {

void StringGridModel::setCell(int col, int row, const QString &text)
{
    if (col < 0 || col >= storedColumns() || row < 0 || row >= m_rows)
        return;
    if (row < m_fixed) {
        m_heading[std::size_t(col)] = text;
    } else if (SourcedColumn &sourced = m_sourced[std::size_t(col)]; sourced.source) {
        const qsizetype at = row - m_fixed;
        // Past the source's rows a cell reads as empty anyway, so an empty text needs no override
        // and sourcedLength stays short. Within them the empty text must be stored, or the
        // source's own text would show again.
        if (at >= sourced.rows && text.isEmpty())
            sourced.overrides.erase(at);
        else
            sourced.overrides[at] = text;
    } else {
        QStringList &column = m_columns[std::size_t(col)];
        const qsizetype at = row - m_fixed;
        if (at >= column.size()) {
            if (text.isEmpty())
                return;
            // The gap fills with empty texts: with one fixed row, writing grid row 5 to a list of
            // 2 gives at = 4 and a list of 5.
            column.resize(at + 1);
        }
        column[at] = text;
    }
    changed(col, row, row);
}

void StringGridModel::setColumn(int col, int firstRow, QStringList texts)
{
    if (col < 0 || col >= storedColumns() || firstRow < 0 || firstRow >= m_rows)
        return;
    // With 4 rows, 5 texts from row 2 on are cut to 2.
    const qsizetype count = std::min<qsizetype>(texts.size(), m_rows - firstRow);
    if (count <= 0)
        return;
    texts.resize(count);
    if (m_sourced[std::size_t(col)].source) {
        // The source is dropped unread only if the new texts reach its last row or override. With
        // a heading, 5 texts from row 0 leave 4 for the rows below, enough for a sourced length of
        // 4.
        if (firstRow <= m_fixed && count - (m_fixed - firstRow) >= sourcedLength(col))
            m_sourced[std::size_t(col)] = SourcedColumn();  // every sourced row written anew
        else
            materialize(col);
    }
    if (firstRow < m_fixed) {  // the heading's text first, then the rows below it
        m_heading[std::size_t(col)] = texts.takeFirst();
        if (texts.isEmpty()) {
            changed(col, firstRow, firstRow);
            return;
        }
    }
    const qsizetype at = std::max(firstRow, m_fixed) - m_fixed;
    QStringList &column = m_columns[std::size_t(col)];
    if (at == 0 && column.size() <= texts.size()) {
        column = std::move(texts);  // a whole listing: taken over, not copied
    } else {
        if (column.size() < at + texts.size())
            column.resize(at + texts.size());
        std::move(texts.begin(), texts.end(), column.begin() + at);
    }
    // count still includes a heading text taken off above, so the range covers both heading and
    // rows.
    changed(col, firstRow, int(firstRow + count - 1));
}

// The number of rows served is fixed here: rows added later read as empty even if the source has
// more texts, so the grid needs its row count first.
void StringGridModel::setColumnSource(int col, std::shared_ptr<const ColumnSource> source)
{
    if (col < 0 || col >= storedColumns() || !source)
        return;
    const qsizetype count = std::min<qsizetype>(source->size(), m_rows - m_fixed);
    QStringList &column = m_columns[std::size_t(col)];
    // setRows may drop the source later, and reads then fall back to this list; old texts left in
    // it would reappear.
    column.clear();
    column.squeeze();
    SourcedColumn &sourced = m_sourced[std::size_t(col)];
    sourced.overrides.clear();
    sourced.source = std::move(source);
    sourced.rows = count;
    if (count > 0)
        changed(col, m_fixed, int(m_fixed + count - 1));
}

void StringGridModel::setStoredColumns(int count)
{
    if (count <= storedColumns())
        return;
    // Qt takes the last index inclusively. The three vectors grow together because one column
    // number indexes them all.
    beginInsertColumns(QModelIndex(), storedColumns(), count - 1);
    m_columns.resize(std::size_t(count));
    m_sourced.resize(std::size_t(count));
    m_heading.resize(std::size_t(count));
    endInsertColumns();
}

void StringGridModel::setRows(int count)
{
    count = std::max({count, m_fixed, 1});
    if (count == m_rows)
        return;
    if (count > m_rows) {
        // Model rows exclude the heading: growing from 4 to 6 rows with one fixed inserts model
        // rows 3 to 4.
        beginInsertRows(QModelIndex(), m_rows - m_fixed, count - m_fixed - 1);
        m_rows = count;
        endInsertRows();
    } else {
        beginRemoveRows(QModelIndex(), count - m_fixed, m_rows - m_fixed - 1);
        m_rows = count;
        for (QStringList &column : m_columns) {
            if (column.size() > count - m_fixed) {
                column.resize(count - m_fixed);
                column.squeeze();  // a short listing after a long one gives the memory back
            }
        }
        for (SourcedColumn &sourced : m_sourced) {
            // This only ever shrinks, so source texts cut off here stay gone when the grid grows
            // again, as with plain lists.
            sourced.rows = std::min<qsizetype>(sourced.rows, count - m_fixed);
            if (sourced.rows == 0)
                sourced.source.reset();  // nothing of it is shown any more: its copy goes
            std::erase_if(sourced.overrides,
                          [&](const auto &written) { return written.first >= count - m_fixed; });
        }
        endRemoveRows();
    }
}

void StringGridModel::setFixed(int count)
{
    count = std::clamp(count, 0, 1);
    if (count == m_fixed)
        return;
    beginResetModel();
    // Source positions count from the first row below the heading, which is about to shift by one.
    // The texts must be read out while m_fixed still has its old value, since cell() depends on
    // it.
    for (int c = 0; c < storedColumns(); ++c)
        materialize(c);
    for (std::size_t c = 0; c < m_columns.size(); ++c) {
        QStringList &column = m_columns[c];
        if (count == 1) {
            m_heading[c] = column.isEmpty() ? QString() : column.takeFirst();
        } else {
            // A column with neither heading nor rows stays an empty list, which reads the same.
            if (!m_heading[c].isEmpty() || !column.isEmpty())
                column.prepend(m_heading[c]);
            m_heading[c].clear();
        }
    }
    m_fixed = count;
    // Turning the heading on in a one-row grid gives 2 rows, so one row remains below it.
    m_rows = std::max(m_rows, m_fixed + 1);
    endResetModel();
}

int StringGridModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_rows - m_fixed;
}

int StringGridModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : storedColumns();
}

QVariant StringGridModel::data(const QModelIndex &index, int role) const
{
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return QVariant();
    return cell(index.column(), index.row() + m_fixed);
}

bool StringGridModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::EditRole || !index.isValid())
        return false;
    setCell(index.column(), index.row() + m_fixed, value.toString());
    return true;
}

QVariant StringGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && m_fixed > 0 && role == Qt::DisplayRole)
        return cell(section, 0);
    return QVariant();
}

Qt::ItemFlags StringGridModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (m_editable)
        f |= Qt::ItemIsEditable;
    return f;
}

// One past the last position that can hold a text: 3 source rows and an override at 6 give 7. The
// overrides are unordered, so all of them are looked at.
qsizetype StringGridModel::sourcedLength(int col) const
{
    const SourcedColumn &sourced = m_sourced[std::size_t(col)];
    qsizetype length = sourced.rows;
    for (const auto &written : sourced.overrides)
        length = std::max(length, written.first + 1);
    return length;
}

void StringGridModel::materialize(int col)
{
    SourcedColumn &sourced = m_sourced[std::size_t(col)];
    if (!sourced.source)
        return;
    const qsizetype length = sourcedLength(col);
    QStringList texts;
    texts.reserve(length);
    // cell() lets overrides win over the source, so the source must stay in place until the list
    // is complete. No signal is needed, as every cell reads the same afterwards.
    for (qsizetype at = 0; at < length; ++at)
        texts.append(cell(col, int(at + m_fixed)));
    m_sourced[std::size_t(col)] = SourcedColumn();
    m_columns[std::size_t(col)] = std::move(texts);
}

// Takes grid rows, both ends included, and splits them: the heading is announced as a header
// change, the rest as model rows. With one fixed row, 0 to 3 becomes the header and model rows 0
// to 2.
void StringGridModel::changed(int col, int firstRow, int lastRow)
{
    if (firstRow < m_fixed)
        emit headerDataChanged(Qt::Horizontal, col, col);
    firstRow = std::max(firstRow, m_fixed);
    if (lastRow >= firstRow)
        emit dataChanged(index(firstRow - m_fixed, col), index(lastRow - m_fixed, col),
                         {Qt::DisplayRole, Qt::EditRole});
}

}  // namespace toolkit

#pragma once
#include <QAbstractTableModel>
#include <QString>
#include <QStringList>
#include <memory>
#include <unordered_map>
#include <vector>

#include "toolkit/column_source.h"

namespace toolkit {

// The cells, column by column: a column is a list of texts as long as its last written row
// (rows below read as empty), so a listing hands its lists over without a copy and untouched
// columns cost nothing. With a fixed row, row 0 is the heading, kept apart; the model's rows
// are the grid's rows below it. A column may instead take its texts from a source (a listing's
// records), with the cells written since kept apart as overrides.
class StringGridModel : public QAbstractTableModel {
public:
    explicit StringGridModel(QObject *parent) : QAbstractTableModel(parent) {}

    int storedColumns() const { return int(m_columns.size()); }
    int rows() const { return m_rows; }
    int fixedRows() const { return m_fixed; }
    void setEditable(bool on) { m_editable = on; }

    QString cell(int col, int row) const;  // inline: every read of the grid comes here
    void setCell(int col, int row, const QString &text);
    void setColumn(int col, int firstRow, QStringList texts);

    // Rows from the first below the heading on (firstRow == fixedRows()).
    void setColumnSource(int col, std::shared_ptr<const ColumnSource> source);

    void setStoredColumns(int count);

    // A grid with a heading row may hold the heading alone (a listing without records).
    void setRows(int count);

    // Cells keep their grid rows: with a heading row, row 0 moves from the rows to the heading.
    void setFixed(int count);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    // Rows taken from a source and their overrides, below the heading.
    struct SourcedColumn {
        std::shared_ptr<const ColumnSource> source;
        qsizetype rows = 0;
        std::unordered_map<qsizetype, QString> overrides;
    };

    // The rows of a sourced column that hold a text of the source or a written one.
    qsizetype sourcedLength(int col) const;

    // A sourced column turned into a list of its texts (for the rare writes that move rows).
    void materialize(int col);

    void changed(int col, int firstRow, int lastRow);

    std::vector<QStringList> m_columns;  // the rows below the heading
    std::vector<QString> m_heading;      // row 0 while the grid has a heading row
    std::vector<SourcedColumn> m_sourced;  // beside m_columns: a source in use, or none
    int m_rows = 1;
    int m_fixed = 0;
    bool m_editable = false;
};

inline QString StringGridModel::cell(int col, int row) const
{
    if (col < 0 || col >= storedColumns() || row < 0 || row >= m_rows)
        return QString();
    if (row < m_fixed)
        return m_heading[std::size_t(col)];
    const qsizetype at = row - m_fixed;
    if (const SourcedColumn &sourced = m_sourced[std::size_t(col)]; sourced.source) {
        const auto written = sourced.overrides.find(at);
        if (written != sourced.overrides.end())
            return written->second;
        return at < sourced.rows ? sourced.source->text(at) : QString();
    }
    const QStringList &column = m_columns[std::size_t(col)];
    return at < column.size() ? column.at(at) : QString();
}

}  // namespace toolkit

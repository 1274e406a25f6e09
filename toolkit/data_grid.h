#pragma once
#include <QTableView>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

#include "toolkit/column_source.h"

namespace engine { class Query; }

namespace toolkit {

// The data source: names the query whose current result data grids show.
class DataSource {
public:
    explicit DataSource(engine::Query *dataSet) : m_dataSet(dataSet) {}
    engine::Query *dataSet() const { return m_dataSet; }
private:
    engine::Query *m_dataSet;
};

class DataGridModel;

// A read-only grid that shows given fields of its data source's query result, following the
// query as it opens and closes. No title row, no record indicator. Unbound (no data source) it
// shows no rows. While bound it listens to the query: the query must outlive the binding
// (unbind the grid or delete it first).
//
// It shows a private copy of the result, made when the query opens (under the query's
// ReadHold, checked after): what another program later writes into the file changes nothing
// it shows. A copy that cannot be made (the file changed since the select or while it was
// read, a value of the wrong kind) is thrown out of the query's open(); the grid then shows
// no rows. The grid's window hidden, a result is copied only when the window is shown.
class DBGrid : public QTableView {
    Q_OBJECT
public:
    explicit DBGrid(QWidget *parent = nullptr);
    ~DBGrid() override;
    void setColumns(const QStringList &fieldNames);
    void setColumnWidth(int column, int width);
    void setDataSource(DataSource *source);  // nullptr unbinds
    // Makes the copy of one field over every row of the open result, the field named as given
    // to setColumns; throws engine::Error (the field's values as the program shows them, a
    // missing field as it wishes). Without one, each cell is copied as cellText() says.
    using ColumnReader =
        std::function<std::shared_ptr<const ColumnSource>(const engine::Query &, const QString &)>;
    void setColumnReader(ColumnReader reader);
    DataSource *dataSource() const;
    int visibleRowCount() const;            // rows it shows now
    QString cellText(int column, int row) const;  // as copied; by default null as empty
    void keyboardSearch(const QString &) override {}  // typing never jumps to a row

protected:
    void changeEvent(QEvent *event) override;  // rows as high as the font needs
    void showEvent(QShowEvent *event) override;  // copies a result opened while hidden

private:
    int rowHeightForFont() const;
    DataGridModel *m_model = nullptr;
};

}  // namespace toolkit

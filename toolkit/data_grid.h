#pragma once
#include <QTableView>
#include <QStringList>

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
class DBGrid : public QTableView {
    Q_OBJECT
public:
    explicit DBGrid(QWidget *parent = nullptr);
    ~DBGrid() override;
    void setColumns(const QStringList &fieldNames);
    void setColumnWidth(int column, int width);
    void setDataSource(DataSource *source);  // nullptr unbinds
    DataSource *dataSource() const;
    int visibleRowCount() const;            // rows of the result it shows (hidden: once shown)
    QString cellText(int column, int row) const;  // field value as text, null as empty
    void keyboardSearch(const QString &) override {}  // typing never jumps to a row

protected:
    void changeEvent(QEvent *event) override;  // rows as high as the font needs
    void showEvent(QShowEvent *event) override;

private:
    int rowHeightForFont() const;
    DataGridModel *m_model = nullptr;
};

}  // namespace toolkit

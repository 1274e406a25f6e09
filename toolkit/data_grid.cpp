#include "toolkit/data_grid.h"

#include <QAbstractTableModel>
#include <QDate>
#include <QEvent>
#include <QHeaderView>
#include <variant>

#include "engine/query.h"
#include "toolkit/locale_service.h"

namespace toolkit {

namespace {

// A field value as the user reads it: text as it is, a number in its shortest form with the
// locale's decimal separator, a date in the locale's short format, null as empty text.
QString valueAsText(const engine::Value &value)
{
    if (const auto *text = std::get_if<std::string>(&value))
        return QString::fromStdString(*text);
    if (const auto *number = std::get_if<double>(&value))
        return locale::formatNumber(*number);
    if (const auto *date = std::get_if<engine::Date>(&value))
        return locale::formatShortDate(QDate(date->year, date->month, date->day));
    if (const auto *logical = std::get_if<bool>(&value))
        return *logical ? QStringLiteral("True") : QStringLiteral("False");
    return QString();
}

}  // namespace

// The given fields of the data source's query result, one row per record while the query is
// open. It follows the query through the query's listener, which it holds while bound.
//
// The view keeps a little state for every row it is given, so a result that changes while the
// grid is hidden (the shared query listing the whole catalogue at start) reaches the view only
// when the grid is shown: until then the view has no rows. What the grid reads (rows(), text())
// is always the current result.
class DataGridModel : public QAbstractTableModel {
public:
    explicit DataGridModel(QWidget *view) : QAbstractTableModel(view), m_view(view) {}
    ~DataGridModel() override { unbind(); }

    void setFields(const QStringList &names)
    {
        beginResetModel();
        m_names = names;
        resolve();
        endResetModel();
    }

    int rows() const { return m_rows; }

    // The grid is being shown: a result it has not passed on yet reaches the view.
    void show()
    {
        if (!m_held)
            return;
        beginResetModel();
        m_held = false;
        endResetModel();
    }

    void bind(DataSource *source)
    {
        beginResetModel();
        unbind();
        m_source = source;
        if (engine::Query *query = this->query())
            m_listener = query->addListener([this] { refresh(); });
        resolve();
        endResetModel();
    }

    DataSource *source() const { return m_source; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override
    {
        if (parent.isValid() || m_held)
            return 0;
        return m_rows;
    }
    int columnCount(const QModelIndex &parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : int(m_names.size());
    }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (role != Qt::DisplayRole || !index.isValid())
            return QVariant();
        return text(index.column(), index.row());
    }

    QString text(int column, int row) const
    {
        engine::Query *query = this->query();
        if (!query || row < 0 || row >= m_rows || column < 0 || column >= int(m_columns.size()))
            return QString();
        const int field = m_columns[std::size_t(column)];
        if (field < 0)
            return QString();
        try {
            return valueAsText(query->valueAt(std::size_t(row), std::size_t(field)));
        } catch (const std::exception &) {
            return QString();  // a record that cannot be read shows empty cells; Qt sees no error
        }
    }

private:
    engine::Query *query() const { return m_source ? m_source->dataSet() : nullptr; }

    void unbind()
    {
        if (engine::Query *query = this->query(); query && m_listener != 0)
            query->removeListener(m_listener);
        m_listener = 0;
        m_source = nullptr;
    }

    void refresh()
    {
        beginResetModel();
        resolve();
        endResetModel();
    }

    // Column positions of the shown fields in the current result; -1 for a field it lacks.
    void resolve()
    {
        m_held = !m_view->isVisible();
        m_columns.assign(std::size_t(m_names.size()), -1);
        m_rows = 0;
        engine::Query *query = this->query();
        if (!query || !query->active())
            return;
        try {
            const auto &fields = query->fields();
            for (qsizetype c = 0; c < m_names.size(); ++c) {
                const std::string name = m_names[c].toUpper().toStdString();
                for (std::size_t f = 0; f < fields.size(); ++f) {
                    if (fields[f].name == name) {
                        m_columns[std::size_t(c)] = int(f);
                        break;
                    }
                }
            }
            m_rows = int(query->recordCount());
        } catch (const std::exception &) {
            m_rows = 0;
        }
    }

    QWidget *m_view;
    bool m_held = false;  // the view has no rows until the grid is shown
    QStringList m_names;
    std::vector<int> m_columns;
    DataSource *m_source = nullptr;
    int m_listener = 0;
    int m_rows = 0;
};

DBGrid::DBGrid(QWidget *parent) : QTableView(parent)
{
    m_model = new DataGridModel(this);
    setModel(m_model);
    horizontalHeader()->hide();
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setMinimumSectionSize(1);
    verticalHeader()->setDefaultSectionSize(rowHeightForFont());
    horizontalHeader()->setMinimumSectionSize(1);
    setShowGrid(true);
    setWordWrap(false);
    setTextElideMode(Qt::ElideNone);  // a long text is cut at the cell's edge
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setTabKeyNavigation(false);
}

void DBGrid::showEvent(QShowEvent *event)
{
    m_model->show();
    QTableView::showEvent(event);
}

void DBGrid::changeEvent(QEvent *event)
{
    QTableView::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        verticalHeader()->setDefaultSectionSize(rowHeightForFont());
}

int DBGrid::rowHeightForFont() const
{
    return fontMetrics().height() + 4;  // the text and a two-pixel margin above and below
}

DBGrid::~DBGrid()
{
    // The model lets go of the query's listener before the view goes.
    delete m_model;
    m_model = nullptr;
}

void DBGrid::setColumns(const QStringList &fieldNames)
{
    m_model->setFields(fieldNames);
}

void DBGrid::setColumnWidth(int column, int width)
{
    QTableView::setColumnWidth(column, width);
}

void DBGrid::setDataSource(DataSource *source)
{
    m_model->bind(source);
}

DataSource *DBGrid::dataSource() const
{
    return m_model->source();
}

int DBGrid::visibleRowCount() const
{
    return m_model->rows();
}

QString DBGrid::cellText(int column, int row) const
{
    return m_model->text(column, row);
}

}  // namespace toolkit

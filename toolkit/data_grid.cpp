#include "toolkit/data_grid.h"

#include <QAbstractTableModel>
#include <QByteArray>
#include <QDate>
#include <QEvent>
#include <QHeaderView>
#include <QTime>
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
    if (const auto *moment = std::get_if<engine::DateTime>(&value)) {
        const engine::Date &d = moment->date;
        return locale::formatShortDate(QDate(d.year, d.month, d.day)) + QLatin1Char(' ') +
               QTime::fromMSecsSinceStartOfDay(moment->millisecond).toString(QStringLiteral("HH:mm:ss"));
    }
    if (const auto *bytes = std::get_if<engine::Bytes>(&value))
        return QString::fromLatin1(QByteArray::fromStdString(bytes->bytes).toBase64());
    return QString();
}

}  // namespace

// A copy of a column's texts, one string each (the grid's own copy, for small results).
class TextColumn final : public ColumnSource {
public:
    explicit TextColumn(QStringList texts) : m_texts(std::move(texts)) {}
    qsizetype size() const override { return m_texts.size(); }
    QString text(qsizetype row) const override { return m_texts.at(row); }

private:
    QStringList m_texts;
};

// The given fields of the data source's query result, one row per record while the query is
// open, as copied when it opened. It follows the query through the query's listener, which it
// holds while bound.
class DataGridModel : public QAbstractTableModel {
public:
    explicit DataGridModel(QWidget *view) : QAbstractTableModel(view), m_view(view) {}
    ~DataGridModel() override { unbind(); }

    void setFields(const QStringList &names)
    {
        m_names = names;
        refreshQuietly();
    }

    void setReader(DBGrid::ColumnReader reader)
    {
        m_reader = std::move(reader);
        refreshQuietly();
    }

    void bind(DataSource *source)
    {
        unbind();
        m_source = source;
        if (engine::Query *query = this->query())
            m_listener = query->addListener([this] { refresh(); });
        refreshQuietly();
    }

    DataSource *source() const { return m_source; }

    // The grid's window is being shown: a result opened while it was hidden is copied now.
    void showing()
    {
        if (m_pending)
            refreshQuietly();
    }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override
    {
        if (parent.isValid())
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
        if (row < 0 || row >= m_rows || column < 0 || column >= int(m_columns.size()))
            return QString();
        const ColumnSource *source = m_columns[std::size_t(column)].get();
        return source && row < source->size() ? source->text(row) : QString();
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

    // After the query opened or closed: the rows of its new result, copied, or none. A copy
    // that fails leaves no rows and goes on to the query's caller.
    void refresh()
    {
        beginResetModel();
        m_columns.clear();
        m_rows = 0;
        try {
            copy();
        } catch (...) {
            m_columns.clear();
            m_rows = 0;
            endResetModel();
            throw;
        }
        endResetModel();
    }

    // Where nobody waits for an error (binding, a change of the fields): none is shown.
    void refreshQuietly()
    {
        try {
            refresh();
        } catch (const std::exception &) {
        }
    }

    void copy()
    {
        m_pending = false;
        engine::Query *query = this->query();
        if (!query || !query->active())
            return;
        // The shared query serves every window: what it opens while this grid's window is
        // hidden is nobody's to see here, so it is copied only if that window is shown.
        if (!m_view->window()->isVisible()) {
            m_pending = true;
            return;
        }
        // The select has just run: a writer that finished since refuses the copy, as a select
        // run again here would call this again from within.
        const engine::Query::ReadHold hold(*query, engine::Query::Again::Refuse);
        std::vector<std::shared_ptr<const ColumnSource>> columns;
        for (const QString &name : m_names)
            columns.push_back(m_reader ? m_reader(*query, name) : ownCopy(*query, name));
        query->requireResultUnchanged();
        m_columns = std::move(columns);
        m_rows = int(query->recordCount());
    }

    // Each cell's text; a field the result lacks shows nothing.
    static std::shared_ptr<const ColumnSource> ownCopy(const engine::Query &query,
                                                       const QString &name)
    {
        const std::string wanted = name.toUpper().toStdString();
        const auto &fields = query.fields();
        for (std::size_t f = 0; f < fields.size(); ++f) {
            if (fields[f].name != wanted)
                continue;
            QStringList texts;
            texts.reserve(qsizetype(query.recordCount()));
            for (std::size_t row = 0; row < query.recordCount(); ++row)
                texts.append(valueAsText(query.valueAt(row, f)));
            return std::make_shared<TextColumn>(std::move(texts));
        }
        return nullptr;
    }

    QWidget *m_view;
    bool m_pending = false;  // the query opened while the window was hidden
    QStringList m_names;
    DBGrid::ColumnReader m_reader;
    std::vector<std::shared_ptr<const ColumnSource>> m_columns;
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
    QTableView::showEvent(event);
    m_model->showing();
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

void DBGrid::setColumnReader(ColumnReader reader)
{
    m_model->setReader(std::move(reader));
}

DataSource *DBGrid::dataSource() const
{
    return m_model->source();
}

int DBGrid::visibleRowCount() const
{
    return m_model->rowCount();
}

QString DBGrid::cellText(int column, int row) const
{
    return m_model->text(column, row);
}

}  // namespace toolkit

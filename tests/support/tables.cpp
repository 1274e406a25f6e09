#include "tests/support/tables.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "engine/query.h"
#include "engine/table.h"

namespace testsupport {

TempDir::TempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "warehouse-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("cannot create a temp directory");
    m_path = pattern + "/";
}

TempDir::~TempDir()
{
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

void writeTable(const std::string &directory, const std::string &file,
                const std::string &fieldList, const std::vector<Row> &rows,
                engine::Codepage codepage)
{
    engine::Query query;
    query.setBaseDirectory(directory);
    query.setCreateCodepage(codepage);
    query.addSql("CREATE TABLE \"" + file + "\" (" + fieldList + ")");
    query.execSql();
    engine::Table table;
    table.setTableName(directory + file);
    table.open();
    for (const Row &row : rows) {
        table.insert();
        for (std::size_t i = 0; i < row.size(); ++i)
            table.setField(table.fields().at(i).name, row[i]);
        table.post();
    }
    table.close();
}

std::vector<Row> readTable(const std::string &path)
{
    const auto slash = path.find_last_of('/');
    engine::Query query;
    query.setBaseDirectory(path.substr(0, slash + 1));
    std::string name = path.substr(slash + 1);
    query.addSql("SELECT * FROM '" + name + "'");
    query.open();
    std::vector<Row> rows;
    for (std::size_t r = 0; r < query.recordCount(); ++r) {
        Row row;
        for (std::size_t c = 0; c < query.fields().size(); ++c)
            row.push_back(query.valueAt(r, c));
        rows.push_back(std::move(row));
    }
    return rows;
}

void writeCatalogue(const std::string &directory, const std::vector<Product> &products)
{
    std::vector<Row> rows;
    int n = 0;
    for (const Product &p : products) {
        ++n;
        rows.push_back({p.designation, p.price, "КОД" + std::to_string(n), 1.5 * n,
                        std::string("01"), std::string("0") + std::to_string(n % 10),
                        "З" + std::to_string(100 + n)});
    }
    writeTable(directory, "KACZCH.DBF", kCatalogueFields, rows);
}

void writeHandOverList(const std::string &directory, const std::vector<Delivery> &deliveries)
{
    std::vector<Row> rows;
    for (const Delivery &d : deliveries)
        rows.push_back({d.workshop, d.designation, d.quantity});
    writeTable(directory, "ARA.DBF", "CI CHARACTER(2), NCHTO CHARACTER(60), KOL DECIMAL(10)", rows);
}

}  // namespace testsupport

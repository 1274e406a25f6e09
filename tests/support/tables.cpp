/*
 * Builds DBF fixtures in a temporary directory and reads tables back as rows for comparison. Most
 * tables take the engine's route: a query creates the file, then a table object appends the rows
 * one by one. The Visual FoxPro catalogue is instead assembled byte by byte in one string and
 * written straight to disk, bypassing the engine's table writer. Writers join directory and file
 * name without a separator, so the directory must end in '/', as a TempDir path does.
 */
#include "tests/support/tables.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "engine/query.h"
#include "engine/table.h"

namespace testsupport {

TempDir::TempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "warehouse-XXXXXX").string();
    // mkdtemp replaces the X's inside the string itself, so the path is final only after this call
    // succeeds.
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("cannot create a temp directory");
    m_path = pattern + "/";
}

TempDir::~TempDir()
{
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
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
        // Each row needs its own insert and post pair; values go to fields by position, so a row
        // must not be longer than the field list.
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
    // The directory keeps its slash. Without one in the path, npos + 1 wraps to 0: the directory
    // is empty and the name is the whole path.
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
        // Numbering starts at 1 and drives the derived fields: product 12 gets КОД12, weight 18,
        // CI 02 and KZK З112.
        ++n;
        rows.push_back({p.designation, p.price, "КОД" + std::to_string(n), 1.5 * n,
                        std::string("01"), std::string("0") + std::to_string(n % 10),
                        "З" + std::to_string(100 + n)});
    }
    writeTable(directory, "KACZCH.DBF", kCatalogueFields, rows);
}

void writeVisualFoxProCatalogue(const std::string &directory, const std::vector<Product> &products,
                                char priceType)
{
    struct Field { const char *name; char type; int width; };
    const int binaryWidth = priceType == 'I' ? 4 : 8;
    const Field fields[] = {{"NCHTO", 'C', 60}, {"OCN", priceType, binaryWidth}, {"CHTO", 'C', 18},
                            {"VES", priceType, binaryWidth}, {"EI", 'C', 2}, {"CI", 'C', 2},
                            {"KZK", 'C', 6}};
    std::size_t recordLength = 1;
    for (const Field &f : fields)
        recordLength += std::size_t(f.width);
    // Seven fields give 32 + 224 + 1 + 263 = 520 bytes.
    const std::size_t headerLength = 32 + 32 * std::size(fields) + 1 + 263;
    std::string bytes(headerLength, '\0');
    // Stores the low n bytes of v, lowest first, whatever the host's byte order.
    auto put = [](char *at, std::uint64_t v, int n) {
        for (int i = 0; i < n; ++i)
            at[i] = char((v >> (8 * i)) & 0xFF);
    };
    bytes[0] = 0x30;
    bytes[1] = char(126);
    bytes[2] = 12;
    bytes[3] = 25;
    put(&bytes[4], products.size(), 4);
    put(&bytes[8], headerLength, 2);
    put(&bytes[10], recordLength, 2);
    bytes[29] = char(0xC9);  // CP1251
    std::size_t pos = 32;
    for (const Field &f : fields) {
        // The terminator is not copied; the zero-filled header already supplies it.
        std::memcpy(&bytes[pos], f.name, std::strlen(f.name));
        bytes[pos + 11] = f.type;
        bytes[pos + 16] = char(f.width);
        pos += 32;
    }
    bytes[pos] = '\r';
    // For 12.5, 'B' keeps the double's bits, 'Y' stores 125000 and any other type stores 12, the
    // fraction dropped.
    auto binary = [&](double v) {
        std::string b(std::size_t(binaryWidth), '\0');
        if (priceType == 'B') {
            std::uint64_t bits;
            std::memcpy(&bits, &v, 8);
            put(b.data(), bits, 8);
        } else if (priceType == 'Y') {
            put(b.data(), std::uint64_t(std::int64_t(std::llround(v * 10000))), 8);
        } else {
            put(b.data(), std::uint64_t(std::uint32_t(std::int32_t(v))), 4);
        }
        return b;
    };
    auto text = [](const std::string &t, int width) {
        std::string b = engine::encodeText(t, engine::Codepage::Cp1251).value();
        // Padding comes after encoding because the width counts CP1251 bytes, not UTF-8 ones;
        // longer text is cut.
        b.resize(std::size_t(width), ' ');
        return b;
    };
    int n = 0;
    for (const Product &p : products) {
        ++n;
        // The leading blank is the extra byte recordLength starts from. Pieces must follow the
        // order of fields, and the price must hold a double or std::get throws.
        bytes += ' ' + text(p.designation, 60) + binary(std::get<double>(p.price)) +
                 text("КОД" + std::to_string(n), 18) + binary(1.5 * n) + text("01", 2) +
                 text("0" + std::to_string(n % 10), 2) + text("З" + std::to_string(100 + n), 6);
    }
    bytes += '\x1A';
    std::ofstream out(directory + "KACZCH.DBF", std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

void writeHandOverList(const std::string &directory, const std::vector<Delivery> &deliveries)
{
    std::vector<Row> rows;
    for (const Delivery &d : deliveries)
        rows.push_back({d.workshop, d.designation, d.quantity});
    writeTable(directory, "ARA.DBF", "CI CHARACTER(2), NCHTO CHARACTER(60), KOL DECIMAL(10)", rows);
}

}  // namespace testsupport

#pragma once
#include <string>
#include <vector>

#include "engine/codepage.h"
#include "engine/value.h"

namespace testsupport {

// A fresh directory under the system's temp directory, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    const std::string &path() const { return m_path; }  // with a trailing '/'
    std::string file(const std::string &name) const { return m_path + name; }
private:
    std::string m_path;
};

using Row = std::vector<engine::Value>;

// Creates DIRECTORY/FILE with the engine's CREATE TABLE field list in the codepage and appends
// the rows (values in field order) through the engine's table.
void writeTable(const std::string &directory, const std::string &file,
                const std::string &fieldList, const std::vector<Row> &rows,
                engine::Codepage codepage = engine::Codepage::Cp866);
// Every record of a table, values in file order, through the engine.
std::vector<Row> readTable(const std::string &path);
// A catalogue KACZCH.DBF with NCHTO C(60), OCN N(12,2), CHTO C(18), VES N(10,3), EI C(2),
// CI C(2), KZK C(6); each product given as designation and price, the other fields derived.
struct Product { std::string designation; engine::Value price; };
void writeCatalogue(const std::string &directory, const std::vector<Product> &products);
inline constexpr const char *kCatalogueFields =
    "NCHTO CHARACTER(60), OCN DECIMAL(12,2), CHTO CHARACTER(18), VES DECIMAL(10,3), "
    "EI CHARACTER(2), CI CHARACTER(2), KZK CHARACTER(6)";
// A catalogue KACZCH.DBF as Visual FoxPro writes it (CP1251, its 263-byte back link): the
// fields of writeCatalogue, the price OCN and the weight VES of the binary type given, 'B'
// (double), 'Y' (currency) or 'I' (integer).
void writeVisualFoxProCatalogue(const std::string &directory, const std::vector<Product> &products,
                                char priceType);
// A hand-over list ARA.DBF with CI C(2), NCHTO C(60), KOL N(10).
struct Delivery { std::string workshop; std::string designation; double quantity; };
void writeHandOverList(const std::string &directory, const std::vector<Delivery> &deliveries);

}  // namespace testsupport

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "data/data_store.h"
#include "data/receipt_values.h"
#include "engine/field_text.h"
#include "engine/query.h"
#include "engine/table.h"
#include "tests/support/tables.h"
#include "toolkit/locale_service.h"

using testsupport::Row;
using testsupport::TempDir;

namespace {

// The value column of the receipts in `dir`, valued by its catalogue, as the value window
// asks for it.
class ReceiptValuesTest : public ::testing::Test {
protected:
    void SetUp() override { data::setDataDirectoryOverride(QString::fromStdString(dir.path())); }
    void TearDown() override { data::setDataDirectoryOverride(QString()); }

    std::vector<QString> values()
    {
        engine::Table catalogue;
        catalogue.setTableName(dir.file(data::kCatalogFile));
        catalogue.open();
        engine::Query query;
        data::prepareQuery(query);
        query.addSql("Select CI, NCHTO, NKOL  from 'Prin.dbf'");
        query.open();
        query.first();
        const data::ReceiptValues made = data::readReceiptValues(query, catalogue, data::catalogReference());
        EXPECT_FALSE(query.active());
        std::vector<QString> texts;
        for (int r = 0; r < made.rows; ++r)
            texts.push_back(made.values->text(r));
        return texts;
    }

    TempDir dir;
};

engine::Value today() { return engine::Date{2026, 3, 2}; }

}  // namespace

// Receipts written in another codepage than the catalogue's are found by their text: a
// designation whole, and one the receipt's field cut from a longer catalogue designation.
TEST_F(ReceiptValuesTest, ReceiptsOfAnotherCodepageAreValuedByTheirTexts)
{
    const std::string longName = "Кронштейн крепления трубопровода системы охлаждения мотора";
    const std::string held = "Кронштейн крепления трубопровода системы охлаждени";  // its first 50
    testsupport::writeCatalogue(dir.path(), {{"Болт М6", 2.5}, {longName, 4.0}, {"Шайба 6", 0.1}});
    testsupport::writeTable(dir.path(), data::kReceiptsFile, data::kReceiptsFieldList,
                            {{1.0, std::string("01"), std::string("Болт М6"), today(), 4.0, 4.0},
                             {1.0, std::string("02"), held, today(), 3.0, 3.0},
                             {1.0, std::string("03"), std::string("Шайба 6"), today(), 3.0, 3.0},
                             {1.0, std::string("04"), std::string("Гайка €"), today(), 1.0, 1.0}},
                            engine::Codepage::Cp1251);
    EXPECT_EQ(values(), (std::vector<QString>{"10", "12", toolkit::locale::formatNumber(3 * 0.1), ""}));
}

// Receipts of one cut designation are each valued by the first catalogue record, in record
// order, that the receipt's field cuts to it; a designation held whole is not taken for one.
TEST_F(ReceiptValuesTest, CutDesignationsAreValuedByTheFirstLongerRecord)
{
    const std::string stem = "Кронштейн крепления трубопровода системы охлаждени";  // 50
    testsupport::writeCatalogue(dir.path(), {{stem + "я", 3.0}, {stem + "е", 5.0},
                                             {"Болт М6", 2.0}, {"Болт М6 длинный", 7.0}});
    testsupport::writeTable(dir.path(), data::kReceiptsFile, data::kReceiptsFieldList,
                            {{1.0, std::string("01"), stem, today(), 2.0, 2.0},
                             {1.0, std::string("02"), std::string("Болт М6"), today(), 1.0, 1.0},
                             {1.0, std::string("03"), stem, today(), 4.0, 4.0},
                             {1.0, std::string("04"), std::string("Болт М"), today(), 1.0, 1.0}});
    EXPECT_EQ(values(), (std::vector<QString>{"6", "2", "12", ""}));
}

// Quantities another program stored in forms a numeric field may hold besides plain digits
// are valued as the engine reads them, each as the number rule shows the product.
TEST_F(ReceiptValuesTest, StoredQuantitiesOfEveryFormAreValuedAsTheEngineReadsThem)
{
    struct Case { const char *stored; engine::Value read; };
    const Case cases[] = {
        {"3", 3.0},        {"+3", 3.0},  {"3.", 3.0},  {"1.5E1", 15.0}, {"-2", -2.0},
        {"0", 0.0},        {"  007", 7.0}, {"0.1", 0.1}, {"-0", -0.0},  {"**********", engine::Value{}},
        {"", engine::Value{}}, {"9999999999", 9999999999.0},
    };
    const double price = 333333333.33;
    testsupport::writeCatalogue(dir.path(), {{"Болт М6", price}});
    std::vector<Row> rows;
    for (std::size_t i = 0; i < std::size(cases); ++i)
        rows.push_back({1.0, std::string("01"), std::string("Болт М6"), today(), 1.0, 1.0});
    testsupport::writeTable(dir.path(), data::kReceiptsFile, data::kReceiptsFieldList, rows);
    // NKOL, the last of NKL N(2), CI C(2), NCHTO C(50), DOST D, KOL N(10), NKOL N(10), is
    // written over as the case stores it, right-aligned.
    const std::string path = dir.file(data::kReceiptsFile);
    std::string bytes;
    {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    const std::size_t headerLength = std::uint8_t(bytes[8]) | std::uint8_t(bytes[9]) << 8;
    const std::size_t recordLength = std::uint8_t(bytes[10]) | std::uint8_t(bytes[11]) << 8;
    ASSERT_EQ(recordLength, 1u + 2 + 2 + 50 + 8 + 10 + 10);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        std::string field = cases[i].stored;
        field.insert(0, 10 - field.size(), ' ');
        bytes.replace(headerLength + i * recordLength + recordLength - 10, 10, field);
    }
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;

    const std::vector<QString> shown = values();
    ASSERT_EQ(shown.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const double *quantity = std::get_if<double>(&cases[i].read);
        EXPECT_EQ(shown[i], quantity ? toolkit::locale::formatNumber(*quantity * price) : QString())
            << cases[i].stored;
    }
}

// The value's text is made from the digits of the quantity and the price where it can: over
// many of them (whole and fractional prices, small and large, long and short products) each
// text is the number rule's text of the engine's product.
TEST_F(ReceiptValuesTest, ValueTextsAreTheNumberRulesTextsOfTheProduct)
{
    std::uint64_t state = 88172645463325252ull;
    auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    constexpr std::uint64_t kScales[] = {10, 1000, 100000, 100000000, 10000000000};  // within N(10), N(12,2)
    std::vector<testsupport::Product> products;
    std::vector<Row> rows;
    std::vector<std::pair<double, double>> cases;
    for (int i = 0; i < 3000; ++i) {
        const double price = double(next() % kScales[i % 5]) / 100.0;
        const double quantity = double(next() % kScales[(i / 5) % 5]);
        const std::string name = "Изделие " + std::to_string(i);
        products.push_back({name, price});
        rows.push_back({1.0, std::string("01"), name, today(), quantity, quantity});
        cases.emplace_back(quantity, price);
    }
    testsupport::writeCatalogue(dir.path(), products);
    testsupport::writeTable(dir.path(), data::kReceiptsFile, data::kReceiptsFieldList, rows);
    const std::vector<QString> shown = values();
    ASSERT_EQ(shown.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(shown[i], toolkit::locale::formatNumber(cases[i].first * cases[i].second))
            << cases[i].first << " x " << cases[i].second;
}

// Many receipts, valued in pieces side by side: designations whole, cut from longer ones
// (the first longer record wins), missing, and products whose text needs the number rule,
// spread over all the rows; each row gets its own value, in row order.
TEST_F(ReceiptValuesTest, ManyReceiptsAreEachValuedByTheirOwnDesignation)
{
    const std::string stem = "Кронштейн крепления трубопровода системы";  // 40 characters
    constexpr int kProducts = 3000, kReceipts = 60000;
    std::vector<testsupport::Product> products;
    std::vector<double> prices;
    for (int i = 0; i < kProducts; ++i) {
        // Every third a long designation that the receipts' field cuts; every fifth one's price
        // makes a product of more than fifteen digits with the largest quantities.
        const double price = i % 5 == 1 ? 123456.25 + i : double(i % 1000) + 0.25;
        const std::string name = i % 3 == 0 ? stem + " №" + std::to_string(i) + " длинного ряда"
                                            : "Изделие " + std::to_string(i);
        products.push_back({name, price});
        prices.push_back(price);
    }
    products.push_back({stem + " №3 длинно-2", 1.0});  // cut as №3 is, later
    testsupport::writeCatalogue(dir.path(), products);
    engine::FieldInfo receiptField;
    receiptField.width = 50;
    std::vector<Row> rows;
    std::vector<QString> expected;
    for (int r = 0; r < kReceipts; ++r) {
        const int i = (r * 7919) % (kProducts + 50);  // some beyond the catalogue
        const double quantity = r % 50 == 4 ? 987654321.0 : double(1 + r % 977);
        std::string name = i < kProducts ? products[std::size_t(i)].designation : "Нет в каталоге " + std::to_string(i);
        if (i % 3 == 0 && i < kProducts)
            name = engine::heldText(name, receiptField, engine::Codepage::Cp866);
        rows.push_back({1.0, std::string("01"), name, today(), quantity, quantity});
        expected.push_back(i < kProducts ? toolkit::locale::formatNumber(quantity * prices[std::size_t(i)])
                                         : QString());
    }
    testsupport::writeTable(dir.path(), data::kReceiptsFile, data::kReceiptsFieldList, rows);
    const std::vector<QString> shown = values();
    ASSERT_EQ(shown.size(), expected.size());
    for (std::size_t r = 0; r < expected.size(); ++r)
        ASSERT_EQ(shown[r], expected[r]) << "row " << r << ": " << std::get<std::string>(rows[r][2]);
}

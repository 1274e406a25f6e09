// Compares, over every record of a table, the texts a listing shows (made from the stored
// bytes: a price from its digits, a designation decoded straight to UTF-16) with the texts of
// the field value rule (the value read, then fieldValueAsText).
//
//   listed_texts_check DIR [TABLE [FIELD ...]]   (default KACZCH.DBF NCHTO OCN)
//
// Prints "FIELD rows N from_digits D mismatches M" per field (D: numbers whose text was made
// from their digits, each compared as well) and exits 1 on a mismatch.
#include <QCoreApplication>
#include <cstdio>
#include <string>
#include <vector>

#include "data/data_store.h"
#include "data/listed_column.h"
#include "engine/error.h"
#include "engine/field_codec.h"
#include "engine/query.h"
#include "toolkit/locale_service.h"

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    toolkit::locale::installRussianFallback();
    if (argc < 2) {
        std::fputs("usage: listed_texts_check DIR [TABLE [FIELD ...]]\n", stderr);
        return 2;
    }
    const std::string table = argc > 2 ? argv[2] : "KACZCH.DBF";
    std::vector<std::string> fields;
    for (int i = 3; i < argc; ++i)
        fields.emplace_back(argv[i]);
    if (fields.empty())
        fields = {"NCHTO", "OCN"};
    try {
        engine::Query query;
        query.setBaseDirectory(argv[1]);
        query.addSql("Select * from '" + table + "'");
        query.open();
        bool same = true;
        for (const std::string &field : fields) {
            std::size_t column = 0;
            while (query.fields()[column].name != field)
                ++column;
            const engine::FieldType type = query.fields()[column].type;
            const bool number =
                type == engine::FieldType::Numeric || type == engine::FieldType::Float;
            const auto listed = data::ListedColumn::read(query, field);
            std::size_t mismatches = 0, fromDigits = 0;
            for (std::size_t row = 0; row < query.recordCount(); ++row) {
                const QString rule = data::fieldValueAsText(query.valueAt(row, column));
                if (listed->text(qsizetype(row)) != rule)
                    ++mismatches;
                if (!number)
                    continue;
                if (const auto digits = toolkit::locale::formatStoredNumber(
                        engine::trimBlanks(query.fieldBytesAt(row, column)))) {
                    ++fromDigits;
                    if (*digits != rule)
                        ++mismatches;
                }
            }
            std::printf("%s rows %zu from_digits %zu mismatches %zu\n", field.c_str(),
                        query.recordCount(), fromDigits, mismatches);
            same = same && mismatches == 0;
        }
        return same ? 0 : 1;
    } catch (const engine::Error &error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 2;
    }
}

// Fuzz target for the SQL lexer and parser, and for selects run on a small table: any text as
// a statement. Only engine::Error may come out. CREATE TABLE is parsed but never run.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unistd.h>

#include "engine/error.h"
#include "engine/query.h"
#include "engine/sql_parser.h"
#include "engine/table.h"

namespace {

const std::string &tableDirectory()
{
    static const std::string directory = [] {
        const char *tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/fuzz-sql-XXXXXX";
        if (!mkdtemp(pattern.data()))
            std::abort();
        const std::string d = pattern + "/";
        engine::Query create;
        create.setBaseDirectory(d);
        create.addSql("CREATE TABLE \"OSGP.DBF\"(NKART CHARACTER(4), DOST DATE, NCHTO CHARACTER(50), "
                      "OCN DECIMAL(12,2), NKL CHARACTER(1))");
        create.execSql();
        engine::Table table;
        table.setTableName(d + "OSGP.DBF");
        table.open();
        for (int i = 0; i < 5; ++i) {
            table.insert();
            table.setField("NKART", std::to_string(1000 + i));
            table.setField("NCHTO", "Черт " + std::to_string(i) + " - Болт");
            table.setField("OCN", 1.5 * i);
            table.setField("NKL", std::to_string(i % 3));
            table.setField("DOST", engine::Date{2026, 1, 1 + i});
            table.post();
        }
        return d;
    }();
    return directory;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view sql(reinterpret_cast<const char *>(data), size);
    try {
        const engine::Statement statement = engine::parseStatement(sql);
        if (!std::holds_alternative<engine::SelectStatement>(statement))
            return 0;
        engine::Query query;
        query.setBaseDirectory(tableDirectory());
        query.addSql(sql);
        for (const char *name : {"P", "NKART", "NKL", "NCHTO", "PATTERN"})
            query.setParam(name, std::string("%1_"));
        query.open();
        for (std::size_t r = 0; r < query.recordCount(); ++r)
            for (std::size_t c = 0; c < query.fields().size(); ++c)
                (void)query.valueAt(r, c);
    } catch (const engine::Error &) {
        // a statement outside the language, or a table it names that is not there
    }
    return 0;
}

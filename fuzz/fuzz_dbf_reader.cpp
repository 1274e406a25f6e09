// Fuzz target for the table reader: any bytes as a table file, read whole through a query,
// searched, located and appended to. Only engine::Error may come out.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>

#include "engine/error.h"
#include "engine/query.h"
#include "engine/table.h"

namespace {

std::string scratchDirectory()
{
    static const std::string directory = [] {
        const char *tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/fuzz-dbf-XXXXXX";
        if (!mkdtemp(pattern.data()))
            std::abort();
        return pattern + "/";
    }();
    return directory;
}

void exercise(const std::string &directory, const std::string &name)
{
    engine::Query query;
    query.setBaseDirectory(directory);
    query.addSql("SELECT * FROM '" + name + "'");
    query.open();
    const auto fields = query.fields();
    for (std::size_t r = 0; r < query.recordCount(); ++r)
        for (std::size_t c = 0; c < fields.size(); ++c)
            (void)query.valueAt(r, c);
    if (fields.empty())
        return;
    const std::string first = fields[0].name;
    query.close();
    query.clearSql();
    query.addSql("SELECT * FROM '" + name + "' WHERE " + first + " LIKE :P AND " + first + " = :E");
    query.setParam("P", std::string("%a_%"));
    query.setParam("E", std::string("1"));
    query.open();

    engine::Table table;
    table.setTableName(directory + name);
    table.open();
    table.locate(first, "a", engine::LocateMode::Prefix);
    table.locate(first, "1", engine::LocateMode::WholeValue);
    table.insert();
    table.post();
    table.locate(first, "", engine::LocateMode::WholeValue);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static std::atomic<unsigned long> counter{0};
    const std::string directory = scratchDirectory();
    const std::string name = "T" + std::to_string(counter++) + ".DBF";
    {
        std::ofstream out(directory + name, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char *>(data), std::streamsize(size));
    }
    try {
        exercise(directory, name);
    } catch (const engine::Error &) {
        // a refused file is the expected answer to most inputs
    }
    std::remove((directory + name).c_str());
    return 0;
}

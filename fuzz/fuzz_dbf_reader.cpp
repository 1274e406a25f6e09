// Fuzz target for the table reader: any bytes as a table file, read whole through a query,
// searched, located and appended to, once as it is and once with a .cpg file naming UTF-8
// beside it. The file is written under a lower-case name and asked for in upper case, as a
// catalogue copied in by another tool is. An input holding kMemoMark is a table and, after the
// mark, its memo file (written as both .fpt and .dbt). Only engine::Error may come out, and
// every text cut by the field rule fits the narrower field it is cut for.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>
#include <unistd.h>

#include "engine/codepage.h"
#include "engine/error.h"
#include "engine/field_text.h"
#include "engine/query.h"
#include "engine/table.h"

namespace {

constexpr std::string_view kMemoMark = "\n--memo--\n";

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
    const engine::Codepage codepage = query.codepage();
    for (std::size_t r = 0; r < query.recordCount(); ++r)
        for (std::size_t c = 0; c < fields.size(); ++c) {
            const engine::Value value = query.valueAt(r, c);
            const auto *text = std::get_if<std::string>(&value);
            if (text == nullptr)
                continue;
            engine::FieldInfo narrower = fields[c];
            narrower.width /= 2;
            const std::string held = engine::heldText(*text, narrower, codepage);
            const auto encoded = engine::encodeText(held, codepage);
            if (encoded && encoded->size() > std::size_t(narrower.width))
                std::abort();  // the cut text would not fit the field it was cut for
        }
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
    const std::string stem = std::to_string(counter++);
    const std::string file = directory + "t" + stem + ".dbf";
    const std::string cpg = directory + "t" + stem + ".cpg";
    const std::string_view input(reinterpret_cast<const char *>(data), size);
    const std::size_t mark = input.find(kMemoMark);
    const std::string_view table = input.substr(0, mark);
    const std::string memos[] = {directory + "t" + stem + ".fpt", directory + "t" + stem + ".dbt"};
    for (const bool utf8 : {false, true}) {
        {
            std::ofstream out(file, std::ios::binary | std::ios::trunc);
            out.write(table.data(), std::streamsize(table.size()));
        }
        if (mark != std::string_view::npos) {
            const std::string_view memo = input.substr(mark + kMemoMark.size());
            for (const std::string &name : memos)
                std::ofstream(name, std::ios::binary | std::ios::trunc)
                    .write(memo.data(), std::streamsize(memo.size()));
        }
        if (utf8)
            std::ofstream(cpg, std::ios::binary | std::ios::trunc) << "UTF-8";
        try {
            exercise(directory, "T" + stem + ".DBF");
        } catch (const engine::Error &) {
            // a refused file is the expected answer to most inputs
        }
        std::remove(file.c_str());
        std::remove(cpg.c_str());
        for (const std::string &name : memos)
            std::remove(name.c_str());
    }
    return 0;
}

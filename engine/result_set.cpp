/*
 * Keeps picked row numbers as a run or a spelled-out list, and reads field values from the file
 * through them on demand.
 */
#include "engine/result_set.h"

#include <algorithm>

#include "engine/ascii.h"

namespace engine {

// push_back calls this when a record breaks the run: if 9 follows 5, 6, 7, the list gets 5, 6, 7
// here and push_back then adds 9.
void PickedRecords::spell()
{
    m_list.reserve(std::max(m_expected, m_count + 1));
    for (std::size_t i = 0; i < m_count; ++i)
        m_list.push_back(std::uint32_t(m_first + i));
    m_count = 0;
}

ResultSet::ResultSet(std::shared_ptr<DbfFile> file, std::vector<std::size_t> columns,
                     PickedRecords records, bool everyLive)
    : m_file(std::move(file)), m_columns(std::move(columns)), m_records(std::move(records)),
      m_fileCount(m_file->recordCount()), m_everyLive(everyLive)
{
    for (std::size_t c : m_columns)
        m_fields.push_back(m_file->fields()[c]);
}

int ResultSet::column(std::string_view name) const
{
    // Of two columns with equal names the first wins.
    for (std::size_t i = 0; i < m_fields.size(); ++i) {
        if (equalIgnoringAsciiCase(m_fields[i].name, name))
            return int(i);
    }
    return -1;
}

Value ResultSet::value(std::size_t row, std::size_t column) const
{
    return m_file->value(m_records[row], m_columns[column]);
}

}  // namespace engine

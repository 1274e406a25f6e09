#pragma once
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "engine/dbf_file.h"
#include "engine/value.h"

namespace engine {

// The rows of an opened select: record numbers into the table's file and the chosen columns.
// Values are decoded only when read.
class ResultSet {
public:
    // everyLive: the records are every live record the file counted (a select without a
    // condition).
    ResultSet(std::shared_ptr<DbfFile> file, std::vector<std::size_t> columns,
              std::vector<std::uint32_t> records, bool everyLive = false);
    std::size_t size() const { return m_records.size(); }
    const std::vector<FieldInfo> &fields() const { return m_fields; }
    int column(std::string_view name) const;  // -1 when the result has no such column
    // Throws Error when a numeric, date or logical field holds garbage.
    Value value(std::size_t row, std::size_t column) const;
    const DbfFile &file() const { return *m_file; }
    const std::shared_ptr<DbfFile> &sharedFile() const { return m_file; }
    std::uint32_t record(std::size_t row) const { return m_records[row]; }
    std::size_t fileField(std::size_t column) const { return m_columns[column]; }
    // How many records the file counted when the rows were picked, and whether the rows are
    // every live one of them.
    std::size_t fileCount() const { return m_fileCount; }
    bool everyLive() const { return m_everyLive; }

private:
    std::shared_ptr<DbfFile> m_file;
    std::vector<std::size_t> m_columns;
    std::vector<FieldInfo> m_fields;
    std::vector<std::uint32_t> m_records;
    std::size_t m_fileCount = 0;
    bool m_everyLive = false;
};

}  // namespace engine

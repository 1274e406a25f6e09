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
    ResultSet(std::shared_ptr<DbfFile> file, std::vector<std::size_t> columns,
              std::vector<std::uint32_t> records);
    std::size_t size() const { return m_records.size(); }
    const std::vector<FieldInfo> &fields() const { return m_fields; }
    int column(std::string_view name) const;  // -1 when the result has no such column
    // Throws Error when a numeric, date or logical field holds garbage.
    Value value(std::size_t row, std::size_t column) const;
    const DbfFile &file() const { return *m_file; }
    const std::shared_ptr<DbfFile> &sharedFile() const { return m_file; }
    std::uint32_t record(std::size_t row) const { return m_records[row]; }
    std::size_t fileField(std::size_t column) const { return m_columns[column]; }

private:
    std::shared_ptr<DbfFile> m_file;
    std::vector<std::size_t> m_columns;
    std::vector<FieldInfo> m_fields;
    std::vector<std::uint32_t> m_records;
};

}  // namespace engine

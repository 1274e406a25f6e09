#pragma once
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "engine/dbf_file.h"
#include "engine/value.h"

namespace engine {

// The record numbers of a result's rows, in row order. While they run on by one from the first
// (every live record of a file without deleted ones, say) only the first and the count are
// kept; the numbers themselves from the first that does not.
class PickedRecords {
public:
    // How many records are likely picked, room made for them once the numbers are kept.
    void expect(std::size_t count) { m_expected = count; }
    void push_back(std::uint32_t record)
    {
        if (m_list.empty()) {
            if (m_count == 0)
                m_first = record;
            if (std::uint64_t(m_first) + m_count == record) {
                ++m_count;
                return;
            }
            spell();
        }
        m_list.push_back(record);
    }
    std::size_t size() const { return m_list.empty() ? m_count : m_list.size(); }
    std::uint32_t operator[](std::size_t row) const
    {
        return m_list.empty() ? std::uint32_t(m_first + row) : m_list[row];
    }
    // Whether the numbers are kept one by one (else as a run).
    bool listed() const { return !m_list.empty(); }

private:
    void spell();
    std::vector<std::uint32_t> m_list;  // empty while the records run on
    std::uint32_t m_first = 0;
    std::size_t m_count = 0;            // of the run
    std::size_t m_expected = 0;
};

// The rows of an opened select: record numbers into the table's file and the chosen columns.
// Values are decoded only when read.
class ResultSet {
public:
    // everyLive: the records are every live record the file counted (a select without a
    // condition).
    ResultSet(std::shared_ptr<DbfFile> file, std::vector<std::size_t> columns,
              PickedRecords records, bool everyLive = false);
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
    PickedRecords m_records;
    std::size_t m_fileCount = 0;
    bool m_everyLive = false;
};

}  // namespace engine

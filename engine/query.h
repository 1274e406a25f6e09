#pragma once
#include <atomic>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/codepage.h"
#include "engine/error.h"
#include "engine/open_files.h"
#include "engine/value.h"

namespace engine {

class DbfFile;    // engine-internal: one open table file
class ResultSet;  // engine-internal: the rows of an opened select
struct ParsedSql;  // engine-internal: the statement of m_sql, parsed once
struct SelectStatement;

// How a statement goes from this text to its rows, and a post to the file: engine/README.md.
//
// The shared query: a statement text built line by line, bound values by name, and the
// result of a select with a current record.
//
// Table names without a path resolve in the query's base directory (set by the data store),
// never in the process's current directory.
class Query {
public:
    // Opens its tables through `files` (the process's shared cache unless told).
    explicit Query(FileCache &files = sharedFileCache());
    ~Query();
    Query(const Query &) = delete;
    Query &operator=(const Query &) = delete;

    void setBaseDirectory(std::string directory);  // with or without a trailing '/'
    const std::string &baseDirectory() const { return m_baseDirectory; }

    void clearSql();                   // also forgets the bound values
    void addSql(std::string_view line);  // lines are joined with '\n'
    const std::string &sql() const { return m_sql; }
    // Binds :name. Text values are UTF-8.
    void setParam(const std::string &name, Value value);
    // The codepage of the tables CREATE TABLE makes from now on (CP866, marked 0x65, unless
    // set). UTF-8 tables get a .cpg file beside them naming it.
    void setCreateCodepage(Codepage codepage) { m_createCodepage = codepage; }
    Codepage createCodepage() const { return m_createCodepage; }

    // Runs a SELECT and makes its first record current. Throws Error (file missing, damaged,
    // statement not understood: the message names the position, unbound parameter).
    void open();
    // Runs a statement that returns no rows (CREATE TABLE). Throws Error.
    void execSql();
    // Drops the result. noexcept, safe twice.
    void close() noexcept;
    bool active() const { return m_result != nullptr; }

    // Result access; all throw Error when the query is not open.
    std::size_t recordCount() const;
    void first();
    void next();
    bool eof() const;
    std::size_t recordNumber() const { return m_current; }  // 0-based position in the result
    // Value of a field of the current record. Throws Error naming the field when the result
    // has no such field, or when the query is at its end.
    Value field(std::string_view name) const;
    const std::vector<FieldInfo> &fields() const;  // result columns, in result order
    // The position in fields() of the column named (any letter case). Throws Error naming the
    // field when the result has no such column.
    std::size_t column(std::string_view name) const;
    // Random access for the data grid: row < recordCount(), column < fields().size().
    Value valueAt(std::size_t row, std::size_t column) const;
    // For bulk output of large results without building a Value per cell: the stored bytes of
    // a field (in the result's codepage, padding included; decodeInto() turns text into UTF-8),
    // valid until the query is closed or the table written. Throws where valueAt throws.
    std::string_view fieldBytesAt(std::size_t row, std::size_t column) const;
    // For one pass over the rows for several fields: a row's whole record (row < recordCount()),
    // valid as fieldBytesAt()'s bytes are, and where a column's bytes lie within it. Throws
    // Error when not open (recordBytesAt checks nothing else: the caller keeps to the rows).
    std::string_view recordBytesAt(std::size_t row) const;
    struct FieldPlace {
        std::size_t offset, width;
    };
    FieldPlace fieldPlace(std::size_t column) const;
    // A listing's bulk read of the open result: several fields of a range of rows in one pass
    // over the records, without a Value per cell. A character field gives its stored bytes
    // (in codepage()) without their padding; any other field its stored bytes as they are, and
    // its value through value(). The pages read are let go every kReleaseEvery rows read
    // through it (by every thread together, so that threads hold no more of the file than one
    // reader), and at the end of a range that long. The bytes are the file's as it stands: read under
    // a ReadHold, and check the file after the read (requireResultUnchanged). Ranges may be
    // read on several threads at once (nothing else may use the query meanwhile); value()
    // only on the query's own.
    class StoredFields {
    public:
        // The fields named (any letter case), in that order. Throws Error naming the field when
        // the result has no such column, or when not open. The query must stay open on the
        // same result while this is used.
        StoredFields(const Query &query, const std::vector<std::string_view> &names);
        std::size_t size() const { return m_fields.size(); }
        const FieldInfo &info(std::size_t field) const;
        bool text(std::size_t field) const { return m_fields[field].text; }
        std::size_t column(std::size_t field) const { return m_fields[field].column; }  // in fields()
        // valueAt() of a field of a row. Throws where valueAt throws.
        Value value(std::size_t row, std::size_t field) const;
        // Rows [begin, end) of the result (end <= recordCount()), in order, up to kBlockRows at a
        // time: visit(first, rows, cells), where cells[r * size() + f] are the bytes of field f in
        // row first + r, valid during the call. What visit throws goes up as it is; the read
        // itself allocates nothing. Throws Error when the rows are not the result's.
        // Padding::Kept gives character fields' bytes whole, padding and all (a second pass
        // over rows whose lengths the first one took).
        static constexpr std::size_t kBlockRows = 256;
        enum class Padding { Trimmed, Kept };
        template <typename Visit>
        void read(std::size_t begin, std::size_t end, Visit &&visit,
                  Padding padding = Padding::Trimmed) const
        {
            requireRows(begin, end);
            std::string_view cells[kBlockCells];
            for (std::size_t first = begin; first < end;) {
                const std::size_t rows = fill(first, end, cells, padding);
                visit(first, rows, static_cast<const std::string_view *>(cells));
                first += rows;
            }
            // A short read leaves the pages be: letting them go would cost the next search of
            // the file a read of all of them.
            if (end - begin >= kReleaseEvery)
                m_query.releaseResultPages();
        }

    private:
        struct Place {
            std::size_t column, offset, width;
            bool text;
        };
        // A record holds at most 2046 fields (the header's length is 16 bits), so a block
        // holds at least one row.
        static constexpr std::size_t kBlockCells = 2048;
        void requireRows(std::size_t begin, std::size_t end) const;
        // The cells of a block from row `first` (the pages let go first where the block takes
        // the rows read past a multiple of kReleaseEvery); returns its rows.
        std::size_t fill(std::size_t first, std::size_t end, std::string_view *cells,
                         Padding padding) const;
        const Query &m_query;
        std::vector<Place> m_fields;
        mutable std::atomic<std::size_t> m_rowsRead{0};
    };
    // The codepage of the table the open result comes from. Throws Error when not open.
    Codepage codepage() const;
    // Whether the file of the open result is still as it was read (one look at the open
    // descriptor): false once another program wrote into it or cut it. Throws Error when not open.
    bool resultFileUnchanged() const;
    // The file of the open result changed since it was read (resultFileUnchanged() false):
    // whether that may have been appends alone. True when it is still the same file, not cut,
    // and the result is every live record the file counted at the select, and those records
    // are still the live ones (each flag is read). What the appends left of the listed
    // records' bytes the caller compares itself. Throws Error when not open.
    bool resultFileMayHaveGrownOnly() const;
    // The stamp of the open result's file now (one fstat). Throws Error when not open.
    FileStamp resultFileStamp() const;
    // After a copy of the open result's rows was made: throws Error "Таблицу <path> изменила
    // другая программа, пока её читали. Повторите команду." unless resultFileUnchanged().
    void requireResultUnchanged() const;

    // Held while a listing copies the rows of the open result: a shared lock on the result's
    // file (PosixFile::SharedLock), so that writers that lock it (this engine's posts, other
    // programs' writes) wait until the copy is made; a writer's lock is waited for up to
    // kReadWaitMs. Under the lock it makes sure the result is the file's as it stands: when the
    // file changed since the select (a writer finished meanwhile, or replaced the file), the
    // select runs again (open(), with its listeners) where `again` allows it; otherwise, or
    // when it keeps changing, throws the changed-file error of requireResultUnchanged(). The
    // query stays open on the result meanwhile; nothing of this process writes the file while
    // it is held. Throws Error when not open, or what open() throws.
    enum class Again { Select, Refuse };
    static constexpr int kReadWaitMs = kReaderWaitMs;
    class ReadHold {
    public:
        explicit ReadHold(Query &query, Again again = Again::Select);
        explicit ReadHold(const Query &query);  // Again::Refuse
        ~ReadHold();
        ReadHold(const ReadHold &) = delete;
        ReadHold &operator=(const ReadHold &) = delete;
    private:
        void hold(const Query &query, Query *again);
        struct Held;  // the file and the shared lock on it
        std::unique_ptr<Held> m_held;
    };
    // Lets the system take back the pages of that file read so far (a long read calls it now
    // and then, every kReleaseEvery records, as the engine's own scans do); what reads show is
    // unchanged. Nothing when not open.
    void releaseResultPages() const noexcept;
    static constexpr std::size_t kReleaseEvery = std::size_t(1) << 16;
    // The path of that file. Throws Error when not open.
    const std::string &resultPath() const;
    // Why that file's memo fields read as null (its memo file missing or damaged), or empty.
    // Throws Error when not open.
    const std::string &memoProblem() const;

    // Called after every open() and close() (the data grid follows the query through it).
    // Returns a handle for removeListener.
    int addListener(std::function<void()> listener);
    void removeListener(int handle);

private:
    void notify();
    void notifyQuietly() noexcept;
    const ParsedSql &parsed();
    // The file of the select's table (see ParsedSql::file). Throws Error as FileCache::open.
    std::shared_ptr<DbfFile> selectFile(const SelectStatement &select);
    FileCache &m_files;
    std::unique_ptr<ParsedSql> m_parsed;
    std::string m_baseDirectory;
    std::string m_sql;
    std::map<std::string, Value> m_params;  // upper-case names without ':'
    std::unique_ptr<ResultSet> m_result;
    std::size_t m_current = 0;
    std::map<int, std::function<void()>> m_listeners;
    int m_nextListener = 1;
    Codepage m_createCodepage = Codepage::Cp866;
};

}  // namespace engine

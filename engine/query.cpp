/*
 * Turns accumulated SQL text and bound values into a result with a current record, and gives
 * access to its rows. open() has the text parsed (once per text), finds the table's file through
 * the cache and lets runSelect build the ResultSet; the accessors then read through that result
 * and throw when there is none. Bulk readers use the stored bytes of the file itself, so a
 * ReadHold first locks it and makes sure that the result still matches it, running the select
 * again if allowed. Listeners are told when a result appears or goes.
 */
#include "engine/query.h"

#include <time.h>

#include <algorithm>

#include "engine/ascii.h"
#include "engine/error.h"
#include "engine/field_codec.h"
#include "engine/file_cache.h"
#include "engine/result_set.h"
#include "engine/sql_executor.h"
#include "engine/sql_parser.h"

namespace engine {

// query.h only declares DbfFile and so has to spell the interval out itself; the build stops if
// the two values come to differ.
static_assert(Query::kReleaseEvery == DbfFile::kReleaseEvery);
namespace {

std::string upperName(std::string_view name)
{
    // One leading colon is dropped, so ":id" and "id" bind the same parameter.
    if (!name.empty() && name.front() == ':')
        name.remove_prefix(1);
    return asciiUpper(name);
}

// Whether the file's last write lies within kRecentNs of now; if so, waits until it does not.
constexpr std::int64_t kRecentNs = 20'000'000;
// Compares the file's modification time with the wall clock, since file times are kept in that
// clock. A true answer means that the wait has been made and the caller should look at the file
// again.
bool writtenJustNow(const PosixFile &file)
{
    const PosixFile::Stamp stamp = file.stamp();
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const std::int64_t since = (std::int64_t(now.tv_sec) - stamp.mtimeSec) * 1'000'000'000 +
                               (std::int64_t(now.tv_nsec) - stamp.mtimeNsec);
    // A file time more than 20 ms ahead of the clock is not waited for, which bounds the wait at
    // 40 ms.
    if (since >= kRecentNs || since < -kRecentNs)
        return false;
    // For a write 5 ms ago this waits 15 ms; for a file time 5 ms ahead of the clock, 25 ms.
    const std::int64_t wait = kRecentNs - since;
    const timespec pause{time_t(wait / 1'000'000'000), long(wait % 1'000'000'000)};
    nanosleep(&pause, nullptr);
    return true;
}

}  // namespace

// The last statement parsed, kept while the text stays the same: a window runs one statement
// many times with other bound values.
struct ParsedSql {
    std::string sql;
    Statement statement;
    // A select's table, as found at an open within a disk look, with that look and the base
    // directory it was found in: the opens after it in the same handler (one statement run
    // with other bound values) take it without looking its path up again.
    std::shared_ptr<DbfFile> file;
    // Zero when no look is known; selectFile keeps a file only for a look that is not zero.
    std::uint64_t look = 0;
    std::string baseDirectory;
};

const ParsedSql &Query::parsed()
{
    // Bound values are not part of the comparison, so changing them costs no new parse. New text
    // replaces the whole entry, kept file included; if parsing throws, the old entry stays.
    if (!m_parsed || m_parsed->sql != m_sql)
        m_parsed = std::make_unique<ParsedSql>(ParsedSql{m_sql, parseStatement(m_sql), {}, 0, {}});
    return *m_parsed;
}

Query::Query(FileCache &files) : m_files(files) {}
// Defined here because the header only declares ParsedSql and ResultSet, and unique_ptr needs
// their full types to delete them.
Query::~Query() = default;

void Query::setBaseDirectory(std::string directory)
{
    m_baseDirectory = std::move(directory);
}

void Query::clearSql()
{
    // The parsed statement and an open result are left alone: adding the same text again finds its
    // parse ready.
    m_sql.clear();
    m_params.clear();
}

void Query::addSql(std::string_view line)
{
    // The separator depends on the text so far, so empty lines added before the first real one
    // leave no trace.
    if (!m_sql.empty())
        m_sql += '\n';
    m_sql += line;
}

void Query::setParam(const std::string &name, Value value)
{
    m_params[upperName(name)] = std::move(value);
}

std::shared_ptr<DbfFile> Query::selectFile(const SelectStatement &select)
{
    // Relies on parsed() having run, as open() makes sure; m_parsed is not checked here.
    ParsedSql &p = *m_parsed;
    const std::uint64_t look = m_files.currentLook();
    // The kept file serves only within a look and for the same base directory, since a table name
    // without a path depends on that directory.
    if (look != 0 && p.file && p.baseDirectory == m_baseDirectory) {
        // The first open in a new look checks the kept file once; further opens in that look take
        // it as it is. A null answer from upToDate leaves the file in hand.
        if (p.look != look) {
            if (std::shared_ptr<DbfFile> afresh =
                    m_files.upToDate(p.file, DbfFile::Through::Path, FileCache::Look::Current))
                p.file = std::move(afresh);
            p.look = look;
        }
        return p.file;
    }
    // Dropped before the cache is asked, so an open that throws leaves no earlier file behind.
    p.file.reset();
    std::shared_ptr<DbfFile> file = m_files.open(resolveTablePath(m_baseDirectory, select.file));
    if (look != 0) {
        p.file = file;
        p.look = look;
        p.baseDirectory = m_baseDirectory;
    }
    return file;
}

void Query::open()
{
    // The old result goes without a notice of its own: the listeners hear once, when the new
    // one is there (or when the statement failed).
    const bool hadResult = m_result != nullptr;
    // From here until runSelect succeeds the query is not open, and it stays so if the statement
    // fails.
    m_result.reset();
    m_current = 0;
    try {
        const auto *select = std::get_if<SelectStatement>(&parsed().statement);
        if (!select)
            throw Error("Запрос не выбирает записей: CREATE TABLE выполняют без открытия результата.");
        m_result = runSelect(*select, selectFile(*select), m_files, m_params);
        // The select opened the file afresh where it had been replaced: the later runs in the
        // look take that one.
        if (m_parsed->file)
            m_parsed->file = m_result->sharedFile();
    } catch (...) {
        // The listeners knew of a result that is now gone. They are told quietly, because an
        // exception from one would take the place of the statement's own error.
        if (hadResult)
            notifyQuietly();
        throw;
    }
    // Outside the try block: what a listener throws here reaches the caller, with the new result
    // already open.
    notify();
}

void Query::execSql()
{
    // An open result goes first, even when the statement then turns out to be a SELECT and is
    // refused.
    close();
    if (const auto *create = std::get_if<CreateStatement>(&parsed().statement)) {
        runCreate(*create, m_baseDirectory, m_createCodepage);
        return;
    }
    throw Error("Запрос SELECT открывают, а не выполняют.");
}

void Query::close() noexcept
{
    // The kept file is let go even when no result is open; the parse stays for the next run.
    if (m_parsed)
        m_parsed->file.reset();
    // A second close tells the listeners nothing.
    if (!m_result)
        return;
    m_result.reset();
    m_current = 0;
    notifyQuietly();
}

void Query::notifyQuietly() noexcept
{
    try {
        notify();
    } catch (...) {
        // A failing listener only misses this change.
    }
}

namespace {
[[noreturn]] void notOpen()
{
    throw Error("Запрос не открыт.");
}

}  // namespace

std::size_t Query::recordCount() const
{
    if (!m_result)
        notOpen();
    return m_result->size();
}

void Query::first()
{
    if (!m_result)
        notOpen();
    m_current = 0;
}

void Query::next()
{
    if (!m_result)
        notOpen();
    // Stops one past the last record, the position eof() tests for; an empty result is there from
    // the start.
    if (m_current < m_result->size())
        ++m_current;
}

bool Query::eof() const
{
    if (!m_result)
        notOpen();
    return m_current >= m_result->size();
}

std::size_t Query::column(std::string_view name) const
{
    if (!m_result)
        notOpen();
    const int column = m_result->column(name);
    if (column < 0)
        throw Error("В результате запроса к таблице " + m_result->file().path() + " нет поля " +
                    std::string(name) + ".");
    return std::size_t(column);
}

Value Query::field(std::string_view name) const
{
    // The name is looked up before the position is checked, so an unknown field is reported as
    // such even at the end of the result.
    const std::size_t column = this->column(name);
    if (m_current >= m_result->size())
        throw Error("Нет текущей записи: запрос к таблице " + m_result->file().path() +
                    " дошёл до конца (поле " + std::string(name) + ").");
    return m_result->value(m_current, column);
}

const std::vector<FieldInfo> &Query::fields() const
{
    if (!m_result)
        notOpen();
    return m_result->fields();
}

Value Query::valueAt(std::size_t row, std::size_t column) const
{
    if (!m_result)
        notOpen();
    if (row >= m_result->size() || column >= m_result->fields().size())
        throw Error("Нет ячейки " + std::to_string(row) + ", " + std::to_string(column) +
                    " в результате запроса к таблице " + m_result->file().path() + ".");
    return m_result->value(row, column);
}

Codepage Query::codepage() const
{
    if (!m_result)
        notOpen();
    return m_result->file().codepage();
}

bool Query::resultFileUnchanged() const
{
    if (!m_result)
        notOpen();
    // Asks about the open descriptor, so another file put under the same path goes unnoticed here;
    // ReadHold::hold asks about the path as well.
    return m_result->file().diskState(DbfFile::Through::Descriptor) == DbfFile::DiskState::Same;
}

bool Query::resultFileMayHaveGrownOnly() const
{
    if (!m_result)
        notOpen();
    const DbfFile &file = m_result->file();
    if (!m_result->everyLive() ||
        file.diskState(DbfFile::Through::Descriptor) == DbfFile::DiskState::Replaced)
        return false;
    try {
        // Walks the file's records in step with the result's rows; the n-th live record must be
        // the n-th row. With rows 0, 2, 3 and record 2 deleted since, the walk meets live record 3
        // where row 1 holds 2, and answers false.
        std::size_t row = 0;
        for (std::size_t r = 0; r < m_result->fileCount(); ++r) {
            if (file.deleted(r))
                continue;
            if (row >= m_result->size() || m_result->record(row) != r)
                return false;
            ++row;
        }
        // Rows left over mean that records at the end were deleted since the select.
        return row == m_result->size();
    } catch (const Error &) {
        return false;  // a flag that is none: the records moved
    }
}

FileStamp Query::resultFileStamp() const
{
    if (!m_result)
        notOpen();
    return m_result->file().systemFile().stamp();
}

void Query::requireResultUnchanged() const
{
    if (!resultFileUnchanged())
        throw changedWhileRead(resultPath());
}

struct Query::ReadHold::Held {
    Held(std::shared_ptr<DbfFile> held, int waitMs)
        : file(std::move(held)), lock(file->systemFile(), waitMs)
    {
    }
    // Must stay declared before the lock: members are destroyed in reverse order, so the lock is
    // released while the file it refers to is still alive.
    std::shared_ptr<DbfFile> file;
    PosixFile::SharedLock lock;
};

Query::ReadHold::ReadHold(Query &query, Again again)
{
    hold(query, again == Again::Select ? &query : nullptr);
}

Query::ReadHold::ReadHold(const Query &query)
{
    hold(query, nullptr);
}

void Query::ReadHold::hold(const Query &query, Query *again)
{
    // Makes at most three attempts, numbered 0 to 2. Each locks the file and compares it with the
    // result; the first two may run the select again, the third accepts an unchanged file even if
    // it was written just now, or throws.
    for (int attempt = 0;; ++attempt) {
        if (!query.m_result)
            notOpen();
        m_held = std::make_unique<Held>(query.m_result->sharedFile(), kReadWaitMs);
        const DbfFile &file = *m_held->file;
        // The path holds the same file, of the same size, times and count as the select saw.
        if (file.diskState(DbfFile::Through::Path) == DbfFile::DiskState::Same &&
            file.diskState(DbfFile::Through::Descriptor) == DbfFile::DiskState::Same) {
            // A write within the clock tick of the file's last one leaves its time as it was:
            // only a select made once that tick is past is sure to see a later write in the
            // file's times (a program that writes without the lock is seen by them alone).
            if (!again || attempt == 2 || !writtenJustNow(file.systemFile()))
                return;
        }
        // Copied because the error below needs the path after the hold on the file has been
        // dropped.
        const std::string path = file.path();
        // The lock goes before the select runs again, so a writer may step in between; the next
        // attempt checks the new result under a new lock.
        m_held.reset();
        if (!again || attempt == 2)
            throw changedWhileRead(path);
        again->m_files.renewLook();  // the handler's look saw the file before the change
        again->open();
    }
}

Query::ReadHold::~ReadHold() = default;

void Query::releaseResultPages() const noexcept
{
    if (m_result)
        m_result->file().releaseResident();
}

const std::string &Query::resultPath() const
{
    if (!m_result)
        notOpen();
    return m_result->file().path();
}

const std::string &Query::memoProblem() const
{
    if (!m_result)
        notOpen();
    return m_result->file().memoProblem();
}

std::string_view Query::fieldBytesAt(std::size_t row, std::size_t column) const
{
    if (!m_result)
        notOpen();
    if (row >= m_result->size() || column >= m_result->fields().size())
        throw Error("Нет ячейки " + std::to_string(row) + ", " + std::to_string(column) +
                    " в результате запроса к таблице " + m_result->file().path() + ".");
    // Rows and columns of the result are translated into the file's own record and field numbers,
    // which may differ from them.
    return m_result->file().fieldBytes(m_result->record(row), m_result->fileField(column));
}

std::string_view Query::recordBytesAt(std::size_t row) const
{
    if (!m_result)
        notOpen();
    return m_result->file().recordBytes(m_result->record(row));
}

Query::FieldPlace Query::fieldPlace(std::size_t column) const
{
    if (!m_result)
        notOpen();
    // The message counts fields from one: column 0 is reported as №1.
    if (column >= m_result->fields().size())
        throw Error("Нет поля №" + std::to_string(column + 1) + " в результате запроса к таблице " +
                    m_result->file().path() + ".");
    const std::size_t field = m_result->fileField(column);
    return {m_result->file().fieldOffset(field), std::size_t(m_result->fields()[column].width)};
}

Query::StoredFields::StoredFields(const Query &query, const std::vector<std::string_view> &names)
    : m_query(query)
{
    m_fields.reserve(names.size());
    // Names are resolved once here, so that reading the rows needs no lookups. The places belong
    // to the result open now.
    for (const std::string_view name : names) {
        const std::size_t column = query.column(name);
        const FieldPlace place = query.fieldPlace(column);
        m_fields.push_back(
            {column, place.offset, place.width, isText(query.fields()[column].type)});
    }
}

const FieldInfo &Query::StoredFields::info(std::size_t field) const
{
    return m_query.fields()[m_fields[field].column];
}

Value Query::StoredFields::value(std::size_t row, std::size_t field) const
{
    return m_query.valueAt(row, m_fields[field].column);
}

void Query::StoredFields::requireRows(std::size_t begin, std::size_t end) const
{
    if (!m_query.m_result)
        notOpen();
    // The checks here are what lets fill() use the result and the rows without checking again. An
    // empty range, begin equal to end, passes.
    const ResultSet &result = *m_query.m_result;
    if (end > result.size() || begin > end)
        throw Error("Нет строк " + std::to_string(begin) + "–" + std::to_string(end) +
                    " в результате запроса к таблице " + result.file().path() + ".");
}

std::size_t Query::StoredFields::fill(std::size_t first, std::size_t end, std::string_view *cells,
                                      Padding padding) const
{
    const ResultSet &result = *m_query.m_result;
    const DbfFile &file = result.file();
    const bool trim = padding == Padding::Trimmed;
    // Rows per block are limited by the cell array and by kBlockRows: 20 fields give 2048 / 20 =
    // 102 rows, while 3 fields would give 682 and are held to 256.
    const std::size_t fit = std::max<std::size_t>(1, kBlockCells / std::max<std::size_t>(1, m_fields.size()));
    const std::size_t last = std::min(end, first + std::min(kBlockRows, fit));
    // Each block claims its own stretch of the common count, whichever thread reads it. Relaxed
    // order is enough, as no other data is passed through the counter.
    const std::size_t before = m_rowsRead.fetch_add(last - first, std::memory_order_relaxed);
    // True when the block takes the count over a multiple of 65536: from 65500, a block of 100
    // rows ends at 65600, and the quotient goes from 0 to 1.
    if (before / kReleaseEvery != (before + last - first) / kReleaseEvery)
        file.releaseResident();
    for (std::size_t row = first; row < last; ++row) {
        const std::string_view record = file.recordBytes(result.record(row));
        // Cells are written row by row, with the fields in the order they were named; they are
        // views of the record's bytes, not copies.
        for (const Place &place : m_fields) {
            const std::string_view bytes = record.substr(place.offset, place.width);
            *cells++ = place.text && trim ? trimPadding(bytes) : bytes;
        }
    }
    return last - first;
}

int Query::addListener(std::function<void()> listener)
{
    // Handles only count up, so that of a removed listener is not given to a later one.
    const int handle = m_nextListener++;
    m_listeners[handle] = std::move(listener);
    return handle;
}

void Query::removeListener(int handle)
{
    m_listeners.erase(handle);
}

void Query::notify()
{
    // A listener may remove itself (or another) while it runs.
    std::vector<int> handles;
    for (const auto &[handle, listener] : m_listeners)
        handles.push_back(handle);
    // Each handle is looked up again just before its call: a listener removed earlier in the round
    // is skipped, and one added during it first hears the next change.
    for (int handle : handles) {
        const auto it = m_listeners.find(handle);
        if (it != m_listeners.end() && it->second)
            it->second();
    }
}

}  // namespace engine

#include "engine/dbf_file.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>

#include "engine/ascii.h"
#include "engine/error.h"
#include "engine/field_codec.h"
#include "engine/like_pattern.h"
#include "engine/table_path.h"

namespace engine {
namespace {

constexpr std::size_t kSampleRecords = 20000;

// Every read of a file's records gets a number no other read in the process had.
std::uint64_t nextGeneration()
{
    static std::atomic<std::uint64_t> last{0};
    return ++last;
}

// Room mapped past the end of the file for the records this process appends.
std::size_t mappingLength(std::size_t fileSize)
{
    return fileSize + std::max<std::size_t>(fileSize / 8, std::size_t(1) << 20);
}

}  // namespace

DbfFile::DbfFile(std::string path) : m_file(std::move(path))
{
    load();
}

DbfFile::~DbfFile()
{
    endWritesQuietly();
    m_indexes.clear();
}

void DbfFile::load()
{
    const PosixFile::Stamp stamp = m_file.stamp();
    if (stamp.size < kHeaderPrefix)
        parseHeader(std::string_view(), stamp.size, path());  // throws with the reason
    FileMapping map(m_file.descriptor(), mappingLength(std::size_t(stamp.size)), path().c_str());
    DbfHeader header = parseHeader(std::string_view(map.data(), std::size_t(stamp.size)), stamp.size, path());
    const std::size_t count = header.completeRecords(stamp.size);
    // Readers of this object hold record numbers into it: a changed file is taken in place only
    // when it keeps its layout and every record it had.
    if (m_map.data() && (!header.sameLayout(m_header) || count < m_count))
        throw Error("Таблица " + path() + " изменена другой программой: её нужно открыть заново.");
    m_map = std::move(map);
    if (m_header.fields.empty()) {
        m_header = std::move(header);
    } else {
        // Same layout: the field list stays the same object, so references into it hold.
        m_header.version = header.version;
        m_header.recordCount = header.recordCount;
        m_header.languageByte = header.languageByte;
    }
    m_count = count;
    m_freshness.read(stamp);
    m_indexes.clear();
    m_generation = nextGeneration();
    // Records that do not start where the header says show at once in the first or the last
    // one's flag byte; the others are checked as they are read.
    if (m_count > 0) {
        (void)deleted(0);
        (void)deleted(m_count - 1);
    }
    if (!m_codepageKnown) {
        m_codepage = findCodepage();
        m_codepageKnown = true;
    }
    openMemo();
}

void DbfFile::openMemo()
{
    m_memo.reset();
    m_memoProblem.clear();
    if (!m_header.hasMemo)
        return;
    try {
        const auto found = findMemoFile(path(), m_header.version);
        if (!found) {
            m_memoProblem = "Нет файла мемо-полей " + expectedMemoFile(path(), m_header.version) +
                            " таблицы " + path() + ": мемо-поля читаются пустыми.";
            return;
        }
        m_memo = std::make_unique<MemoFile>(found->path, found->kind);
    } catch (const Error &error) {
        m_memoProblem = std::string(error.what()) + " Мемо-поля таблицы " + path() + " читаются пустыми.";
    }
}

Value DbfFile::memoValue(std::string_view raw, const FieldInfo &field) const
{
    const auto block = memoBlock(raw);
    if (!m_memo || !block || *block == 0)
        return {};
    std::optional<MemoFile::Memo> memo;
    try {
        memo = m_memo->read(*block);
    } catch (const Error &) {
        return {};  // the file cut short under us reads as a damaged memo
    }
    if (!memo)
        return {};
    if (field.type == FieldType::Memo && memo->text)
        return decodeText(memo->bytes, m_codepage);
    return Bytes{std::move(memo->bytes)};
}

Value DbfFile::valueIn(std::string_view record, std::size_t field) const
{
    const FieldInfo &f = m_header.fields[field];
    std::string_view raw = record.substr(m_header.offsets[field], std::size_t(f.width));
    if (f.nullBit >= 0 || f.lengthBit >= 0) {
        const std::string_view flags = record.substr(
            m_header.offsets[std::size_t(m_header.nullFlagsField)],
            std::size_t(m_header.fields[std::size_t(m_header.nullFlagsField)].width));
        auto set = [&](int bit) {
            return bit >= 0 && (std::uint8_t(flags[std::size_t(bit / 8)]) >> (bit % 8)) & 1;
        };
        if (set(f.nullBit))
            return {};
        if (set(f.lengthBit))
            raw = raw.substr(0, std::min<std::size_t>(raw.size(), std::uint8_t(raw.back())));
    }
    if (isMemo(f.type))
        return memoValue(raw, f);
    return decodeField(raw, f, m_codepage, path());
}

void DbfFile::copyField(std::string &record, std::string_view from, std::size_t field) const
{
    const FieldInfo &f = m_header.fields[field];
    const std::size_t at = m_header.offsets[field];
    record.replace(at, std::size_t(f.width), from.substr(at, std::size_t(f.width)));
    if (f.nullBit < 0 && f.lengthBit < 0)
        return;
    const std::size_t flags = m_header.offsets[std::size_t(m_header.nullFlagsField)];
    for (const int bit : {f.nullBit, f.lengthBit}) {
        if (bit < 0)
            continue;
        const auto mask = std::uint8_t(1u << (bit % 8));
        auto &byte = reinterpret_cast<std::uint8_t &>(record[flags + std::size_t(bit / 8)]);
        const auto source = std::uint8_t(from[flags + std::size_t(bit / 8)]);
        byte = std::uint8_t((byte & ~mask) | (source & mask));
    }
}

void DbfFile::encodeInto(std::string &record, std::size_t field, const Value &value,
                         const std::string &tableName) const
{
    const FieldInfo &f = m_header.fields[field];
    char *dest = record.data() + m_header.offsets[field];
    const std::size_t width = std::size_t(f.width);
    char *flags = f.nullBit >= 0 || f.lengthBit >= 0
                      ? record.data() + m_header.offsets[std::size_t(m_header.nullFlagsField)]
                      : nullptr;
    auto mark = [&](int bit, bool on) {
        if (bit < 0)
            return;
        const auto mask = std::uint8_t(1u << (bit % 8));
        auto &byte = reinterpret_cast<std::uint8_t &>(flags[bit / 8]);
        byte = std::uint8_t(on ? byte | mask : byte & ~mask);
    };
    if (f.nullBit >= 0 && isNull(value)) {
        std::memset(dest, isText(f.type) || isNumberText(f.type) || f.type == FieldType::Date ||
                                  f.type == FieldType::Logical || f.type == FieldType::VarChar
                              ? ' ' : '\0', width);
        mark(f.nullBit, true);
        mark(f.lengthBit, false);
        return;
    }
    encodeField(value, f, m_codepage, dest, tableName);
    mark(f.nullBit, false);
    if (f.lengthBit >= 0 && f.type == FieldType::VarChar) {
        // Fewer bytes than the width: their count goes in the last byte.
        const auto encoded = encodeText(std::get<std::string>(value), m_codepage);
        const bool shorter = encoded && encoded->size() < width;
        if (shorter)
            dest[width - 1] = char(encoded->size());
        mark(f.lengthBit, shorter);
    }
}

Codepage DbfFile::findCodepage() const
{
    for (const char *extension : {".cpg", ".CPG", ".Cpg"}) {
        const auto text = readSmallFile(codepageFilePath(path(), extension), 64);
        if (!text)
            continue;
        if (const auto named = codepageFromName(*text))
            return *named;
        break;
    }
    // A Cyrillic (or UTF-8) mark stands; any other, or none, is a candidate the text decides.
    if (languageMark(m_header.languageByte).stands)
        if (const auto named = codepageFromLanguageByte(m_header.languageByte))
            return *named;
    CodepageGuess guess(m_header.languageByte);
    for (const std::size_t r : liveRecords()) {
        if (r >= kSampleRecords)
            break;
        for (std::size_t f = 0; f < m_header.fields.size(); ++f)
            if (m_header.fields[f].type == FieldType::Character)
                guess.add(fieldBytes(r, f));
    }
    return guess.result(path());
}

std::size_t DbfFile::Records::Scan::seekText(std::size_t record) const
{
    if (record >= end)
        return end;
    const std::size_t recordLength = file->m_header.recordLength;
    const std::size_t fieldOffset = file->fieldOffset(field);
    const std::size_t width = std::size_t(file->fields()[field].width);
    // The mapping itself: a search comes after the session's appends are written (runSelect).
    const char *begin = file->m_map.data() + file->m_header.headerLength;
    const char *last = begin + end * recordLength;
    const char *from = begin + record * recordLength + fieldOffset;
    while (from < last) {
        const char *hit = findText(from, last, text);
        if (!hit)
            break;
        const std::size_t r = std::size_t(hit - begin) / recordLength;
        const char *fieldStart = begin + r * recordLength + fieldOffset;
        if (hit < fieldStart) {  // in the flag or a field before
            from = fieldStart;
            continue;
        }
        if (hit + text.size() <= fieldStart + width && !file->deleted(r))
            return r;
        from = fieldStart + recordLength;  // a later hit in this field is no other answer
    }
    return end;
}

void DbfFile::refuseFlag(std::size_t record) const
{
    static const char kHex[] = "0123456789ABCDEF";
    const auto flag = static_cast<unsigned char>(recordBytes(record)[0]);
    throw Error("Файл " + path() + " не является исправной таблицей dBase: у записи №" +
                std::to_string(record + 1) + " признак удаления 0x" + kHex[flag >> 4] +
                kHex[flag & 0xF] + " вместо пробела, 0x00 или «*»; записи лежат не там, где их " +
                "указывает заголовок.");
}

int DbfFile::fieldIndex(std::string_view name) const
{
    for (std::size_t i = 0; i < m_header.fields.size(); ++i)
        if (equalIgnoringAsciiCase(m_header.fields[i].name, name))
            return int(i);
    return -1;
}

std::string DbfFile::blankRecord() const
{
    // The fields of this object never change (a file laid out anew is another object).
    if (m_blank.size() == m_header.recordLength)
        return m_blank;
    std::string record(m_header.recordLength, ' ');
    for (std::size_t i = 0; i < m_header.fields.size(); ++i) {
        const FieldInfo &f = m_header.fields[i];
        const bool binary = f.type == FieldType::Integer || f.type == FieldType::Double ||
                            f.type == FieldType::Currency || f.type == FieldType::DateTime ||
                            f.type == FieldType::VarBinary || f.type == FieldType::NullFlags ||
                            (isMemo(f.type) && f.width == 4);
        if (binary)
            std::memset(record.data() + m_header.offsets[i], 0, std::size_t(f.width));
    }
    for (std::size_t i = 0; i < m_header.fields.size(); ++i)
        if (m_header.fields[i].nullBit >= 0)
            encodeInto(record, i, Value(), path());
    m_blank = record;
    return record;
}

FileFreshness::Held DbfFile::held() const
{
    // The header's count lies at byte 4; the mapping shows it as the file holds it now.
    return {m_header.headerLength + std::uint64_t(m_count) * m_header.recordLength,
            m_header.recordCount, m_map.data() + 4};
}

bool DbfFile::catchUpFromDisk(Through through, std::uint64_t look)
{
    return bringUpToDate(m_freshness.state(through, look, held()), [this] { load(); });
}

const KeyIndex &DbfFile::index(std::size_t field)
{
    auto &slot = m_indexes[field];
    if (!slot)
        slot = std::make_unique<KeyIndex>(*this, field);
    return *slot;
}

void DbfFile::requireWritable() const
{
    if (!m_file.writable())
        throw Error("Таблица " + path() + " открыта только для чтения: запись невозможна.");
}

bool DbfFile::beginWrites()
{
    if (m_sessions > 0) {
        ++m_sessions;
        return true;
    }
    requireWritable();
    m_lock.emplace(m_file);
    // Under the lock, never by an earlier look: a file changed before it was taken is read in.
    bool standsForFile = false;
    try {
        standsForFile = bringUpToDate(m_freshness.lookUnderLock(held()), [this] { load(); });
    } catch (...) {
        m_lock.reset();
        throw;
    }
    if (!standsForFile) {
        // Writing on would go into a file no longer at the path, or over a shorter one.
        m_lock.reset();
        return false;
    }
    m_freshness.sessionBegun();
    m_sessions = 1;
    m_countOnDisk = m_header.recordCount;
    m_headerDue = m_dateDue = false;
    m_sessionWrote = false;
    m_sizeWritten = m_freshness.size();
    return true;
}

void DbfFile::writeHeaderCount()
{
    char update[7];
    stampDate(update);
    const std::uint32_t count = std::uint32_t(m_count);
    for (int i = 0; i < 4; ++i)
        update[3 + i] = char((count >> (8 * i)) & 0xFF);
    m_file.writeAt(update, sizeof update, 1);
    m_countOnDisk = m_count;
    m_headerDue = m_dateDue = false;
}

void DbfFile::endWrites()
{
    if (m_sessions == 0 || --m_sessions > 0)
        return;
    struct Unlock {
        DbfFile &file;
        ~Unlock()
        {
            file.m_freshness.sessionEnded();
            file.m_lock.reset();
        }
    } unlock{*this};
    // The appended records first; where they did not all fit, the header counts those that
    // did, and then the error goes up.
    std::exception_ptr appendFailure;
    try {
        writeAppended();
    } catch (const Error &) {
        appendFailure = std::current_exception();
    }
    if (m_headerDue) {
        try {
            writeHeaderCount();
        } catch (const Error &) {
            // The records the header does not count are cut off: the table is as it was.
            m_sizeWritten = cutBack(m_countOnDisk);
            m_count = m_countOnDisk;
            m_header.recordCount = std::uint32_t(m_count);
            m_indexes.clear();
            m_headerDue = false;
            m_freshness.noteOwnWrite(m_sizeWritten);
            throw;
        }
    }
    if (!m_sessionWrote) {
        if (appendFailure)
            std::rethrow_exception(appendFailure);
        return;
    }
    // The file as this session left it, read while the lock still keeps other programs out.
    m_freshness.readBack(m_sizeWritten);
    if (appendFailure)
        std::rethrow_exception(appendFailure);
}

void DbfFile::rereadInSession()
{
    if (m_sessions == 0)
        throw Error("Таблица " + path() + ": чтение вне сеанса записи.");
    // What this session appended is written and counted first, so that the file read again
    // holds it.
    writeAppended();
    if (m_headerDue)
        writeHeaderCount();
    load();
}

void DbfFile::endWritesQuietly() noexcept
{
    try {
        endWrites();
    } catch (...) {
        // The caller is on its way out by another error, the one the user is told of.
    }
}

std::uint64_t DbfFile::cutBack(std::size_t records) noexcept
{
    const std::uint64_t end = m_header.headerLength + std::uint64_t(records) * m_header.recordLength;
    // The end mark goes where the first record cut off began: its block is there already, so
    // putting it back needs no room that a full disk lacks.
    const char mark = '\x1A';
    if (m_file.resize(end + 1)) {
        try {
            m_file.writeAt(&mark, 1, end);
            return end + 1;
        } catch (const Error &) {
        }
    }
    return m_file.resize(end) ? end : 0;
}

void DbfFile::rewriteRecord(std::size_t record, std::string_view bytes)
{
    if (!beginWrites())
        throw Error("Таблица " + path() + " заменена другой программой: её нужно открыть заново.");
    try {
        rewriteLocked(record, bytes);
    } catch (...) {
        endWritesQuietly();
        throw;
    }
    endWrites();
}

std::size_t DbfFile::appendRecord(std::string_view bytes)
{
    if (!beginWrites())
        throw Error("Таблица " + path() + " заменена другой программой: её нужно открыть заново.");
    std::size_t record = 0;
    try {
        record = appendLocked(bytes);
    } catch (...) {
        endWritesQuietly();
        throw;
    }
    endWrites();
    return record;
}

void DbfFile::rewriteLocked(std::size_t record, std::string_view bytes)
{
    if (m_sessions == 0)
        throw Error("Таблица " + path() + ": запись вне сеанса записи.");
    if (record >= m_count || bytes.size() != m_header.recordLength)
        throw Error("Запись, которую правят, исчезла из таблицы " + path() + ".");
    const std::size_t length = m_header.recordLength;
    {
        // An index whose key changed for this record no longer knows the first record of the
        // old key.
        const std::string_view before = recordBytes(record);
        for (auto it = m_indexes.begin(); it != m_indexes.end();) {
            const std::size_t f = it->first;
            const std::size_t at = m_header.offsets[f], width = std::size_t(m_header.fields[f].width);
            if (trimPadding(before.substr(at, width)) != trimPadding(bytes.substr(at, width)) ||
                (bytes[0] == '*') != (before[0] == '*'))
                it = m_indexes.erase(it);
            else
                ++it;
        }
    }
    if (record >= m_firstUnwritten) {
        // Appended in this session and still in memory: it goes to the file with the others.
        std::memcpy(m_unwritten.data() + (record - m_firstUnwritten) * length, bytes.data(),
                    bytes.size());
    } else {
        // The file's writes keep the order of the posts: a record that does not follow the
        // waiting rewritten ones waits after all that wait now, written first.
        const std::size_t waiting = m_rewrittenAfter.size();
        if (waiting > 0 && (record != m_firstRewritten + waiting || m_rewritten.size() >= kUnwrittenBytes))
            writeAppended();
        if (m_rewrittenAfter.empty()) {
            m_rewritten.reserve(std::min<std::size_t>(kUnwrittenBytes, 64 * length));
            m_rewrittenFrom.reserve(m_rewritten.capacity());
            m_firstRewritten = record;
            m_firstHeld = std::min(m_firstHeld, record);
        }
        m_rewrittenFrom.append(recordBytes(record));
        m_rewritten.append(bytes);
        m_rewrittenAfter.push_back(m_unwritten.size() / length);
    }
    m_sessionWrote = true;
    char date[3];
    stampDate(date);
    if (std::memcmp(m_map.data() + 1, date, 3) != 0)
        m_headerDue = m_dateDue = true;
}

std::size_t DbfFile::appendLocked(std::string_view bytes)
{
    if (m_sessions == 0)
        throw Error("Таблица " + path() + ": запись вне сеанса записи.");
    if (bytes.size() != m_header.recordLength)
        throw Error("Запись не по размеру таблицы " + path() + ".");
    if (m_count >= 0xFFFFFFFEu)
        throw Error("Таблица " + path() + " заполнена до предела.");
    const std::size_t record = m_count;
    if (m_unwritten.empty()) {
        m_unwritten.reserve(std::min<std::size_t>(kUnwrittenBytes, 64 * bytes.size()));
        m_firstUnwritten = record;
        m_firstHeld = std::min(m_firstHeld, record);
    }
    m_unwritten.append(bytes);
    m_sessionWrote = true;
    m_count = record + 1;
    m_header.recordCount = std::uint32_t(m_count);
    m_headerDue = true;
    for (auto &[field, index] : m_indexes)
        index->add(std::uint32_t(record));
    if (m_unwritten.size() >= kUnwrittenBytes)
        writeAppended();
    return record;
}

void DbfFile::writeAppended()
{
    if (m_unwritten.empty() && m_rewrittenAfter.empty())
        return;
    // Out of this object first: whatever happens below, the records are read from the
    // mapping again, which shows the file as the writes left it.
    Waiting waiting{std::move(m_unwritten), std::move(m_rewritten), std::move(m_rewrittenFrom),
                    std::move(m_rewrittenAfter), m_firstUnwritten, m_firstRewritten};
    m_unwritten.clear();
    m_rewritten.clear();
    m_rewrittenFrom.clear();
    m_rewrittenAfter.clear();
    m_firstUnwritten = m_firstRewritten = m_firstHeld = std::size_t(-1);
    const std::size_t length = m_header.recordLength;
    const std::uint64_t appendedAt = m_header.headerLength + std::uint64_t(waiting.firstAppended) * length;
    // The appended records and the end mark go after the rewritten ones, the count at the
    // session's end: a process killed meanwhile leaves at most an uncounted tail, never a
    // counted half record.
    std::string &tail = waiting.appended;
    if (!tail.empty())
        tail += '\x1A';
    try {
        if (!waiting.rewritten.empty())
            m_file.writeAt(waiting.rewritten.data(), waiting.rewritten.size(),
                           m_header.headerLength + std::uint64_t(waiting.firstRewritten) * length);
        if (!tail.empty())
            m_file.writeAt(tail.data(), tail.size(), appendedAt);
    } catch (const Error &) {
        writeInPostOrder(waiting);
    }
    if (!tail.empty()) {
        const std::uint64_t end = appendedAt + tail.size();  // the end mark's too
        if (end > m_map.length())
            m_map = FileMapping(m_file.descriptor(), mappingLength(end), path().c_str());
        m_sizeWritten = std::max<std::uint64_t>(m_sizeWritten, end);
    }
}

void DbfFile::writeInPostOrder(const Waiting &waiting)
{
    // No room, or the file may grow no more, or it cannot be written: the records go again one
    // after the other, as each post would have written them, so that those before the first
    // that does not go stay. The rewritten ones are first given back their old bytes, which a
    // failed write of them all may have changed.
    const std::size_t length = m_header.recordLength;
    const std::uint64_t rewrittenAt =
        m_header.headerLength + std::uint64_t(waiting.firstRewritten) * length;
    if (!waiting.rewrittenFrom.empty()) {
        try {
            m_file.writeAt(waiting.rewrittenFrom.data(), waiting.rewrittenFrom.size(), rewrittenAt);
        } catch (const Error &) {
            // Each is given back its old bytes again below where its own write fails.
        }
    }
    // The appended records are followed by the end mark.
    const std::size_t appended = waiting.appended.empty() ? 0 : (waiting.appended.size() - 1) / length;
    std::size_t done = 0;  // appended records written
    auto fail = [&](std::size_t rewrittenDone) {
        // The rewritten records from the one that failed on keep (or get back) their old
        // bytes; the appended ones from the first not written on are cut off.
        for (std::size_t i = rewrittenDone; i < waiting.rewrittenAfter.size(); ++i) {
            try {
                m_file.writeAt(waiting.rewrittenFrom.data() + i * length, length, rewrittenAt + i * length);
            } catch (const Error &) {
                // The record stays as the failed write left it; the message says why.
            }
        }
        if (appended > 0) {
            m_sizeWritten = cutBack(waiting.firstAppended + done);
            m_count = waiting.firstAppended + done;
            m_header.recordCount = std::uint32_t(m_count);
            m_headerDue = m_count != m_countOnDisk || m_dateDue;
            if (m_sizeWritten > m_map.length())
                m_map = FileMapping(m_file.descriptor(), mappingLength(m_sizeWritten), path().c_str());
        }
        m_indexes.clear();  // they hold the records cut off or the keys not written
        m_sessionWrote = true;
    };
    auto appendUpTo = [&](std::size_t end) {
        for (; done < end; ++done) {
            std::string one = waiting.appended.substr(done * length, length);
            one += '\x1A';
            m_file.writeAt(one.data(), one.size(),
                           m_header.headerLength + std::uint64_t(waiting.firstAppended + done) * length);
        }
    };
    std::size_t i = 0;
    try {
        for (; i < waiting.rewrittenAfter.size(); ++i) {
            appendUpTo(waiting.rewrittenAfter[i]);
            m_file.writeAt(waiting.rewritten.data() + i * length, length, rewrittenAt + i * length);
        }
        appendUpTo(appended);
    } catch (const Error &) {
        fail(i);
        throw;
    }
}

}  // namespace engine

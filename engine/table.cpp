#include "engine/table.h"

#include <algorithm>

#include "engine/ascii.h"
#include "engine/dbf_file.h"
#include "engine/error.h"
#include "engine/field_codec.h"
#include "engine/file_cache.h"

namespace engine {

Table::Table(FileCache &files) : m_files(files) {}
Table::~Table() { close(); }

void Table::setTableName(std::string path)
{
    if (active() && path != m_tableName)
        throw Error("Нельзя сменить таблицу " + m_tableName + " на " + path +
                    ", пока она открыта.");
    m_tableName = std::move(path);
}

void Table::open()
{
    if (active())
        return;
    if (m_tableName.empty())
        throw Error("Не задано имя таблицы.");
    m_file = m_files.open(m_tableName);
    m_fields = m_file->fields();
    m_current.reset();
    for (const std::size_t r : m_file->liveRecords()) {
        m_current = r;
        break;
    }
}

void Table::close() noexcept
{
    if (m_holding && m_file)
        m_file->endWritesQuietly();
    m_holding = false;
    m_heldPosts = 0;
    m_located.reset();
    m_pending.reset();
    m_pendingIsInsert = false;
    m_current.reset();
    m_file.reset();
    m_fields.clear();
}

const DbfFile &Table::file() const
{
    if (!m_file)
        throw Error("Таблица " + m_tableName + " не открыта.");
    return *m_file;
}

std::size_t Table::column(std::string_view name) const
{
    // A save asks for the same few names again and again: the position last found for a
    // name of this length and these first and last letters is tried first.
    const std::size_t slot =
        name.empty() ? 0
                     : (name.size() + std::size_t(asciiUpper(name.front())) +
                        std::size_t(asciiUpper(name.back()))) % kColumnHints;
    const int hinted = m_columnHints[slot];
    if (m_file && hinted >= 0 && std::size_t(hinted) < m_fields.size()) {
        const std::string &hintedName = m_fields[std::size_t(hinted)].name;
        // Most callers spell the name as the file does: one comparison of the bytes, done
        // here (a field's name has at most eleven), not by a call.
        bool same = hintedName.size() == name.size();
        for (std::size_t i = 0; same && i < name.size(); ++i)
            same = hintedName[i] == name[i];
        if (same || equalIgnoringAsciiCase(hintedName, name))
            return std::size_t(hinted);
    }
    const int index = file().fieldIndex(name);
    if (index < 0)
        throw Error("В таблице " + m_tableName + " нет поля " + std::string(name) + ".");
    m_columnHints[slot] = index;
    return std::size_t(index);
}

void Table::followDisk(bool replacedToo)
{
    // In a write session the file is the one taken in under the lock: it stays as it is.
    if (std::shared_ptr<DbfFile> afresh = m_files.upToDate(
            m_file, replacedToo ? DbfFile::Through::Path : DbfFile::Through::Descriptor,
            FileCache::Look::Current))
        reopen(std::move(afresh));
}

void Table::reopen(std::shared_ptr<DbfFile> file)
{
    if (file->fields().size() != m_fields.size() ||
        !std::equal(m_fields.begin(), m_fields.end(), file->fields().begin(),
                    [](const FieldInfo &a, const FieldInfo &b) {
                        return a.name == b.name && a.typeLetter == b.typeLetter &&
                               a.width == b.width && a.decimals == b.decimals;
                    }))
        throw Error("Таблица " + m_tableName + " заменена другой программой: её поля уже не те.");
    m_file = std::move(file);
    // A record number of the old object means nothing in this one: a locate's record is found
    // again by what it looked for (its generation differs), any other cursor is dropped.
    if (m_current && (!m_located || !m_located->found))
        m_current.reset();
}

void Table::holdFile()
{
    if (m_holding)
        return;
    // Another program may put a new file at the path again and again: a few tries, then the
    // user is told.
    for (int attempt = 0;; ++attempt) {
        if (m_file->beginWrites())
            break;
        if (attempt == 20)
            throw Error("Таблица " + m_tableName +
                        " всё время заменяется другой программой: запись не выполнена.");
        if (std::shared_ptr<DbfFile> afresh =
                m_files.upToDate(m_file, DbfFile::Through::Path, FileCache::Look::Afresh))
            reopen(std::move(afresh));
    }
    if (m_batches > 0) {
        m_holding = true;
        m_heldPosts = 0;
    }
}

void Table::releaseFile()
{
    if (!m_holding)
        return;
    m_holding = false;
    m_heldPosts = 0;
    if (m_file)
        m_file->endWrites();
}

Table::Batch::~Batch()
{
    if (--m_table.m_batches == 0 && m_table.m_holding) {
        m_table.m_holding = false;
        if (m_table.m_file)
            m_table.m_file->endWritesQuietly();
    }
}

bool Table::locateText(std::size_t f, std::string_view key)
{
    return locateText(f, key, KeyIndex::hash(key));
}

bool Table::locateText(std::size_t f, std::string_view key, std::uint64_t hash)
{
    const std::uint32_t r = m_file->index(f).first(key, hash);
    m_located = Located{f, std::string(key), LocateMode::WholeValue, m_file->generation(),
                        r != KeyIndex::kNone};
    if (r == KeyIndex::kNone)
        return false;
    m_current = r;
    return true;
}

std::optional<std::size_t> Table::locateAgain() const
{
    const Located &l = *m_located;
    if (l.mode == LocateMode::WholeValue && isText(m_file->fields()[l.field].type)) {
        const std::uint32_t r = m_file->index(l.field).first(l.key);
        return r == KeyIndex::kNone ? std::nullopt : std::optional<std::size_t>(r);
    }
    for (std::size_t r = 0; r < m_file->recordCount(); ++r)
        if (!m_file->deleted(r) && holdsLocated(r))
            return r;
    return std::nullopt;
}

bool Table::holdsLocated(std::size_t record) const
{
    const Located &l = *m_located;
    if (record >= m_file->recordCount() || m_file->deleted(record))
        return false;
    const std::string_view raw = m_file->fieldBytes(record, l.field);
    const std::string_view value = isText(m_file->fields()[l.field].type) ? raw : trimBlanks(raw);
    if (l.mode == LocateMode::WholeValue)
        return trimPadding(value) == l.key;
    return value.size() >= l.key.size() && value.compare(0, l.key.size(), l.key) == 0;
}

bool Table::locateStored(std::string_view fieldName, std::string_view bytes)
{
    return locateStored(fieldName, bytes, storedHash(bytes));
}

std::uint64_t Table::storedHash(std::string_view bytes) { return KeyIndex::hash(trimPadding(bytes)); }

void Table::prefetchStored(std::size_t field, std::uint64_t hash, bool record) const noexcept
{
    if (!m_file)
        return;
    if (const KeyIndex *index = m_file->madeIndex(field))
        StoredLookup(*m_file, *index).prefetch(hash, record);
}

bool Table::locateStored(std::string_view fieldName, std::string_view bytes, std::uint64_t hash)
{
    file();
    if (m_pending)
        throw Error("Таблица " + m_tableName + ": запись правится; её нужно сохранить или отменить.");
    const FieldType type = m_file->fields()[column(fieldName)].type;
    if (!isText(type))
        return locate(fieldName, decodeText(bytes, m_file->codepage()), LocateMode::WholeValue);
    m_located.reset();
    if (m_batches > 0 && m_file->writable())
        holdFile();
    followDisk(false);
    return locateText(column(fieldName), trimPadding(bytes), hash);
}

std::uint64_t Table::StoredLookup::hash(std::string_view key) { return KeyIndex::hash(key); }

void Table::StoredLookup::prefetch(std::uint64_t hash, bool record) const
{
    if (!record) {
        m_index.prefetchSlot(hash);
        return;
    }
    const std::uint32_t r = m_index.likelyFirst(hash);
    if (r == kNone)
        return;
    const std::string_view bytes = m_file.recordBytes(r);
    const std::size_t end = std::min<std::size_t>(bytes.size(), kPrefetchedBytes);
    for (std::size_t at = 0; at < end; at += 64)
        __builtin_prefetch(bytes.data() + at);
    __builtin_prefetch(bytes.data() + end - 1);
}

Table::StoredLookup Table::StoredLookup::held(std::size_t width) const
{
    return StoredLookup(m_file, m_index.heldIndex(width));
}

std::uint32_t Table::StoredLookup::first(std::string_view key, std::uint64_t hash) const
{
    return m_index.first(key, hash);
}

std::string_view Table::StoredLookup::fieldBytes(std::uint32_t record, std::size_t field) const
{
    return m_file.fieldBytes(record, field);
}

Value Table::StoredLookup::value(std::uint32_t record, std::size_t field) const
{
    return m_file.value(record, field);
}

Table::StoredLookup Table::storedLookup(std::string_view fieldName)
{
    file();
    const std::size_t f = column(fieldName);
    if (!isText(m_file->fields()[f].type))
        throw Error("В таблице " + m_tableName + " поле " + std::string(fieldName) +
                    " не текстовое.");
    followDisk(false);
    return StoredLookup(*m_file, m_file->index(f));
}

bool Table::locate(std::string_view fieldName, std::string_view text, LocateMode mode)
{
    file();
    if (m_pending)
        throw Error("Таблица " + m_tableName + ": запись правится; её нужно сохранить или отменить.");
    m_located.reset();
    if (m_batches > 0 && m_file->writable())
        holdFile();  // in a batch, what a locate finds is what the file holds
    followDisk(false);
    const std::size_t f = column(fieldName);
    const FieldInfo &info = m_file->fields()[f];
    const auto encoded = encodeText(text, m_file->codepage());
    if (!encoded)
        return false;  // a character the table cannot hold is in no record
    const bool textual = isText(info.type);
    auto fieldText = [&](std::size_t r) {
        const std::string_view raw = m_file->fieldBytes(r, f);
        return textual ? raw : trimBlanks(raw);
    };
    const std::size_t count = m_file->recordCount();
    if (mode == LocateMode::WholeValue) {
        const std::string_view key = textual ? trimPadding(*encoded) : trimBlanks(*encoded);
        if (textual)
            return locateText(f, key);
        m_located = Located{f, std::string(key), mode, m_file->generation(), false};
        for (std::size_t r = 0; r < count; ++r) {
            if (!m_file->deleted(r) && trimPadding(fieldText(r)) == key) {
                m_current = r;
                m_located->found = true;
                return true;
            }
        }
        return false;
    }
    std::string_view key = *encoded;
    const std::size_t width = std::size_t(info.width);
    if (textual && key.size() > width) {
        // Text beyond the field's width can only be its padding.
        if (trimPadding(key.substr(width)).size() != 0 || key.substr(width).find('\0') != std::string_view::npos)
            return false;
        key = key.substr(0, width);
    }
    m_located = Located{f, std::string(key), mode, m_file->generation(), false};
    // Record by record, not through liveRecords(): this walk is the hot path of a search as
    // the user types, and the plain loop keeps it a third faster.
    for (std::size_t r = 0; r < count; ++r) {
        if (m_file->deleted(r))
            continue;
        const std::string_view value = fieldText(r);
        if (value.size() >= key.size() && value.compare(0, key.size(), key) == 0) {
            m_current = r;
            m_located->found = true;
            return true;
        }
    }
    return false;
}

Value Table::field(std::string_view name) const
{
    const std::size_t f = column(name);
    if (m_pending)
        return m_file->valueIn(*m_pending, f);
    if (!m_current)
        throw Error("В таблице " + m_tableName + " нет текущей записи.");
    return m_file->value(*m_current, f);
}

const FieldInfo &Table::fieldInfo(std::string_view name) const
{
    return m_fields[column(name)];
}

const std::vector<FieldInfo> &Table::fields() const
{
    file();
    return m_fields;
}

Codepage Table::codepage() const
{
    return file().codepage();
}

void Table::edit()
{
    file();
    if (m_pending) {
        if (!m_pendingIsInsert)
            return;
        throw Error("Таблица " + m_tableName + ": новая запись ещё не сохранена.");
    }
    if (m_located && !m_located->found)
        m_located.reset();  // the current record is not one that locate found
    // The mapping shows the file as it is now, so the copy is of the record as stored.
    if (!m_current || *m_current >= m_file->recordCount())
        throw Error("В таблице " + m_tableName + " нет текущей записи для правки.");
    m_editedFrom = std::string(m_file->recordBytes(*m_current));
    m_pending = m_editedFrom;
    m_set.assign(m_fields.size(), false);
    m_pendingIsInsert = false;
}

void Table::insert()
{
    file();
    if (m_pending)
        throw Error("Таблица " + m_tableName + ": запись уже правится; её нужно сохранить или отменить.");
    m_pending = m_file->blankRecord();
    m_set.assign(m_fields.size(), false);
    m_pendingIsInsert = true;
}

void Table::setField(std::string_view name, const Value &value)
{
    const std::size_t f = column(name);
    if (!m_pending)
        throw Error("Таблица " + m_tableName + ": запись не правится, поле " + std::string(name) +
                    " задать нельзя.");
    m_file->encodeInto(*m_pending, f, value, m_tableName);
    m_set[f] = true;
}

std::optional<std::string_view> Table::heldBytesOf(std::size_t f, const Table &from,
                                                   std::string_view fromName) const
{
    const std::size_t source = from.column(fromName);
    if (!m_file || !from.m_file || !from.m_current || from.m_pending)
        return std::nullopt;
    const FieldInfo &to = m_fields[f];
    const FieldInfo &of = from.m_fields[source];
    const Codepage codepage = m_file->codepage();
    if (to.type != FieldType::Character || of.type != FieldType::Character || to.nullBit >= 0 ||
        to.lengthBit >= 0 || of.nullBit >= 0 || of.lengthBit >= 0 ||
        !(from.m_file->codepage() == codepage) || !codepage.singleByte() ||
        *from.m_current >= from.m_file->recordCount())
        return std::nullopt;
    // The value is these bytes decoded; one byte is one character, so heldText() keeps the
    // field's width of them without the blanks they end in.
    const std::string_view text = trimPadding(from.m_file->fieldBytes(*from.m_current, source));
    if (!decodesBack(text, codepage))
        return std::nullopt;
    std::string_view held = text.substr(0, std::min(std::size_t(to.width), text.size()));
    while (!held.empty() && held.back() == ' ')
        held.remove_suffix(1);
    return held;
}

bool Table::setHeldBytes(std::string_view name, const Table &from, std::string_view fromName)
{
    const std::size_t f = column(name);
    if (!m_pending)
        throw Error("Таблица " + m_tableName + ": запись не правится, поле " + std::string(name) +
                    " задать нельзя.");
    const std::optional<std::string_view> held = heldBytesOf(f, from, fromName);
    if (!held)
        return false;
    // setField() pads the text with blanks.
    char *dest = m_pending->data() + m_file->fieldOffset(f);
    std::copy(held->begin(), held->end(), dest);
    std::fill(dest + held->size(), dest + m_fields[f].width, ' ');
    m_set[f] = true;
    return true;
}

bool Table::setStoredNumber(std::string_view name, const Table &from, std::string_view fromName)
{
    const std::size_t f = column(name);
    if (!m_pending)
        throw Error("Таблица " + m_tableName + ": запись не правится, поле " + std::string(name) +
                    " задать нельзя.");
    const std::size_t source = from.column(fromName);
    if (!from.m_file || !from.m_current || from.m_pending ||
        *from.m_current >= from.m_file->recordCount())
        return false;
    const FieldInfo &to = m_fields[f];
    const FieldInfo &of = from.m_fields[source];
    auto numeric = [](const FieldInfo &i) {
        return (i.type == FieldType::Numeric || i.type == FieldType::Float) && i.nullBit < 0 &&
               i.lengthBit < 0;
    };
    if (!numeric(to) || !numeric(of) || to.decimals != of.decimals)
        return false;
    // The digits as this engine writes a number with these decimals: a sign only before a
    // number that is not zero, no leading zero but the one before the point, the decimals
    // all there. With at most 15 digits the number read from them is written back as them.
    const std::string_view text = trimBlanks(from.m_file->fieldBytes(*from.m_current, source));
    const std::size_t decimals = std::size_t(to.decimals < 0 ? 0 : to.decimals);
    std::size_t at = text.size() > 0 && text[0] == '-' ? 1 : 0;
    const std::size_t whole = at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9')
        ++at;
    const std::size_t wholeDigits = at - whole;
    if (wholeDigits == 0 || (wholeDigits > 1 && text[whole] == '0'))
        return false;
    if (decimals > 0) {
        if (at >= text.size() || text[at] != '.')
            return false;
        ++at;
        for (std::size_t i = 0; i < decimals; ++i, ++at)
            if (at >= text.size() || text[at] < '0' || text[at] > '9')
                return false;
    }
    if (at != text.size() || wholeDigits + decimals > 15 || text.size() > std::size_t(to.width))
        return false;
    if (whole == 1 && text.find_first_not_of("-0.") == std::string_view::npos)
        return false;  // a negative zero is written without its sign
    char *dest = m_pending->data() + m_file->fieldOffset(f);
    const std::size_t width = std::size_t(to.width);
    std::fill(dest, dest + width - text.size(), ' ');
    std::copy(text.begin(), text.end(), dest + width - text.size());
    m_set[f] = true;
    return true;
}

std::optional<bool> Table::locateHeld(std::string_view name, const Table &from,
                                      std::string_view fromName)
{
    file();
    const std::optional<std::string_view> held = heldBytesOf(column(name), from, fromName);
    if (!held)
        return std::nullopt;
    return locateStored(name, *held);
}

void Table::post()
{
    file();
    if (!m_pending)
        throw Error("Таблица " + m_tableName + ": нечего сохранять.");
    const bool batched = m_batches > 0;
    holdFile();
    try {
        writeHeld();
    } catch (...) {
        // What the write left is as it was before it; the batch's earlier records stay.
        if (!batched)
            m_file->endWritesQuietly();
        throw;
    }
    if (!batched)
        m_file->endWrites();
    else if (++m_heldPosts >= kBatchPosts)
        releaseFile();  // other programs wait no longer than this for the lock
    // A later edit of the record posted finds it again by what its field now holds.
    if (m_located) {
        const std::string_view raw = m_file->fieldBytes(*m_current, m_located->field);
        m_located->key = std::string(
            trimPadding(isText(m_fields[m_located->field].type) ? raw : trimBlanks(raw)));
        m_located->mode = LocateMode::WholeValue;
        m_located->generation = m_file->generation();
        m_located->found = true;
    }
    m_pending.reset();
    m_pendingIsInsert = false;
}

void Table::writeHeld()
{
    // The record the pending one goes over, as the file holds it now: found again where the
    // file changed since the locate, or where its record no longer holds the key.
    std::optional<std::size_t> target;
    if (!m_pendingIsInsert) {
        target = m_current;
        if (m_located && m_located->found) {
            if (m_located->generation == m_file->generation() &&
                !(m_current && holdsLocated(*m_current)))
                m_file->rereadInSession();  // changed within one tick of the clock, unseen
            if (m_located->generation != m_file->generation())
                target = locateAgain();
        } else if (!m_current || *m_current >= m_file->recordCount() ||
                   m_file->recordBytes(*m_current) != m_editedFrom) {
            throw Error("Запись таблицы " + m_tableName +
                        " изменена другой программой, пока её правили: правка не записана.");
        }
    } else if (m_located && !m_located->found && m_located->mode == LocateMode::WholeValue) {
        target = locateAgain();  // saved by another program since the locate
        if (target)
            m_set.assign(m_fields.size(), true);  // the new record's bytes, whole
    }
    if (!target) {
        m_current = m_file->appendLocked(*m_pending);
        return;
    }
    std::string bytes(m_file->recordBytes(*target));
    for (std::size_t f = 0; f < m_fields.size(); ++f)
        if (m_set[f])
            m_file->copyField(bytes, *m_pending, f);
    m_file->rewriteLocked(*target, bytes);
    m_current = target;
}

void Table::cancel() noexcept
{
    m_pending.reset();
    m_pendingIsInsert = false;
}

}  // namespace engine

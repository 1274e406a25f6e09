#include "engine/table.h"

#include <algorithm>

#include "engine/dbf_file.h"
#include "engine/error.h"
#include "engine/field_codec.h"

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
    m_unfound.reset();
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
    const int index = file().fieldIndex(name);
    if (index < 0)
        throw Error("В таблице " + m_tableName + " нет поля " + std::string(name) + ".");
    return std::size_t(index);
}

void Table::followDisk(bool replacedToo)
{
    switch (replacedToo ? m_file->diskState(m_files.currentLook())
                        : m_file->descriptorState(m_files.currentLook())) {
    case DbfFile::DiskState::Same:
        return;
    case DbfFile::DiskState::Changed:
        try {
            m_file->reload();
            return;
        } catch (const Error &) {
            // Its layout changed: read it as the new file it is.
        }
        [[fallthrough]];
    case DbfFile::DiskState::Replaced: {
        std::shared_ptr<DbfFile> file = m_files.open(m_tableName);
        if (file->fields().size() != m_fields.size() ||
            !std::equal(m_fields.begin(), m_fields.end(), file->fields().begin(),
                        [](const FieldInfo &a, const FieldInfo &b) {
                            return a.name == b.name && a.typeLetter == b.typeLetter &&
                                   a.width == b.width && a.decimals == b.decimals;
                        }))
            throw Error("Таблица " + m_tableName + " заменена другой программой: её поля уже не те.");
        m_file = std::move(file);
        if (m_unfound)
            m_unfound->count = 0;  // every record of this file is one the locate did not see
        if (m_current && *m_current >= m_file->recordCount())
            m_current.reset();
        return;
    }
    }
}

bool Table::locateText(std::size_t f, std::string_view key)
{
    const std::uint32_t r = m_file->index(f).first(key);
    if (r != KeyIndex::kNone) {
        m_current = r;
        return true;
    }
    m_unfound = Unfound{f, std::string(key), m_file->recordCount()};
    return false;
}

bool Table::locateStored(std::string_view fieldName, std::string_view bytes)
{
    file();
    if (m_pending)
        throw Error("Таблица " + m_tableName + ": запись правится; её нужно сохранить или отменить.");
    const FieldType type = m_file->fields()[column(fieldName)].type;
    if (!isText(type))
        return locate(fieldName, decodeText(bytes, m_file->codepage()), LocateMode::WholeValue);
    m_unfound.reset();
    followDisk(false);
    return locateText(column(fieldName), trimPadding(bytes));
}

void Table::prefetchStored(std::string_view fieldName, std::string_view bytes, bool record)
{
    if (!m_file)
        return;
    const int f = m_file->fieldIndex(fieldName);
    if (f < 0)
        return;
    const FieldType type = m_file->fields()[std::size_t(f)].type;
    if (isText(type))
        m_file->index(std::size_t(f)).prefetch(trimPadding(bytes), record);
}

bool Table::locate(std::string_view fieldName, std::string_view text, LocateMode mode)
{
    file();
    if (m_pending)
        throw Error("Таблица " + m_tableName + ": запись правится; её нужно сохранить или отменить.");
    m_unfound.reset();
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
        for (std::size_t r = 0; r < count; ++r) {
            if (!m_file->deleted(r) && trimPadding(fieldText(r)) == key) {
                m_current = r;
                return true;
            }
        }
        m_unfound = Unfound{f, std::string(key), count};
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
    // Record by record, not through liveRecords(): this walk is the hot path of a search as
    // the user types, and the plain loop keeps it a third faster.
    for (std::size_t r = 0; r < count; ++r) {
        if (m_file->deleted(r))
            continue;
        const std::string_view value = fieldText(r);
        if (value.size() >= key.size() && value.compare(0, key.size(), key) == 0) {
            m_current = r;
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
    m_unfound.reset();
    // The mapping shows the file as it is now, so the copy is of the record as stored.
    if (!m_current || *m_current >= m_file->recordCount())
        throw Error("В таблице " + m_tableName + " нет текущей записи для правки.");
    m_pending = std::string(m_file->recordBytes(*m_current));
    m_pendingIsInsert = false;
}

void Table::insert()
{
    file();
    if (m_pending)
        throw Error("Таблица " + m_tableName + ": запись уже правится; её нужно сохранить или отменить.");
    m_pending = m_file->blankRecord();
    m_pendingIsInsert = true;
}

void Table::setField(std::string_view name, const Value &value)
{
    const std::size_t f = column(name);
    if (!m_pending)
        throw Error("Таблица " + m_tableName + ": запись не правится, поле " + std::string(name) +
                    " задать нельзя.");
    m_file->encodeInto(*m_pending, f, value, m_tableName);
}

void Table::post()
{
    file();
    if (!m_pending)
        throw Error("Таблица " + m_tableName + ": нечего сохранять.");
    try {
        write();
    } catch (const Error &) {
        // A locate looks through the open descriptor only; the write looks at the path and
        // refuses a file that another program put in its place. A new record goes into that
        // file when it has the same fields; an edited one belonged to the old file.
        if (!m_pendingIsInsert || m_file->diskState() != DbfFile::DiskState::Replaced)
            throw;
        followDisk(true);
        write();
    }
    m_unfound.reset();  // the key has its record now
    m_pending.reset();
    m_pendingIsInsert = false;
}

void Table::write()
{
    if (!m_pendingIsInsert) {
        m_file->rewriteRecord(*m_current, *m_pending);
    } else if (m_unfound) {
        m_current = m_file->appendUnlessAppended(*m_pending, m_unfound->field, m_unfound->key,
                                                 m_unfound->count).record;
    } else {
        m_current = m_file->appendRecord(*m_pending);
    }
}

void Table::cancel() noexcept
{
    m_pending.reset();
    m_pendingIsInsert = false;
}

}  // namespace engine

#include "engine/sql_executor.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/error.h"
#include "engine/table_path.h"
#include "engine/system_reason.h"
#include "engine/field_codec.h"
#include "engine/like_pattern.h"

namespace engine {
namespace {

// One condition of a select, prepared for the table: its value turned into the bytes or the
// number it is compared with, once.
class RecordCondition {
public:
    RecordCondition(const SqlCondition &condition, const DbfFile &file, std::size_t field,
                    const Value &value)
        : m_field(field), m_info(file.fields()[field]), m_op(condition.op)
    {
        const bool textual = m_op == CompareOp::Like || isText(m_info.type);
        if (isNull(value)) {
            m_impossible = true;
            return;
        }
        if (textual) {
            std::string text;
            if (const auto *s = std::get_if<std::string>(&value))
                text = *s;
            else if (const auto *d = std::get_if<double>(&value))
                text = formatNumber(*d);
            else
                throw Error("Значение для поля " + m_info.name + " таблицы " + file.path() +
                            " должно быть текстом.");
            const auto encoded = encodeText(text, file.codepage());
            if (!encoded) {
                m_impossible = true;  // a character the table cannot hold matches nothing
                return;
            }
            // In a codepage of two-byte characters (CP932, ...) a second byte may be a Latin
            // letter's: LIKE is matched there on the decoded text, character by character.
            m_decodeFirst = m_op == CompareOp::Like && !file.codepage().singleByte() &&
                            file.codepage() != Codepage::Utf8;
            m_codepage = file.codepage();
            if (m_decodeFirst)
                m_like.emplace(text, true);
            else if (m_op == CompareOp::Like)
                m_like.emplace(*encoded, file.codepage() == Codepage::Utf8);
            else
                m_key = std::string(trimPadding(*encoded));
            return;
        }
        switch (m_info.type) {
        case FieldType::Numeric:
        case FieldType::Float:
        case FieldType::Integer:
        case FieldType::Double:
        case FieldType::Currency:
            if (const auto *d = std::get_if<double>(&value)) {
                m_number = *d;
            } else if (const auto *s = std::get_if<std::string>(&value)) {
                const auto n = parseStrictNumber(trimBlanks(*s), true);
                if (!n)
                    throw Error("Значение «" + *s + "» нельзя сравнить с числовым полем " +
                                m_info.name + " таблицы " + file.path() + ": это не число.");
                m_number = *n;
            } else {
                throw Error("Значение для поля " + m_info.name + " таблицы " + file.path() +
                            " должно быть числом.");
            }
            break;
        case FieldType::Date:
            if (const auto *d = std::get_if<Date>(&value)) {
                m_date = *d;
            } else if (const auto *s = std::get_if<std::string>(&value)) {
                std::string digits;
                for (char c : *s)
                    if (c != '-')
                        digits += c;
                const auto date = parseDateDigits(digits);
                if (!date || (s->size() != 8 && s->size() != 10))
                    throw Error("Значение «" + *s + "» нельзя сравнить с полем даты " +
                                m_info.name + " таблицы " + file.path() +
                                ": это не дата ГГГГ-ММ-ДД.");
                m_date = *date;
            } else {
                throw Error("Значение для поля " + m_info.name + " таблицы " + file.path() +
                            " должно быть датой.");
            }
            break;
        case FieldType::Logical:
            if (const auto *b = std::get_if<bool>(&value)) {
                m_flag = *b;
            } else if (const auto *s = std::get_if<std::string>(&value)) {
                const Value v = decodeField(*s, m_info, Codepage::Utf8, file.path());
                if (isNull(v))
                    m_impossible = true;
                else
                    m_flag = std::get<bool>(v);
            } else {
                throw Error("Значение для поля " + m_info.name + " таблицы " + file.path() +
                            " должно быть логическим.");
            }
            break;
        case FieldType::Memo:
        case FieldType::VarChar:
            if (const auto *s = std::get_if<std::string>(&value))
                m_key = std::string(trimPadding(*s));
            else if (const auto *d = std::get_if<double>(&value))
                m_key = formatNumber(*d);
            else
                throw Error("Значение для поля " + m_info.name + " таблицы " + file.path() +
                            " должно быть текстом.");
            break;
        default:
            // Dates and times, bytes: compared as their text.
            if (const auto *s = std::get_if<std::string>(&value))
                m_key = *s;
            else
                throw Error("Значение для поля " + m_info.name + " таблицы " + file.path() +
                            " должно быть текстом.");
            break;
        }
    }

    bool impossible() const { return m_impossible; }
    // The equality key on a text field (the index can answer it), or nullptr.
    const std::string *textKey() const
    {
        return m_op == CompareOp::Equal && !m_like && !m_impossible && isText(m_info.type) ? &m_key
                                                                                          : nullptr;
    }
    std::size_t field() const { return m_field; }
    // The text a LIKE '%text%' looks for, or empty.
    std::string_view containedText() const
    {
        return m_like && !m_impossible && storedAsText() && !m_decodeFirst ? m_like->containedText()
                                                                           : std::string_view();
    }

    bool matches(const DbfFile &file, std::size_t record) const
    {
        if (m_impossible)
            return false;
        const std::string_view raw = file.fieldBytes(record, m_field);
        if (m_like && storedAsText() && m_decodeFirst)
            return likeOnDecodedText(raw);
        if (m_like && storedAsText())
            return m_like->matches(isText(m_info.type) ? trimPadding(raw) : trimBlanks(raw));
        if (isText(m_info.type))
            return trimPadding(raw) == m_key;
        return matchesValue(file, record);
    }

private:
    // The test on the field's value read by its type: out of the scan's loop, which it would
    // make too long to keep inline for the text fields.
    [[gnu::noinline]] bool matchesValue(const DbfFile &file, std::size_t record) const
    {
        const Value v = file.value(record, m_field);
        if (m_like && m_decodeFirst)
            return !isNull(v) && m_like->matches(valueText(v));
        if (m_like) {
            // What the value reads as, in the table's codepage as the pattern is.
            const auto encoded = encodeText(valueText(v), file.codepage());
            return !isNull(v) && encoded && m_like->matches(*encoded);
        }
        if (const auto *d = std::get_if<double>(&v))
            return *d == m_number;
        if (const auto *d = std::get_if<Date>(&v))
            return *d == m_date;
        if (const auto *b = std::get_if<bool>(&v))
            return *b == m_flag;
        if (isNull(v))
            return false;
        return trimPadding(valueText(v)) == m_key;
    }

    // Whether the field's bytes are the text a LIKE matches (C, N, F, D, L), not a binary or
    // memo value that is read first.
    bool storedAsText() const
    {
        return isText(m_info.type) || isNumberText(m_info.type) || m_info.type == FieldType::Date ||
               m_info.type == FieldType::Logical;
    }
    static std::string valueText(const Value &v)
    {
        if (const auto *s = std::get_if<std::string>(&v))
            return *s;
        if (const auto *d = std::get_if<double>(&v))
            return formatNumber(*d);
        if (const auto *t = std::get_if<DateTime>(&v))
            return formatDateTime(*t);
        if (const auto *b = std::get_if<Bytes>(&v))
            return b->bytes;
        return {};
    }

    // Out of the way of the byte comparisons above, which every record of a scan goes through.
    [[gnu::noinline]] bool likeOnDecodedText(std::string_view raw) const
    {
        return m_like->matches(
            decodeText(isText(m_info.type) ? trimPadding(raw) : trimBlanks(raw), m_codepage));
    }

    std::size_t m_field;
    FieldInfo m_info;
    CompareOp m_op;
    bool m_impossible = false;
    std::optional<LikePattern> m_like;
    bool m_decodeFirst = false;  // m_like is over UTF-8, the field decoded first
    Codepage m_codepage = Codepage::Cp866;
    std::string m_key;
    double m_number = 0;
    Date m_date;
    bool m_flag = false;
};

std::size_t requireField(const DbfFile &file, const std::string &name)
{
    const int index = file.fieldIndex(name);
    if (index < 0)
        throw Error("В таблице " + file.path() + " нет поля " + name + ".");
    return std::size_t(index);
}

// The LIKE '%text%' condition a select may answer by one search over the records, or nullptr.
const RecordCondition *containedScan(const std::vector<RecordCondition> &conditions)
{
    for (const RecordCondition &c : conditions)
        if (!c.containedText().empty())
            return &c;
    return nullptr;
}

}  // namespace

std::string resolveTablePath(const std::string &baseDirectory, const std::string &file)
{
    if (!file.empty() && file[0] == '/')
        return file;
    if (baseDirectory.empty())
        return file;
    if (baseDirectory.back() == '/')
        return baseDirectory + file;
    return baseDirectory + "/" + file;
}

namespace {

// The records of the file that the statement selects.
std::unique_ptr<ResultSet> pickRecords(std::shared_ptr<DbfFile> file, const SelectStatement &select,
                                       const std::map<std::string, Value> &params)
{
    // A statement in a write session of this process sees what it appended, in the file.
    if (file->writing())
        file->writeAppended();
    std::vector<std::size_t> columns;
    if (select.fields.empty()) {
        for (std::size_t i = 0; i < file->fields().size(); ++i)
            columns.push_back(i);
    } else {
        for (const std::string &name : select.fields)
            columns.push_back(requireField(*file, name));
    }
    std::vector<RecordCondition> conditions;
    for (const SqlCondition &c : select.conditions) {
        const std::size_t field = requireField(*file, c.field);
        Value value = c.value.text;
        if (c.value.isParameter) {
            const auto it = params.find(c.value.text);
            if (it == params.end())
                throw Error("Не задано значение параметра :" + c.value.text + ".");
            value = it->second;
        }
        conditions.emplace_back(c, *file, field, value);
    }
    PickedRecords records;
    bool impossible = false;
    const RecordCondition *keyed = nullptr;
    for (const RecordCondition &c : conditions) {
        impossible = impossible || c.impossible();
        if (!keyed && c.textKey())
            keyed = &c;
    }
    auto matchesAll = [&](std::size_t r) {
        for (const RecordCondition &c : conditions)
            if (&c != keyed && !c.matches(*file, r))
                return false;
        return true;
    };
    if (impossible) {
        // nothing matches
    } else if (keyed) {
        const KeyIndex &index = file->index(keyed->field());
        for (std::uint32_t r = index.first(*keyed->textKey()); r != KeyIndex::kNone; r = index.next(r))
            if (matchesAll(r))
                records.push_back(r);
    } else if (const RecordCondition *scanned = containedScan(conditions)) {
        // One search for the text over all records; each record holding it is then checked
        // whole (LIKE's own rule and every other condition).
        for (const std::size_t r : file->liveRecordsHolding(scanned->field(), scanned->containedText()))
            if (matchesAll(r))
                records.push_back(std::uint32_t(r));
        file->releaseResident();  // a scan of the whole file keeps none of it in memory
    } else {
        records.expect(conditions.empty() ? file->recordCount() : 0);
        for (const std::size_t r : file->liveRecords(0, DbfFile::Pages::Release))
            if (matchesAll(r))
                records.push_back(std::uint32_t(r));
        file->releaseResident();
    }
    return std::make_unique<ResultSet>(std::move(file), std::move(columns), std::move(records),
                                       conditions.empty());
}

}  // namespace

std::unique_ptr<ResultSet> runSelect(const SelectStatement &select, FileCache &files,
                                     const std::string &baseDirectory,
                                     const std::map<std::string, Value> &params)
{
    return runSelect(select, files.open(resolveTablePath(baseDirectory, select.file)), files,
                     params);
}

std::unique_ptr<ResultSet> runSelect(const SelectStatement &select, std::shared_ptr<DbfFile> file,
                                     FileCache &files, const std::map<std::string, Value> &params)
{
    // Writers that lock the file wait while its records are picked; what one wrote since the
    // cache looked at the file is taken in first, under the lock.
    std::optional<PosixFile::SharedLock> lock(std::in_place, file->systemFile(), kReaderWaitMs);
    if (std::shared_ptr<DbfFile> afresh =
            files.upToDate(file, DbfFile::Through::Path, FileCache::Look::Afresh)) {
        lock.reset();
        file = std::move(afresh);
        lock.emplace(file->systemFile(), kReaderWaitMs);
    }
    try {
        return pickRecords(file, select, params);
    } catch (const Error &) {
        // A program that writes without the lock may have cut or moved the records under the
        // scan: that is what the user is told, not a damaged file.
        if (file->diskState(DbfFile::Through::Descriptor) != DbfFile::DiskState::Same)
            throw changedWhileRead(file->path());
        throw;
    }
}

void runCreate(const CreateStatement &create, const std::string &baseDirectory, Codepage codepage)
{
    const std::string path = resolveTablePath(baseDirectory, create.file);
    // Never a second table beside one whose name differs only in letter case.
    if (const std::string existing = findTableFile(path); existing != path)
        throw Error("Таблица уже существует: " + existing);
    const std::string header = buildHeader(create.fields, codepage) + '\x1A';
    // The table is written under a temporary name and then linked to its own, so another
    // program never sees it half written, and an existing table is never replaced.
    std::string temporary = path + ".XXXXXX";
    const int fd = mkstemp(temporary.data());
    if (fd < 0) {
        if (access(path.c_str(), F_OK) == 0)
            throw Error("Таблица уже существует: " + path);
        throw Error("Не удаётся создать таблицу " + path + ": " + systemReason(errno));
    }
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    const ssize_t written = write(fd, header.data(), header.size());
    const bool closed = ::close(fd) == 0;
    if (written != ssize_t(header.size()) || !closed) {
        ::unlink(temporary.c_str());
        throw Error("Не удаётся записать таблицу " + path + ".");
    }
    if (link(temporary.c_str(), path.c_str()) != 0) {
        const int error = errno;
        if (error == EEXIST) {
            ::unlink(temporary.c_str());
            throw Error("Таблица уже существует: " + path);
        }
        // A file system without links (a FAT flash drive): the temporary file takes the name,
        // unless a table appeared there meanwhile.
        if (access(path.c_str(), F_OK) == 0) {
            ::unlink(temporary.c_str());
            throw Error("Таблица уже существует: " + path);
        }
        if (rename(temporary.c_str(), path.c_str()) != 0) {
            ::unlink(temporary.c_str());
            throw Error("Не удаётся создать таблицу " + path + ": " + systemReason(error));
        }
    } else {
        ::unlink(temporary.c_str());
    }
    if (languageByte(codepage) == 0) {
        // A codepage without a language byte (UTF-8): other programs read it from a .cpg file
        // beside the table.
        const int cpg = ::open(codepageFilePath(path).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (cpg >= 0) {
            const std::string name = codepageName(codepage);
            const ssize_t ignored = write(cpg, name.data(), name.size());
            (void)ignored;
            ::close(cpg);
        }
    }
}

}  // namespace engine

#pragma once
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/codepage.h"
#include "engine/file_cache.h"
#include "engine/value.h"

namespace engine {

class DbfFile;  // engine-internal file access

enum class LocateMode {
    Prefix,      // the first record whose field begins with the text (case-sensitive)
    WholeValue,  // the first record whose field equals the text, trailing blanks ignored
};

// The shared table: a cursor over one dBase file opened by its full path.
//
// A record changes only at post(): edit() and insert() fill a pending copy that setField()
// writes into. post() writes the whole record at once, then (for an insert) the end-of-file
// mark and the header's record count and date, under an exclusive lock on the file, re-reading
// the header first so that two running programs never overwrite each other's records.
//
// Locate, then insert when nothing was found, is how a record is saved once per key. Another
// program may save the same key between the two: so a WholeValue locate on field F for key K
// that finds nothing is remembered (until any other locate, edit() or close()), and the post()
// of an insert that follows looks, under the lock, through the records appended since that
// locate; when one holds K in F (trailing blanks ignored), the new record is written over it,
// as an edit in place, instead of appended. The cursor is then on that record.
class Table {
public:
    // Opens its file through `files` (the process's shared cache unless told).
    explicit Table(FileCache &files = sharedFileCache());
    ~Table();
    Table(const Table &) = delete;
    Table &operator=(const Table &) = delete;

    // Throws Error when the table is open and the name differs from the current one.
    void setTableName(std::string path);
    const std::string &tableName() const { return m_tableName; }

    void open();             // throws Error: missing, damaged or foreign file
    void close() noexcept;   // cancels a pending edit or insert; safe twice
    bool active() const { return m_file != nullptr; }

    // Makes current the first record (in record order, deleted ones skipped) that matches;
    // returns whether one was found. WholeValue uses an in-memory index built on first use.
    bool locate(std::string_view fieldName, std::string_view text, LocateMode mode);
    // A WholeValue locate by a text field's stored bytes in this table's codepage (trailing
    // padding ignored), as another table of the same codepage holds them: the same as
    // locate() of their text where decodesBack(bytes) holds, without decoding and encoding.
    bool locateStored(std::string_view fieldName, std::string_view bytes);
    // A hint that locateStored(fieldName, bytes) follows soon (KeyIndex::prefetch()); for a
    // text field of an open table, else it does nothing.
    void prefetchStored(std::string_view fieldName, std::string_view bytes, bool record);

    // Field of the current record (or of the pending copy while editing or inserting).
    Value field(std::string_view name) const;
    // The table's fields. The references stay valid while the table is open, also when
    // another program appends to the file meanwhile.
    const FieldInfo &fieldInfo(std::string_view name) const;  // throws Error naming the field
    const std::vector<FieldInfo> &fields() const;
    Codepage codepage() const;  // of the open table; throws Error when closed

    void edit();    // pending copy of the current record; throws without a current record
    void insert();  // pending blank record, appended at post()
    // Throws Error naming the field and the value: text longer than a C field, a number that
    // does not fit N(w,d), a value of the wrong kind.
    void setField(std::string_view name, const Value &value);
    void post();             // throws Error; nothing is written when it throws
    void cancel() noexcept;  // drops the pending copy
    bool editing() const { return m_pending.has_value(); }

private:
    FileCache &m_files;
    std::string m_tableName;
    std::shared_ptr<DbfFile> m_file;  // shared with the queries on the same file
    std::vector<FieldInfo> m_fields;  // as opened; what fields() and fieldInfo() refer to
    const DbfFile &file() const;  // throws Error when closed
    std::size_t column(std::string_view name) const;  // throws Error naming the field
    // Takes in what other programs wrote since the last look; with replacedToo it also looks
    // at the path for another file put there (a stat more).
    void followDisk(bool replacedToo);
    // The first record of the text field f holding key (encoded, padding trimmed) or nothing.
    bool locateText(std::size_t f, std::string_view key);
    void write();  // the pending record into the file
    // The pending record's bytes: setField() encodes into it, so post() writes what was checked.
    std::optional<std::string> m_pending;
    std::optional<std::size_t> m_current;   // record number in the file, 0-based
    bool m_pendingIsInsert = false;
    // The last WholeValue locate that found nothing: its field, its key (encoded, trimmed)
    // and how many records it looked through (0 once another file took the place of that one).
    struct Unfound {
        std::size_t field;
        std::string key;
        std::size_t count;
    };
    std::optional<Unfound> m_unfound;
};

}  // namespace engine

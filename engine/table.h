#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/codepage.h"
#include "engine/open_files.h"
#include "engine/value.h"

namespace engine {

class DbfFile;  // engine-internal file access
class KeyIndex;

enum class LocateMode {
    Prefix,      // the first record whose field begins with the text (case-sensitive)
    WholeValue,  // the first record whose field equals the text, trailing blanks ignored
};

// The shared table: a cursor over one dBase file opened by its full path.
//
// A record changes only at post(): edit() and insert() fill a pending copy that setField()
// writes into. post() writes the whole record at once, then (for an insert) the end-of-file
// mark and the header's record count and date, under an exclusive lock on the file, having
// taken in first what other programs wrote, so that two running programs never overwrite each
// other's records.
//
// A post never trusts a record number found before its lock. Under the lock, an edit checks
// that its record still holds what the locate looked for (the same record when the file is
// unchanged since); when the file changed since the locate, the locate runs again there, and
// the edit goes to the record found (its fields set by setField() over the record as stored
// now), or becomes an insert when there is none. Locate, then insert when nothing was found,
// is how a record is saved once per key: the post of an insert that follows a WholeValue
// locate on field F for key K which found nothing (the last locate, no edit() between) looks
// for K in F again under the lock, through the whole file; a record found there takes the
// new record's bytes, as an edit in place, instead of an append. The cursor is then on it.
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
    // The same with storedHash(bytes) worked out already (for its prefetches).
    bool locateStored(std::string_view fieldName, std::string_view bytes, std::uint64_t hash);
    // For a run of locates by stored bytes: the hash of the bytes (padding ignored) that
    // locateStored and prefetchStored take, and a request to the processor to fetch what
    // locateStored of bytes of that hash in the text field numbered `field` will read: without
    // `record`, the key's place in the field's index; with it (best a little later, once that
    // has come) the first bytes of the record the locate most likely finds. Nothing where the
    // table is closed or the field's index is not made yet; it changes nothing, never fails.
    static std::uint64_t storedHash(std::string_view bytes);
    void prefetchStored(std::size_t field, std::uint64_t hash, bool record) const noexcept;

    // Read-only look-ups of many keys in a row by a text field's stored bytes: the record
    // locateStored() would find, without making it current, and that record's fields. A key's
    // hash is worked out once for its prefetches and its look-up; fields are named once, by
    // position. Valid while the table stays open, nothing writes into it and nothing takes in
    // another program's change (a locate or a select of the file may): the caller holds the
    // file meanwhile, and sees such a change afterwards. Being read-only, the look-ups of one
    // StoredLookup may run on several threads at once.
    class StoredLookup {
    public:
        static constexpr std::uint32_t kNone = 0xFFFFFFFFu;
        static std::uint64_t hash(std::string_view key);  // key: stored bytes, padding trimmed
        // Asks the processor to fetch what first() will read for a key of that hash: without
        // record, its place in the index; with it (best a little later, once that has come)
        // the first bytes of the record first() most likely finds. Never fails.
        void prefetch(std::uint64_t hash, bool record) const;
        std::uint32_t first(std::string_view key, std::uint64_t hash) const;  // or kNone
        // Of a record first() gave: the field's stored bytes, and its value as field() gives it.
        std::string_view fieldBytes(std::uint32_t record, std::size_t field) const;
        Value value(std::uint32_t record, std::size_t field) const;
        // The look-up by what a text field `width` bytes wide holds of the field (see
        // engine::heldBytes; trailing blanks dropped) of the records whose field it cuts: the
        // first of them in record order for a key cut so. Made on first use (by the calling
        // thread: ask before look-ups on others) and kept with the field's index.
        StoredLookup held(std::size_t width) const;

    private:
        friend class Table;
        StoredLookup(const DbfFile &file, const KeyIndex &index) : m_file(file), m_index(index) {}
        static constexpr std::size_t kPrefetchedBytes = 256;  // of a record
        const DbfFile &m_file;
        const KeyIndex &m_index;
    };
    // Throws Error when the table is closed or has no such text field; takes in what other
    // programs wrote since the last look, as locateStored() does.
    StoredLookup storedLookup(std::string_view fieldName);
    // The position of a field among fields(); throws Error naming the field.
    std::size_t fieldNumber(std::string_view name) const { return column(name); }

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
    // Sets the C field `name` from the C field `fromName` of the current record of the open
    // table `from`, as setField() of that value cut by heldText() to this field would, by its
    // stored bytes: where both tables have the same single-byte codepage, neither field has
    // null flags and the bytes read back as themselves. Returns false, setting nothing, where
    // that does not hold (the caller then sets the value). Throws Error as setField() and
    // field() do.
    bool setHeldBytes(std::string_view name, const Table &from, std::string_view fromName);
    // Sets the N or F field `name` from the N or F field `fromName` of from's current record,
    // as setField() of its value would, by its stored bytes: where both have the same
    // decimals and the bytes are the digits this engine writes for their number (at most 15
    // of them). Returns false, setting nothing, otherwise. Throws Error as setField() does.
    bool setStoredNumber(std::string_view name, const Table &from, std::string_view fromName);
    // The same for a locate: locate(name, <that value cut by heldText() to this field>,
    // WholeValue), by the stored bytes; nothing (no locate run) where they cannot tell.
    std::optional<bool> locateHeld(std::string_view name, const Table &from, std::string_view fromName);
    void post();             // throws Error; nothing is written when it throws
    void cancel() noexcept;  // drops the pending copy
    bool editing() const { return m_pending.has_value(); }

    // Many posts as one write: while a batch lives, the first locate or post takes the file's
    // lock and looks at the file once; the locates and posts after it run under that lock
    // (what they find is what the file holds), the records edited one after another go
    // together, the records appended together (see DbfFile::rewriteLocked), the header's
    // count and date once,
    // when the batch lets the lock go: at flush(),
    // every kBatchPosts posts, at its end, or at close(). A batch never waits for the user
    // with the lock held: flush() before a message, so every record posted before it is in
    // the file, counted, while the message shows. Throws as post() does.
    class Batch {
    public:
        explicit Batch(Table &table) noexcept : m_table(table) { ++m_table.m_batches; }
        ~Batch();  // lets the lock go; an error then is not thrown (the one on the way is told)
        Batch(const Batch &) = delete;
        Batch &operator=(const Batch &) = delete;
        void flush() { m_table.releaseFile(); }
    private:
        Table &m_table;
    };
    static constexpr std::size_t kBatchPosts = 1024;

private:
    FileCache &m_files;
    std::string m_tableName;
    std::shared_ptr<DbfFile> m_file;  // shared with the queries on the same file
    std::vector<FieldInfo> m_fields;  // as opened; what fields() and fieldInfo() refer to
    const DbfFile &file() const;  // throws Error when closed
    std::size_t column(std::string_view name) const;  // throws Error naming the field
    static constexpr std::size_t kColumnHints = 32;
    // Field positions last found by column() (see there), -1 for none; all fields of the open
    // file are those of m_fields, so a position is checked against its name there.
    mutable std::array<int, kColumnHints> m_columnHints = filledHints();
    static constexpr std::array<int, kColumnHints> filledHints()
    {
        std::array<int, kColumnHints> hints{};
        hints.fill(-1);
        return hints;
    }
    // Takes in what other programs wrote since the last look; with replacedToo it also looks
    // at the path for another file put there (a stat more).
    void followDisk(bool replacedToo);
    // Takes `file`, the path's file opened afresh (FileCache::upToDate), in place of the open
    // one; throws Error when its fields are not the same.
    void reopen(std::shared_ptr<DbfFile> file);
    // Begins the file's write session (afresh where the open object no longer stands for the
    // file); held, in a batch, until releaseFile().
    void holdFile();
    void releaseFile();
    // The first record of the text field f holding key (encoded, padding trimmed) or nothing.
    bool locateText(std::size_t f, std::string_view key);
    bool locateText(std::size_t f, std::string_view key, std::uint64_t hash);
    // What the last locate looked for, run again on the file as it is now.
    std::optional<std::size_t> locateAgain() const;
    bool holdsLocated(std::size_t record) const;
    // The stored bytes of field fromName of from's current record as heldText() cuts their
    // text to this table's field f, trailing blanks dropped; nothing where the bytes cannot
    // tell (see setHeldBytes).
    std::optional<std::string_view> heldBytesOf(std::size_t f, const Table &from,
                                                std::string_view fromName) const;
    void writeHeld();  // the pending record into the file, in its write session
    // The pending record's bytes: setField() encodes into it, so post() writes what was checked.
    std::optional<std::string> m_pending;
    std::vector<bool> m_set;        // the fields setField() wrote into the pending copy
    std::string m_editedFrom;       // the record as it was when edit() copied it
    std::optional<std::size_t> m_current;   // record number in the file, 0-based
    bool m_pendingIsInsert = false;
    // The last locate: its field, its key (encoded; trimmed for WholeValue), its mode, the
    // file's generation it looked in and whether it found a record (the current one).
    struct Located {
        std::size_t field;
        std::string key;
        LocateMode mode;
        std::uint64_t generation;
        bool found;
    };
    std::optional<Located> m_located;
    int m_batches = 0;            // open Batch scopes
    bool m_holding = false;       // the file's write session held for a batch
    std::size_t m_heldPosts = 0;  // posts in the held session
};

}  // namespace engine

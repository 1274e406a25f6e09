#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/codepage.h"
#include "engine/dbf_header.h"
#include "engine/file_freshness.h"
#include "engine/file_mapping.h"
#include "engine/key_index.h"
#include "engine/memo_file.h"
#include "engine/posix_file.h"
#include "engine/value.h"

namespace engine {

// One open dBase file: its header, its counted records (read through a mapping of the file),
// its codepage, the indexes built on its fields, and the writes that change it. The system's
// side (reads and writes at an offset, the lock) is the PosixFile it holds; whether the file
// on disk is still the one read, its FileFreshness.
//
// Writes go to the file at once, in a write session that holds an exclusive lock on it and
// began by taking in what other programs wrote; the mapping shows them at once.
class DbfFile {
public:
    // Opens the file (for writing when allowed). Throws Error: "Таблица не найдена: <path>",
    // unreadable, damaged or foreign file.
    explicit DbfFile(std::string path);
    ~DbfFile();
    DbfFile(const DbfFile &) = delete;
    DbfFile &operator=(const DbfFile &) = delete;

    const std::string &path() const { return m_file.path(); }
    const PosixFile &systemFile() const { return m_file; }  // for a reader's shared lock
    const std::vector<FieldInfo> &fields() const { return m_header.fields; }
    Codepage codepage() const { return m_codepage; }
    std::size_t recordCount() const { return m_count; }
    // Index of the field named (any letter case), or -1.
    int fieldIndex(std::string_view name) const;

    // Whether a record is marked deleted ('*'; ' ' is a live one, and so is 0x00, which some
    // tools write for it). Any other flag byte means
    // the records are not where the header puts them: throws Error naming the file and the
    // record, so nothing shifted is ever read as a record.
    bool deleted(std::size_t record) const
    {
        const char flag = recordBytes(record)[0];
        if (flag == ' ' || flag == '\0')
            return false;
        if (flag != '*')
            refuseFlag(record);
        return true;
    }
    std::string_view recordBytes(std::size_t record) const
    {
        if (record >= m_firstHeld)  // maybe written in this write session, not yet in the file
            return heldRecordBytes(record);
        return {m_map.data() + m_header.headerLength + record * m_header.recordLength,
                m_header.recordLength};
    }
    std::string_view fieldBytes(std::size_t record, std::size_t field) const
    {
        return recordBytes(record).substr(m_header.offsets[field],
                                          std::size_t(m_header.fields[field].width));
    }
    std::size_t fieldOffset(std::size_t field) const { return m_header.offsets[field]; }
    // The value of a field of a record: its bytes by the field's type, Visual FoxPro's null
    // flags and varying lengths, the memo file for a memo. A memo whose file is missing or
    // damaged reads as null. Throws Error as decodeField does.
    Value value(std::size_t record, std::size_t field) const
    {
        return valueIn(recordBytes(record), field);
    }
    // The same of a record's bytes held elsewhere (a record being edited).
    Value valueIn(std::string_view record, std::size_t field) const;
    // Writes a value into a field of a record's bytes held elsewhere, null flags and varying
    // lengths included. Throws Error as encodeField does, the record untouched.
    void encodeInto(std::string &record, std::size_t field, const Value &value,
                    const std::string &tableName) const;
    // Lays one field of `from` over `record` (both whole records of this file): its bytes and
    // its bits of the null flags, the rest of `record` as it was.
    void copyField(std::string &record, std::string_view from, std::size_t field) const;
    // Why the memo fields read as null ("no memo file X", damaged header), or empty.
    const std::string &memoProblem() const { return m_memoProblem; }
    // The records read so far leave the process's memory (see FileMapping::releaseResident).
    void releaseResident() const noexcept { m_map.releaseResident(); }
    // How many records a long read goes through between two such releases.
    static constexpr std::size_t kReleaseEvery = 1 << 16;
    // A record of blank fields (not deleted), the start of an insert: blanks, zero bytes in
    // binary fields, and nullable fields marked null.
    std::string blankRecord() const;

    // The numbers of live (not deleted) records, in record order, of the records counted
    // when it was made. With a text, only the records whose field holds it somewhere (one
    // search over the records' bytes finds them). Reading a record with a bad flag byte throws
    // as deleted() does. A pass over a whole large file may let the pages it read go every
    // kReleaseEvery records (Pages::Release); a search that stops early keeps them.
    enum class Pages { Keep, Release };
    class Records {
        // Where a walk stands: a copy in each iterator, so that a walk keeps it in registers.
        struct Scan {
            const DbfFile *file;
            std::size_t from, end, field;
            std::string_view text;  // the caller's, kept while the walk goes on
            bool release;
            std::size_t seek(std::size_t record) const;  // the first answer from record on, or end
            std::size_t seekText(std::size_t record) const;
        };
    public:
        class iterator {
        public:
            std::size_t operator*() const { return m_record; }
            iterator &operator++()
            {
                m_record = m_scan.seek(m_record + 1);
                return *this;
            }
            friend bool operator==(const iterator &a, const iterator &b) { return a.m_record == b.m_record; }
        private:
            friend class Records;
            iterator(const Scan &scan, std::size_t record) : m_scan(scan), m_record(record) {}
            Scan m_scan;
            std::size_t m_record;
        };
        iterator begin() const { return {m_scan, m_scan.seek(m_scan.from)}; }
        iterator end() const { return {m_scan, m_scan.end}; }
    private:
        friend class DbfFile;
        Records(const DbfFile &file, std::size_t from, Pages pages, std::size_t field,
                std::string_view text)
            : m_scan{&file, from, file.m_count, field, text, pages == Pages::Release} {}
        Scan m_scan;
    };
    // The live records from number `from` on.
    Records liveRecords(std::size_t from = 0, Pages pages = Pages::Keep) const
    {
        return {*this, from, pages, 0, {}};
    }
    // The live records whose field holds `text` (not empty) within its bytes.
    Records liveRecordsHolding(std::size_t field, std::string_view text) const
    {
        return {*this, 0, Pages::Keep, field, text};
    }

    // Whether the file on disk is still the one read, looked at now whatever a look found
    // (see FileFreshness::state): through the path, one stat (the count comes through the
    // mapping), or through the open descriptor, one fstat; in a write session Same. For the
    // checks that a file did not change while it was read; a reader that follows the disk
    // goes by FileCache::upToDate. Throws Error when the open file cannot be stat'ed.
    using DiskState = engine::DiskState;
    using Through = FileFreshness::Through;
    DiskState diskState(Through through) const { return m_freshness.state(through, 0, held()); }
    // Whether the file is taken as the same without a stat (see FileFreshness::knownSame):
    // in a write session, or found so in the look (see FileCache::currentLook).
    bool knownSame(Through through, std::uint64_t look) const
    {
        return m_freshness.knownSame(through, look);
    }
    // Brings this object up to date with the file by the one rule (see bringUpToDate): read
    // again, the indexes dropped, when another program changed it. False when it can no
    // longer stand for the file (replaced, cut short, laid out anew). FileCache::upToDate is
    // the step around it that opens the file afresh then.
    bool catchUp(Through through, std::uint64_t look)
    {
        return m_freshness.knownSame(through, look) || catchUpFromDisk(through, look);
    }

    // Equality index of a field, built on first use, kept current by this object's writes.
    const KeyIndex &index(std::size_t field);
    // The same where it is made already, else null; never builds it.
    const KeyIndex *madeIndex(std::size_t field) const noexcept
    {
        const auto made = m_indexes.find(field);
        return made == m_indexes.end() ? nullptr : made->second.get();
    }

    // A number that changes whenever the records are read from the disk again (another
    // program's change taken in); two objects never share one. A record number found while
    // it stays the same still names the same record.
    std::uint64_t generation() const { return m_generation; }

    // Writes go in a write session. Its start takes the exclusive lock and then looks at the
    // file once (a stat, whatever an earlier look found): what other programs wrote is read in, the indexes dropped and the
    // generation changed. Until its end the file is taken as unchanged (no other look), the
    // records written go to the file at once, and the header's record count and date are
    // written once, at the end, still under the lock. Sessions nest; one thread only.
    //
    // beginWrites() returns false, holding nothing, when this object can no longer stand for
    // the file: another file was put at the path, or this one was cut short or laid out anew
    // (the caller opens it afresh). Throws Error: read-only file, the lock refused.
    bool beginWrites();
    // Ends a session: the header written when the session changed the records, then the lock
    // let go (in every case). Throws Error when the header cannot be written; the records the
    // session appended are then cut off again, so that the table is as it was before them.
    void endWrites();
    void endWritesQuietly() noexcept;  // the same on a way out by an error; never throws
    // In a session: reads the file again (its generation changes), for when its records show
    // a change that its stamp did not. Throws Error when its layout is not the same any more.
    void rereadInSession();
    bool writing() const { return m_sessions > 0; }
    bool writable() const { return m_file.writable(); }

    // In a session. Throws Error (record gone, I/O). A write that fails leaves the file as it
    // was before it: an appended record cut off with the end mark put back, a rewritten one
    // given back its old bytes.
    //
    // The records a session appends go to the file together, with the end mark after them,
    // in one write; the records it rewrites one after another (each the neighbour after the
    // one before) go in one write too, before the appended ones. Both wait in memory until
    // another write of the session must come first (a rewrite of a record that is no such
    // neighbour, or of one rewritten already), the header at its end, a read of the file
    // itself (writeAppended), or kUnwrittenBytes of either; until then they are read from
    // memory (recordBytes and all that reads through it). A process killed meanwhile leaves
    // the table as the header counts it, with records as they were or as posted. Where a
    // write fails (no room, I/O), the waiting records are written once more one at a time, in
    // the order of their posts: those before the first that fails stay (counted), that one
    // and those after it are as they were before the session posted them, and the error goes
    // up as that post's own would have.
    void rewriteLocked(std::size_t record, std::string_view bytes);
    std::size_t appendLocked(std::string_view bytes);  // returns the new record's number
    // Writes the records still in memory (see above), so that the mapping and every byte
    // search over it show them. Throws Error as appendLocked.
    void writeAppended();
    static constexpr std::size_t kUnwrittenBytes = std::size_t(1) << 20;

    // One record in a session of its own. Throw Error.
    void rewriteRecord(std::size_t record, std::string_view bytes);
    std::size_t appendRecord(std::string_view bytes);

private:
    [[noreturn]] void refuseFlag(std::size_t record) const;
    void load();  // reads header and records from the file
    // What this object holds of the file, for its freshness: the bytes its records reach to
    // and the header's count, beside the count in the mapping.
    FileFreshness::Held held() const;
    bool catchUpFromDisk(Through through, std::uint64_t look);
    void requireWritable() const;
    // Cuts the records from number `records` on off the file and puts the end mark after
    // the last one kept. Never throws; returns the file's size after it (or 0, unknown).
    std::uint64_t cutBack(std::size_t records) noexcept;
    void writeHeaderCount();  // the count and date of the header, as the session left them
    Codepage findCodepage() const;
    void openMemo();
    Value memoValue(std::string_view raw, const FieldInfo &field) const;

    PosixFile m_file;
    DbfHeader m_header;
    Codepage m_codepage = Codepage::Cp866;
    bool m_codepageKnown = false;
    // The file as mapped: header, then the records (and room for appends past its end).
    FileMapping m_map;
    std::size_t m_count = 0;
    FileFreshness m_freshness{m_file};  // whether the file is still the one read
    std::map<std::size_t, std::unique_ptr<KeyIndex>> m_indexes;
    std::unique_ptr<MemoFile> m_memo;
    std::string m_memoProblem;
    std::uint64_t m_generation = 0;
    // The write session: its depth, its lock, the count the header on disk holds, whether the
    // header is to be written at the end, and the file's size after the session's writes.
    int m_sessions = 0;
    std::optional<PosixFile::Lock> m_lock;
    std::size_t m_countOnDisk = 0;
    bool m_headerDue = false;
    bool m_dateDue = false;  // the header's date is to be written whatever the count
    bool m_sessionWrote = false;
    std::uint64_t m_sizeWritten = 0;
    // The records appended in the session and not yet written, from record m_firstUnwritten
    // on (none: the largest number, so that recordBytes reads the mapping).
    mutable std::string m_blank;  // blankRecord(), once made
    std::string m_unwritten;
    std::size_t m_firstUnwritten = std::size_t(-1);
    // The records rewritten in the session and not yet written, from record m_firstRewritten
    // on, one after another: their bytes as posted and as the file holds them, and for each
    // how many of the unwritten appended records were posted before it.
    std::string m_rewritten, m_rewrittenFrom;
    std::vector<std::size_t> m_rewrittenAfter;
    std::size_t m_firstRewritten = std::size_t(-1);
    // The first record read from memory rather than the mapping: the lower of the two firsts.
    std::size_t m_firstHeld = std::size_t(-1);
    std::string_view heldRecordBytes(std::size_t record) const
    {
        const std::size_t length = m_header.recordLength;
        if (record >= m_firstUnwritten)  // appended in this write session
            return {m_unwritten.data() + (record - m_firstUnwritten) * length, length};
        if (record - m_firstRewritten < m_rewrittenAfter.size())  // rewritten in it
            return {m_rewritten.data() + (record - m_firstRewritten) * length, length};
        return {m_map.data() + m_header.headerLength + record * length, length};
    }
    // The waiting records, taken out of this object by writeAppended.
    struct Waiting {
        std::string appended, rewritten, rewrittenFrom;
        std::vector<std::size_t> rewrittenAfter;
        std::size_t firstAppended, firstRewritten;
    };
    // After a write of them together failed: the waiting records written again one at a time
    // in the order of their posts (see rewriteLocked); throws the error of the first that
    // fails, the file then as described there.
    void writeInPostOrder(const Waiting &waiting);
};

// Inline: a locate walks every record through it.
inline std::size_t DbfFile::Records::Scan::seek(std::size_t record) const
{
    if (!text.empty())
        return seekText(record);
    for (; record < end; ++record) {
        if (release && record % kReleaseEvery == 0 && record > from)
            file->releaseResident();
        if (!file->deleted(record))
            return record;
    }
    return end;
}

}  // namespace engine

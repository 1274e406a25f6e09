#include "engine/dbf_file.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <list>
#include <mutex>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "engine/error.h"
#include "engine/field_codec.h"
#include "engine/system_reason.h"
#include "engine/table_path.h"

namespace engine {
namespace {

// Holds an exclusive lock on an open file for the lifetime of the object.
class FileLock {
public:
    FileLock(int fd, const std::string &path) : m_fd(fd)
    {
        while (flock(m_fd, LOCK_EX) != 0) {
            if (errno != EINTR)
                throw Error("Не удаётся заблокировать таблицу " + path + " для записи.");
        }
    }
    ~FileLock() { flock(m_fd, LOCK_UN); }
    FileLock(const FileLock &) = delete;
    FileLock &operator=(const FileLock &) = delete;
private:
    int m_fd;
};

constexpr std::size_t kSampleRecords = 20000;

std::string cpgPath(const std::string &path, const char *extension)
{
    const std::size_t slash = path.find_last_of('/');
    const std::size_t dot = path.find_last_of('.');
    const std::size_t stem = (dot != std::string::npos && (slash == std::string::npos || dot > slash))
                                 ? dot
                                 : path.size();
    return path.substr(0, stem) + extension;
}

// Counts the forks of this process: a child sees a number its inherited files do not know.
std::atomic<unsigned> g_forks{0};

unsigned forkGeneration()
{
    static std::once_flag once;
    std::call_once(once, [] { pthread_atfork(nullptr, nullptr, [] { ++g_forks; }); });
    return g_forks.load();
}

// Room mapped past the end of the file for the records this process appends.
std::size_t mappingLength(std::size_t fileSize)
{
    return fileSize + std::max<std::size_t>(fileSize / 8, std::size_t(1) << 20);
}

}  // namespace

namespace {

DbfFile::Stamp stampOf(const struct stat &st)
{
    return {std::uint64_t(st.st_dev), std::uint64_t(st.st_ino), std::uint64_t(st.st_size),
            std::int64_t(st.st_mtim.tv_sec), std::int64_t(st.st_mtim.tv_nsec),
            std::int64_t(st.st_ctim.tv_sec), std::int64_t(st.st_ctim.tv_nsec)};
}

}  // namespace

DbfFile::DbfFile(std::string path) : m_path(std::move(path))
{
    m_fd = ::open(m_path.c_str(), O_RDWR | O_CLOEXEC);
    m_writable = m_fd >= 0;
    m_forkGeneration = forkGeneration();
    if (m_fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM))
        m_fd = ::open(m_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (m_fd < 0 && errno == EISDIR)
        throw Error("Файл " + m_path + " не является таблицей dBase: это каталог.");
    if (m_fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            throw Error("Таблица не найдена: " + m_path);
        throw Error("Не удаётся открыть таблицу " + m_path + ": " + systemReason(errno));
    }
    try {
        struct stat st{};
        if (fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode))
            throw Error("Файл " + m_path + " не является таблицей dBase.");
        load();
    } catch (...) {
        ::close(m_fd);
        throw;
    }
}

DbfFile::~DbfFile()
{
    m_indexes.clear();
    ::close(m_fd);
}

DbfFile::Stamp DbfFile::fileStamp() const
{
    struct stat st{};
    if (fstat(m_fd, &st) != 0)
        throw Error("Не удаётся прочитать таблицу " + m_path + ".");
    return stampOf(st);
}

void DbfFile::readAt(char *dest, std::size_t length, std::uint64_t offset) const
{
    while (length > 0) {
        const ssize_t n = pread(m_fd, dest, length, off_t(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw Error("Не удаётся прочитать таблицу " + m_path + ": файл обрезан или недоступен.");
        dest += n;
        length -= std::size_t(n);
        offset += std::uint64_t(n);
    }
}

void DbfFile::writeAt(const char *source, std::size_t length, std::uint64_t offset)
{
    while (length > 0) {
        const ssize_t n = pwrite(m_fd, source, length, off_t(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw Error("Не удаётся записать в таблицу " + m_path + ": " + systemReason(errno));
        source += n;
        length -= std::size_t(n);
        offset += std::uint64_t(n);
    }
}

void DbfFile::load()
{
    const Stamp stamp = fileStamp();
    if (stamp.size < kHeaderPrefix)
        parseHeader(std::string_view(), stamp.size, m_path);  // throws with the reason
    FileMapping map(m_fd, mappingLength(std::size_t(stamp.size)), m_path.c_str());
    DbfHeader header = parseHeader(std::string_view(map.data(), std::size_t(stamp.size)), stamp.size, m_path);
    const std::size_t count = header.completeRecords(stamp.size);
    // Readers of this object hold record numbers into it: a changed file is taken in place only
    // when it keeps its layout and every record it had.
    if (m_map.data() && (!header.sameLayout(m_header) || count < m_count))
        throw Error("Таблица " + m_path + " изменена другой программой: её нужно открыть заново.");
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
    m_stamp = stamp;
    m_ownWrite = false;
    m_indexes.clear();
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
}

Codepage DbfFile::findCodepage() const
{
    for (const char *extension : {".cpg", ".CPG", ".Cpg"}) {
        const int fd = ::open(cpgPath(m_path, extension).c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        char buffer[64];
        const ssize_t n = read(fd, buffer, sizeof buffer);
        ::close(fd);
        if (n > 0) {
            if (const auto named = codepageFromName(std::string_view(buffer, std::size_t(n))))
                return *named;
        }
        break;
    }
    if (const auto named = codepageFromLanguageByte(m_header.languageByte))
        return *named;
    CodepageGuess guess;
    const std::size_t sample = std::min(m_count, kSampleRecords);
    for (std::size_t r = 0; r < sample; ++r) {
        if (deleted(r))
            continue;
        for (std::size_t f = 0; f < m_header.fields.size(); ++f)
            if (m_header.fields[f].type == FieldType::Character)
                guess.add(fieldBytes(r, f));
    }
    return guess.result();
}

void DbfFile::refuseFlag(std::size_t record) const
{
    static const char kHex[] = "0123456789ABCDEF";
    const auto flag = static_cast<unsigned char>(recordBytes(record)[0]);
    throw Error("Файл " + m_path + " не является исправной таблицей dBase: у записи №" +
                std::to_string(record + 1) + " признак удаления 0x" + kHex[flag >> 4] +
                kHex[flag & 0xF] + " вместо пробела или «*»; записи лежат не там, где их " +
                "указывает заголовок.");
}

int DbfFile::fieldIndex(std::string_view name) const
{
    for (std::size_t i = 0; i < m_header.fields.size(); ++i) {
        const std::string &n = m_header.fields[i].name;
        if (n.size() == name.size() &&
            std::equal(n.begin(), n.end(), name.begin(), [](char a, char b) {
                return a == ((b >= 'a' && b <= 'z') ? char(b - 'a' + 'A') : b);
            }))
            return int(i);
    }
    return -1;
}

Value DbfFile::value(std::size_t record, std::size_t field) const
{
    return decodeField(fieldBytes(record, field), m_header.fields[field], m_codepage, m_path);
}

std::string DbfFile::blankRecord() const
{
    return std::string(m_header.recordLength, ' ');
}

DbfFile::DiskState DbfFile::diskState() const
{
    struct stat st{};
    if (stat(m_path.c_str(), &st) != 0)
        return DiskState::Replaced;
    return compareStamp(stampOf(st), true);
}

namespace {
int g_looks = 0;                 // open DiskLooks
std::uint64_t g_lookNumber = 1;  // the current look; 0 is never one
}  // namespace

DiskLook::DiskLook() noexcept
{
    ++g_looks;
    ++g_lookNumber;
}

DiskLook::~DiskLook()
{
    --g_looks;
    ++g_lookNumber;
}

void DiskLook::renew() noexcept { ++g_lookNumber; }

DbfFile::DiskState DbfFile::diskStateInLook() const
{
    if (g_looks > 0 && m_pathSameIn == g_lookNumber)
        return DiskState::Same;
    const DiskState state = diskState();
    if (g_looks > 0 && state == DiskState::Same)
        m_pathSameIn = m_descriptorSameIn = g_lookNumber;
    return state;
}

DbfFile::DiskState DbfFile::descriptorStateInLook() const
{
    if (g_looks > 0 && m_descriptorSameIn == g_lookNumber)
        return DiskState::Same;
    const DiskState state = descriptorState();
    if (g_looks > 0 && state == DiskState::Same)
        m_descriptorSameIn = g_lookNumber;
    return state;
}

DbfFile::DiskState DbfFile::descriptorState() const
{
    return compareStamp(fileStamp(), false);
}

DbfFile::DiskState DbfFile::compareStamp(const Stamp &now, bool readCount) const
{
    if (now.device != m_stamp.device || now.inode != m_stamp.inode)
        return DiskState::Replaced;
    if (now.size < m_header.headerLength + m_count * m_header.recordLength)
        return DiskState::Replaced;
    if (m_ownWrite) {
        // The times of our last write were not read back: they lie before the moment taken
        // right after it, while the lock still kept other programs out; later ones lie after.
        auto notLater = [&](std::int64_t sec, std::int64_t nsec) {
            return sec < m_ownWriteSec || (sec == m_ownWriteSec && nsec <= m_ownWriteNsec);
        };
        if (now.size != m_stamp.size || !notLater(now.mtimeSec, now.mtimeNsec) ||
            !notLater(now.ctimeSec, now.ctimeNsec))
            return DiskState::Changed;
        m_stamp = now;
        m_ownWrite = false;
    }
    if (!(now == m_stamp))
        return DiskState::Changed;
    if (!readCount)
        return DiskState::Same;
    // The mapping shows the header as it is in the file (the size above covers it): another
    // program's count written within the same tick of the clock is seen without a read.
    const char *countBytes = m_map.data() + 4;
    const std::uint32_t count = std::uint32_t(std::uint8_t(countBytes[0])) |
                                std::uint32_t(std::uint8_t(countBytes[1])) << 8 |
                                std::uint32_t(std::uint8_t(countBytes[2])) << 16 |
                                std::uint32_t(std::uint8_t(countBytes[3])) << 24;
    return count == m_header.recordCount ? DiskState::Same : DiskState::Changed;
}

void DbfFile::reload()
{
    load();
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
    if (!m_writable)
        throw Error("Таблица " + m_path + " открыта только для чтения: запись невозможна.");
}

void DbfFile::syncBeforeWrite()
{
    switch (diskState()) {
    case DiskState::Same:
        return;
    case DiskState::Changed:
        load();
        return;
    case DiskState::Replaced:
        // Writing on would go into a file no longer at the path, or over a shorter one.
        throw Error("Таблица " + m_path + " заменена другой программой: её нужно открыть заново.");
    }
}

void DbfFile::noteOwnWrite(std::uint64_t size)
{
    // Instead of a stat after every write: the file's size is known, its times are taken in at
    // the next look (see compareStamp).
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    m_stamp.size = size;
    m_ownWrite = true;
    m_ownWriteSec = std::int64_t(now.tv_sec);
    m_ownWriteNsec = std::int64_t(now.tv_nsec);
}

void DbfFile::ownDescriptor()
{
    if (m_forkGeneration == forkGeneration())
        return;
    // A lock taken through a descriptor inherited over fork() would be shared with the parent.
    const int fd = ::open(m_path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        throw Error("Не удаётся открыть таблицу " + m_path + " для записи: " + systemReason(errno));
    ::close(m_fd);
    m_fd = fd;
    m_forkGeneration = forkGeneration();
}

void DbfFile::rewriteRecord(std::size_t record, std::string_view bytes)
{
    requireWritable();
    ownDescriptor();
    const FileLock lock(m_fd, m_path);
    syncBeforeWrite();
    rewriteLocked(record, bytes);
}

void DbfFile::rewriteLocked(std::size_t record, std::string_view bytes)
{
    if (record >= m_count || bytes.size() != m_header.recordLength)
        throw Error("Запись, которую правят, исчезла из таблицы " + m_path + ".");
    // An index whose key changes for this record no longer knows the first record of the old key.
    for (auto it = m_indexes.begin(); it != m_indexes.end();) {
        const std::size_t f = it->first;
        const std::string_view before = trimPadding(fieldBytes(record, f));
        const std::string_view after =
            trimPadding(bytes.substr(m_header.offsets[f], std::size_t(m_header.fields[f].width)));
        if (before != after || (bytes[0] == '*') != deleted(record))
            it = m_indexes.erase(it);
        else
            ++it;
    }
    const std::size_t offset = m_header.headerLength + record * m_header.recordLength;
    writeAt(bytes.data(), bytes.size(), offset);
    char date[3];
    stampDate(date);
    if (std::memcmp(m_map.data() + 1, date, 3) != 0)
        writeAt(date, 3, 1);
    noteOwnWrite(m_stamp.size);
}

std::size_t DbfFile::appendRecord(std::string_view bytes)
{
    requireWritable();
    ownDescriptor();
    const FileLock lock(m_fd, m_path);
    syncBeforeWrite();
    return appendLocked(bytes);
}

DbfFile::Written DbfFile::appendUnlessAppended(std::string_view bytes, std::size_t field,
                                                std::string_view key, std::size_t since)
{
    requireWritable();
    ownDescriptor();
    const FileLock lock(m_fd, m_path);
    syncBeforeWrite();  // takes in what other programs appended meanwhile
    const bool textual = m_header.fields[field].type == FieldType::Character ||
                         m_header.fields[field].type == FieldType::Other;
    for (std::size_t r = since; r < m_count; ++r) {
        const std::string_view raw = fieldBytes(r, field);
        if (!deleted(r) && trimPadding(textual ? raw : trimBlanks(raw)) == key) {
            rewriteLocked(r, bytes);
            return {r, false};
        }
    }
    return {appendLocked(bytes), true};
}

std::size_t DbfFile::appendLocked(std::string_view bytes)
{
    if (bytes.size() != m_header.recordLength)
        throw Error("Запись не по размеру таблицы " + m_path + ".");
    if (m_count >= 0xFFFFFFFEu)
        throw Error("Таблица " + m_path + " заполнена до предела.");
    const std::size_t record = m_count;
    const std::size_t offset = m_header.headerLength + record * m_header.recordLength;
    std::string tail(bytes);
    tail += '\x1A';
    // The record and the end mark go first, the count after them: a write cut short leaves at
    // most an uncounted tail, never a counted half record.
    writeAt(tail.data(), tail.size(), offset);
    char update[7];
    stampDate(update);
    const std::uint32_t count = std::uint32_t(record + 1);
    for (int i = 0; i < 4; ++i)
        update[3 + i] = char((count >> (8 * i)) & 0xFF);
    writeAt(update, sizeof update, 1);
    if (offset + tail.size() > m_map.length())
        m_map = FileMapping(m_fd, mappingLength(offset + tail.size()), m_path.c_str());
    m_count = record + 1;
    m_header.recordCount = count;
    for (auto &[field, index] : m_indexes)
        index->add(std::uint32_t(record));
    noteOwnWrite(std::max<std::uint64_t>(m_stamp.size, offset + tail.size()));
    return record;
}

std::shared_ptr<DbfFile> sharedDbfFile(const std::string &requested)
{
    const std::string path = findTableFile(requested);
    static std::mutex mutex;
    static std::list<std::shared_ptr<DbfFile>> open;  // most recently used first
    constexpr std::size_t kKept = 8;
    const std::lock_guard<std::mutex> guard(mutex);
    for (auto it = open.begin(); it != open.end(); ++it) {
        if ((*it)->path() != path)
            continue;
        std::shared_ptr<DbfFile> file = *it;
        open.erase(it);
        switch (file->diskStateInLook()) {
        case DbfFile::DiskState::Same:
            break;
        case DbfFile::DiskState::Changed:
            try {
                file->reload();
            } catch (const Error &) {
                file = std::make_shared<DbfFile>(path);
            }
            break;
        case DbfFile::DiskState::Replaced:
            file = std::make_shared<DbfFile>(path);
            break;
        }
        open.push_front(file);
        return file;
    }
    auto file = std::make_shared<DbfFile>(path);
    open.push_front(file);
    if (open.size() > kKept)
        open.pop_back();
    return file;
}


Codepage codepageOfTable(const std::string &path)
{
    return sharedDbfFile(path)->codepage();
}

}  // namespace engine

#pragma once
#include <cstdint>

#include "engine/error.h"
#include "engine/posix_file.h"

namespace engine {

// Whether the file on disk is still the one read: the same, changed (size, time or header
// count differ: read it again) or replaced (another file at the path, none, or this one cut
// short: open it afresh).
enum class DiskState { Same, Changed, Replaced };

// The one rule for bringing a reader of a file up to date: the same file needs nothing; a
// changed one is read again by `reread`, which throws Error when it cannot be taken in place
// (laid out anew, records gone); a replaced one, or one refused so, cannot be. Returns whether
// the reader stands for the file now; where not, the caller opens the file afresh.
template <typename Reread>
bool bringUpToDate(DiskState state, Reread &&reread)
{
    if (state == DiskState::Same)
        return true;
    if (state == DiskState::Replaced)
        return false;
    try {
        reread();
        return true;
    } catch (const Error &) {
        return false;
    }
}

// The looks of one cache of files (see DiskLook): a number per look, so that a file found
// the same in a look is taken as the same for the rest of it without another stat.
class DiskLooks {
public:
    // The look files are compared in: 0 outside every look, else a number no earlier look
    // had.
    std::uint64_t current() const { return m_open > 0 ? m_number : 0; }
    void begin() noexcept { ++m_open, ++m_number; }
    void end() noexcept { --m_open, ++m_number; }
    void renew() noexcept { ++m_number; }  // the program waited: other programs may have written

private:
    int m_open = 0;              // open looks; one thread only
    std::uint64_t m_number = 1;  // the current look
};

// Whether one open file is still the file read: the stamp it had when read, the clock of the
// reader's own last write, and the look in which it was last found the same. The reader
// tells what it holds of the file (Held); this says same, changed or replaced.
//
// A write session looks at the file under its exclusive lock (lookUnderLock), never trusting
// an earlier look; until the session ends the file is the same (the lock keeps other writers
// out), and its end takes the file as the session left it.
class FileFreshness {
public:
    // The file stays alive with this object (its owner holds both).
    explicit FileFreshness(const PosixFile &file) : m_file(file) {}

    // What the reader holds of the file: the bytes its records reach to (a file shorter is
    // cut short, never the one read), and a 32-bit little-endian count of its contents as it
    // read it beside where the mapping shows that count now (another program's count written
    // within one tick of the clock shows there without a read).
    struct Held {
        std::uint64_t length;
        std::uint32_t count;
        const char *countNow;
    };
    // Looked at through the path (one stat: another file put there shows) or through the open
    // descriptor (one fstat: what other programs wrote into this file; replaced only when cut
    // short).
    enum class Through { Path, Descriptor };

    // The file as just read (a stat of the reader's own): taken as the one read.
    void read(const PosixFile::Stamp &stamp);
    // Same, changed or replaced. Given a look (see DiskLooks), a file found the same in it
    // stays so without another stat until the look changes; in a write session always the
    // same. Throws Error when the open file cannot be stat'ed (Descriptor).
    DiskState state(Through through, std::uint64_t look, const Held &held) const;
    // Whether state() says Same without a stat: in a write session, or found so in the look
    // (inline: every locate asks).
    bool knownSame(Through through, std::uint64_t look) const
    {
        return m_locked ||
               (look != 0 && (through == Through::Path ? m_pathSameIn : m_descriptorSameIn) == look);
    }

    // The look at the start of a write session, under the lock just taken: one stat of the
    // path, whatever an earlier look found; a file changed is read again by the caller, who
    // then calls read().
    DiskState lookUnderLock(const Held &held) const { return compare(Through::Path, held); }
    // The session holds the file from here on, until sessionEnded() (called in every case).
    void sessionBegun() noexcept { m_locked = true; }
    void sessionEnded() noexcept { m_locked = false; }
    // After the session's writes, the lock still held: the file as they left it (one fstat;
    // where it fails, its size `sizeWritten` noted as an own write). Asking for its times
    // also makes the system give the next write to it (another program's, in the same tick
    // of the clock) times of its own, finer than the tick, on systems that keep such times:
    // so a change after this one always shows in the stamp. Never throws.
    void readBack(std::uint64_t sizeWritten) noexcept;
    // After a write of the reader's own whose stamp is not read back: its size is known, its
    // times are taken in at the next look as no later than the moment after the write.
    void noteOwnWrite(std::uint64_t size) noexcept;
    // The file's size as last known.
    std::uint64_t size() const { return m_stamp.size; }

private:
    DiskState compare(Through through, const Held &held) const;

    const PosixFile &m_file;
    mutable PosixFile::Stamp m_stamp;  // as last seen; after an own write only its size
    mutable bool m_ownWrite = false;   // the times of the last own write not read back yet
    std::int64_t m_ownWriteSec = 0, m_ownWriteNsec = 0;  // the moment right after it
    bool m_locked = false;             // in a write session
    mutable std::uint64_t m_pathSameIn = 0;        // the look in which the path was the same
    mutable std::uint64_t m_descriptorSameIn = 0;  // the same for the descriptor
};

}  // namespace engine

#include "engine/file_freshness.h"

#include <time.h>

namespace engine {

void FileFreshness::read(const PosixFile::Stamp &stamp)
{
    m_stamp = stamp;
    m_ownWrite = false;
}

DiskState FileFreshness::state(Through through, std::uint64_t look, const Held &held) const
{
    if (knownSame(through, look))
        return DiskState::Same;
    std::uint64_t &sameIn = through == Through::Path ? m_pathSameIn : m_descriptorSameIn;
    const DiskState state = compare(through, held);
    if (look != 0 && state == DiskState::Same) {
        // The path holding this file says the descriptor's file is the same too.
        sameIn = look;
        if (through == Through::Path)
            m_descriptorSameIn = look;
    }
    return state;
}

DiskState FileFreshness::compare(Through through, const Held &held) const
{
    PosixFile::Stamp now;
    if (through == Through::Path) {
        const auto atPath = PosixFile::stampAt(m_file.path());
        if (!atPath)
            return DiskState::Replaced;
        now = *atPath;
    } else {
        now = m_file.stamp();
    }
    if (now.device != m_stamp.device || now.inode != m_stamp.inode)
        return DiskState::Replaced;
    if (now.size < held.length)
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
    if (through == Through::Descriptor)
        return DiskState::Same;
    // The mapping shows the count as it is in the file (the size above covers it).
    const auto byte = [&](int i) { return std::uint32_t(std::uint8_t(held.countNow[i])) << (8 * i); };
    const std::uint32_t count = byte(0) | byte(1) | byte(2) | byte(3);
    return count == held.count ? DiskState::Same : DiskState::Changed;
}

void FileFreshness::readBack(std::uint64_t sizeWritten) noexcept
{
    try {
        m_stamp = m_file.stamp();
        m_ownWrite = false;
    } catch (...) {
        noteOwnWrite(sizeWritten);
    }
}

void FileFreshness::noteOwnWrite(std::uint64_t size) noexcept
{
    // Instead of a stat after every write: the file's size is known, its times are taken in at
    // the next look (see compare).
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    m_stamp.size = size;
    m_ownWrite = true;
    m_ownWriteSec = std::int64_t(now.tv_sec);
    m_ownWriteNsec = std::int64_t(now.tv_nsec);
}

}  // namespace engine

#include "engine/key_index.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <sys/mman.h>

#include "engine/dbf_file.h"
#include "engine/error.h"
#include "engine/field_codec.h"
#include "engine/field_text.h"
#include "engine/parallel.h"

namespace engine {
namespace {

std::uint64_t load64(const char *p)
{
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

std::uint64_t load32(const char *p)
{
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// The two halves of a full 64 by 64 bit product folded together: every bit of either factor
// reaches every bit of the result.
std::uint64_t fold(std::uint64_t a, std::uint64_t b)
{
    const unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
    return std::uint64_t(product) ^ std::uint64_t(product >> 64);
}

constexpr std::uint64_t kMix0 = 0xa0761d6478bd642full, kMix1 = 0xe7037ed1a0b428dbull,
                        kMix2 = 0x8ebc6af09c88c6e3ull;

// Sixteen bytes at a time folded into the state; the last (up to) sixteen read as two words
// that may overlap, shorter keys by pieces that cover every byte. The upper half, all the
// index keeps, is never 0, which marks a record left out while the index is built.
std::uint64_t hashOf(std::string_view key)
{
    const char *p = key.data();
    const std::size_t n = key.size();
    std::uint64_t state = kMix0, a = 0, b = 0;
    if (n <= 16) {
        if (n >= 4) {
            const std::size_t step = (n >> 3) << 2;
            a = load32(p) << 32 | load32(p + step);
            b = load32(p + n - 4) << 32 | load32(p + n - 4 - step);
        } else if (n > 0) {
            a = std::uint64_t(std::uint8_t(p[0])) << 16 | std::uint64_t(std::uint8_t(p[n >> 1])) << 8 |
                std::uint8_t(p[n - 1]);
        }
    } else {
        std::size_t left = n;
        for (; left > 16; left -= 16, p += 16)
            state = fold(load64(p) ^ kMix1, load64(p + 8) ^ state);
        a = load64(p + left - 16);
        b = load64(p + left - 8);
    }
    const unsigned __int128 product = static_cast<unsigned __int128>(a ^ kMix1) * (b ^ state);
    const std::uint64_t hash = fold(std::uint64_t(product) ^ kMix0 ^ n, std::uint64_t(product >> 64) ^ kMix2);
    return (hash >> 32) == 0 ? hash | std::uint64_t(1) << 32 : hash;
}

constexpr std::size_t kHashChunk = std::size_t(1) << 15;  // records hashed by one thread at a time
constexpr std::size_t kMaxThreads = 16;
// A table of this many slots and more is cut into kRegions regions; a smaller one is one.
constexpr std::size_t kRegions = 64;
constexpr std::size_t kRegionedSlots = kRegions * 1024;
constexpr std::size_t kGroupBits = 4;
constexpr std::size_t kGroups = std::size_t(1) << kGroupBits;  // of regions, each filled by one thread

// A large table of slots goes on the processor's large pages where the system gives them for
// the asking (before its pages are first touched): a look-up in it then seldom waits for the
// page tables besides the slot, and its prefetches seldom for either. A smaller one stays on
// small pages, which the allocator hands out again already touched, and which the processor's
// page cache covers anyway.
void askLargePages(void *table, std::size_t bytes)
{
#ifdef MADV_HUGEPAGE
    constexpr std::uintptr_t kLarge = std::uintptr_t(2) << 20;
    if (bytes < 4 * kLarge)
        return;
    const std::uintptr_t begin = (reinterpret_cast<std::uintptr_t>(table) + kLarge - 1) & ~(kLarge - 1);
    const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(table) + bytes) & ~(kLarge - 1);
    if (end > begin)
        (void)madvise(reinterpret_cast<void *>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)table;
    (void)bytes;
#endif
}

}  // namespace

std::uint64_t KeyIndex::hash(std::string_view key) { return hashOf(key); }

KeyIndex::~KeyIndex() = default;

KeyIndex::KeyIndex(const DbfFile &file, std::size_t field) : KeyIndex(file, field, kWhole) {}

const KeyIndex &KeyIndex::heldIndex(std::size_t width) const
{
    std::unique_ptr<KeyIndex> &held = m_held[width];
    if (!held)
        held.reset(new KeyIndex(m_file, m_field, width));
    return *held;
}

KeyIndex::KeyIndex(const DbfFile &file, std::size_t field, std::size_t heldWidth)
    : m_file(file), m_field(field), m_heldWidth(heldWidth)
{
    const std::size_t count = file.recordCount();
    // The keys' hashes first, in chunks of records side by side (0 marks a record left out),
    // each chunk counting its keys by the top bits of their hashes; then the records are
    // sorted by those bits (each bucket in record order), and each group of regions (a
    // bucket, or all of them) puts the records of its buckets into its slots, the last first,
    // each before the others of its key. Of a hash only its upper half is kept.
    const std::unique_ptr<std::uint32_t[]> hashes(new std::uint32_t[count]);
    const std::size_t threads = std::min(usableProcessors(), kMaxThreads);
    const std::size_t chunks = (count + kHashChunk - 1) / kHashChunk;
    std::vector<std::array<std::size_t, kGroups>> buckets(chunks);
    auto bucketOf = [](std::uint32_t upper) { return std::size_t(upper >> (32 - kGroupBits)); };
    runChunks(chunks, threads, [&](std::size_t chunk) {
        const std::size_t end = std::min(count, (chunk + 1) * kHashChunk);
        std::string_view key;
        std::array<std::size_t, kGroups> counted{};
        for (std::size_t r = chunk * kHashChunk; r < end; ++r) {
            const bool in = !file.deleted(r) && indexedKey(std::uint32_t(r), key);
            const std::uint32_t upper = in ? std::uint32_t(hashOf(key) >> 32) : 0;
            hashes[r] = upper;
            counted[bucketOf(upper)] += in ? 1 : 0;
        }
        buckets[chunk] = counted;
    });
    // Where each chunk's records of each bucket go.
    std::array<std::size_t, kGroups + 1> bucketStart{};
    std::size_t live = 0;
    for (std::size_t b = 0; b < kGroups; ++b) {
        bucketStart[b] = live;
        for (std::array<std::size_t, kGroups> &counted : buckets) {
            const std::size_t n = counted[b];
            counted[b] = live;
            live += n;
        }
    }
    bucketStart[kGroups] = live;
    const std::unique_ptr<std::uint32_t[]> sorted(new std::uint32_t[live]);
    runChunks(chunks, threads, [&](std::size_t chunk) {
        const std::size_t end = std::min(count, (chunk + 1) * kHashChunk);
        std::array<std::size_t, kGroups> &at = buckets[chunk];
        for (std::size_t r = chunk * kHashChunk; r < end; ++r)
            if (hashes[r] != 0)
                sorted[at[bucketOf(hashes[r])]++] = std::uint32_t(r);
    });
    std::size_t size = 16;
    while (size < live * 2)
        size *= 2;
    m_regions = size >= kRegionedSlots ? kRegions : 1;
    const std::size_t groups = threads > 1 && m_regions >= kGroups ? kGroups : 1;
    while (true) {
        reset(size);
        // Emptied here: the pages of a new table come faster to one thread than to many.
        std::fill(m_slots.get(), m_slots.get() + size, Slot{kNone, 0});
        std::atomic<bool> full{false};
        // Room for a link from every record, made here: the threads allocate nothing.
        const std::unique_ptr<Link[]> links(new Link[live]);
        std::array<std::size_t, kGroups> linked{};
        runChunks(groups, threads, [&](std::size_t group) {
            const std::size_t first = bucketStart[group * kGroups / groups];
            const std::size_t last = bucketStart[(group + 1) * kGroups / groups];
            Link *groupLinks = links.get() + first;
            std::size_t groupLinked = 0;
            // Each record goes into its slot while the slots of the next few are being fetched.
            constexpr std::size_t kAhead = 16;
            const unsigned homeShift = m_homeShift - 32;
            // The regions' counts of keys (and the links made) apart from the other threads'
            // until the end.
            std::array<std::uint32_t, kRegions> regionUsed{};
            for (std::size_t i = last; i-- > first;) {
                if (i >= first + kAhead)
                    __builtin_prefetch(&m_slots[hashes[sorted[i - kAhead]] >> homeShift], 1);
                const std::uint32_t record = sorted[i];
                const Placed placed =
                    placeFirst(record, std::uint64_t(hashes[record]) << 32, groupLinks + groupLinked,
                               regionUsed.data());
                if (placed == Placed::NoRoom) {
                    full = true;
                    return;
                }
                groupLinked += placed == Placed::Linked ? 1 : 0;
            }
            linked[group] = groupLinked;
            for (std::size_t r = 0; r < m_regions; ++r)
                if (regionUsed[r] != 0)
                    m_regionUsed[r] = regionUsed[r];
        });
        if (!full) {
            for (std::size_t group = 0; group < groups; ++group)
                for (std::size_t i = 0; i < linked[group]; ++i) {
                    const Link &made = links[bucketStart[group * kGroups / groups] + i];
                    link(made.record, made.next);
                }
            break;
        }
        size *= 2;  // a region ran full: keys this unevenly spread are rare
    }
    m_used = 0;
    for (const std::uint32_t used : m_regionUsed)
        m_used += used;
}

void KeyIndex::reset(std::size_t size)
{
    const unsigned bits = unsigned(__builtin_ctzll(size));
    if (bits > 32)
        throw Error("Таблица " + m_file.path() + " слишком велика для поиска по полю.");
    m_slots.reset(new Slot[size]);
    askLargePages(m_slots.get(), size * sizeof(Slot));
    m_size = size;
    m_homeShift = 64 - bits;
    const std::size_t regionSize = size / m_regions;
    m_regionMask = regionSize - 1;
    m_regionShift = unsigned(__builtin_ctzll(regionSize));
    m_regionUsed.assign(m_regions, 0);
}

bool KeyIndex::indexedKey(std::uint32_t record, std::string_view &key) const
{
    key = trimPadding(m_file.fieldBytes(record, m_field));
    if (m_heldWidth == kWhole)
        return true;
    if (key.size() <= m_heldWidth)
        return false;  // held whole: not cut
    key = heldBytes(key, m_heldWidth, m_file.codepage());
    while (!key.empty() && key.back() == ' ')
        key.remove_suffix(1);
    return true;
}

std::string_view KeyIndex::keyOf(std::uint32_t record) const
{
    std::string_view key;
    indexedKey(record, key);
    return key;
}

std::size_t KeyIndex::find(std::string_view key, std::uint64_t hash) const
{
    const std::uint32_t check = std::uint32_t(hash >> 32);
    for (std::size_t i = std::size_t(hash >> m_homeShift);; i = nextSlot(i)) {
        const Slot &s = m_slots[i];
        if (s.head == kNone || (s.check == check && keyOf(s.head) == key))
            return i;
    }
}

std::size_t KeyIndex::findOf(std::uint32_t record, std::uint64_t hash) const
{
    const std::uint32_t check = std::uint32_t(hash >> 32);
    for (std::size_t i = std::size_t(hash >> m_homeShift);; i = nextSlot(i)) {
        const Slot &s = m_slots[i];
        if (s.head == kNone || (s.check == check && keyOf(s.head) == keyOf(record)))
            return i;
    }
}

std::uint32_t KeyIndex::first(std::string_view key) const
{
    return m_slots[find(key, hashOf(key))].head;
}

std::uint32_t KeyIndex::likelyFirst(std::uint64_t hash) const
{
    const std::uint32_t check = std::uint32_t(hash >> 32);
    for (std::size_t i = std::size_t(hash >> m_homeShift);; i = nextSlot(i)) {
        const Slot &s = m_slots[i];
        if (s.head == kNone || s.check == check)
            return s.head;
    }
}

void KeyIndex::add(std::uint32_t record)
{
    for (auto &[width, held] : m_held)
        held->add(record);
    std::string_view key;
    if (m_file.deleted(record) || !indexedKey(record, key))
        return;
    const std::uint64_t hash = hashOf(key);
    if ((m_used + 1) * 2 > m_size)
        grow();
    Placed placed;
    while ((placed = place(record, hash)) == Placed::NoRoom)
        grow();
    if (placed == Placed::NewKey)
        ++m_used;
}

void KeyIndex::link(std::uint32_t record, std::uint32_t next)
{
    if (m_next.size() <= std::max(record, next))
        m_next.resize(std::max<std::size_t>(std::size_t(next) + 1, m_file.recordCount()), kNone);
    m_next[record] = next;
}

bool KeyIndex::claim(Slot &slot, std::uint32_t &used, std::uint32_t record, std::uint64_t hash)
{
    // A region holds at most three quarters of its slots, so that every search ends.
    if ((std::size_t(used) + 1) * 4 > (m_regionMask + 1) * 3)
        return false;
    slot = {record, std::uint32_t(hash >> 32)};
    ++used;
    return true;
}

KeyIndex::Placed KeyIndex::place(std::uint32_t record, std::uint64_t hash)
{
    const std::size_t i = findOf(record, hash);
    Slot &s = m_slots[i];
    if (s.head == kNone)
        return claim(s, m_regionUsed[i >> m_regionShift], record, hash) ? Placed::NewKey : Placed::NoRoom;
    // The last record of the key: known once a record was added after it, else at the end of
    // its chain.
    const auto known = m_lastOf.find(s.head);
    std::uint32_t last = known != m_lastOf.end() ? known->second : s.head;
    if (known == m_lastOf.end())
        while (next(last) != kNone)
            last = next(last);
    link(last, record);
    m_lastOf[s.head] = record;
    return Placed::Linked;
}

KeyIndex::Placed KeyIndex::placeFirst(std::uint32_t record, std::uint64_t hash, Link *link,
                                      std::uint32_t *regionUsed)
{
    const std::size_t i = findOf(record, hash);
    Slot &s = m_slots[i];
    if (s.head == kNone)
        return claim(s, regionUsed[i >> m_regionShift], record, hash) ? Placed::NewKey : Placed::NoRoom;
    *link = {record, s.head};
    s.head = record;
    return Placed::Linked;
}

void KeyIndex::grow()
{
    std::unique_ptr<Slot[]> oldSlots = std::move(m_slots);
    const std::size_t oldSize = m_size;
    reset(oldSize * 2);
    std::fill(m_slots.get(), m_slots.get() + m_size, Slot{kNone, 0});
    // The home of a key is the top bits of its hash, which its check holds.
    const unsigned checkShift = unsigned(m_homeShift) - 32;
    for (std::size_t o = 0; o < oldSize; ++o) {
        const Slot &s = oldSlots[o];
        if (s.head == kNone)
            continue;
        std::size_t i = std::size_t(s.check >> checkShift);
        while (m_slots[i].head != kNone)
            i = nextSlot(i);
        m_slots[i] = s;
        ++m_regionUsed[i >> m_regionShift];
    }
}

}  // namespace engine

#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace engine {

class DbfFile;

// The records of a table by the bytes of one field (trailing padding ignored): for each
// distinct value the first record in record order, and from each record the next one with
// the same value. Deleted records are left out. It holds record numbers only and reads the
// field bytes through the file, which must outlive it.
//
// The keys are in one open-addressing table of (first record, upper half of the key's hash)
// pairs; a key's first slot is the top bits of its hash. The table is cut into regions that
// each wrap on their own, so that a large file's index is built by several threads at once:
// the keys' hashes in chunks of records side by side, the records sorted by the top bits,
// then one group of regions each, a group's records from the last back, each put before the
// others of its key.
class KeyIndex {
public:
    static constexpr std::uint32_t kNone = 0xFFFFFFFFu;

    KeyIndex(const DbfFile &file, std::size_t field);
    ~KeyIndex();
    KeyIndex(const KeyIndex &) = delete;
    KeyIndex &operator=(const KeyIndex &) = delete;
    // The index of the records whose key is longer than `width` bytes by what a field of that
    // width holds of it (heldBytes in the file's codepage, trailing blanks dropped): for a key
    // cut to the width, the records it was cut from. Made on first use by the calling thread
    // and kept with this index, current with its add() and dropped with it.
    const KeyIndex &heldIndex(std::size_t width) const;
    std::uint32_t first(std::string_view key) const;  // kNone when no record has the key
    // The same with the key's hash() worked out already, for a key looked at more than once.
    std::uint32_t first(std::string_view key, std::uint64_t hash) const
    {
        return m_slots[find(key, hash)].head;
    }
    static std::uint64_t hash(std::string_view key);
    std::uint32_t next(std::uint32_t record) const
    {
        return record < m_next.size() ? m_next[record] : kNone;
    }
    // Asks the processor to bring into its cache the slot first(key, hash) starts at, for a
    // key of that hash. Changes nothing, never fails.
    void prefetchSlot(std::uint64_t hash) const
    {
        __builtin_prefetch(&m_slots[std::size_t(hash >> m_homeShift)]);
    }
    // The record first(key, hash) most likely gives, read from the slots alone (no record is
    // read): the first whose hash checks, or kNone. Best a little after prefetchSlot().
    std::uint32_t likelyFirst(std::uint64_t hash) const;
    // Adds a record numbered after every record already in the index.
    void add(std::uint32_t record);
    std::size_t field() const { return m_field; }

private:
    struct Slot {
        std::uint32_t head;   // kNone: an empty slot
        std::uint32_t check;  // the hash's upper half
    };
    static constexpr std::size_t kWhole = std::size_t(-1);
    KeyIndex(const DbfFile &file, std::size_t field, std::size_t heldWidth);
    // The key a live record is found by: nothing for a record a held index leaves out.
    bool indexedKey(std::uint32_t record, std::string_view &key) const;
    std::string_view keyOf(std::uint32_t record) const;  // of a record in the index
    std::size_t find(std::string_view key, std::uint64_t hash) const;  // slot, maybe empty
    // The slot of a live record's key, by its hash (the key read only where a hash checks).
    std::size_t findOf(std::uint32_t record, std::uint64_t hash) const;
    std::size_t nextSlot(std::size_t slot) const
    {
        return (slot & ~m_regionMask) | ((slot + 1) & m_regionMask);
    }
    // A table of `size` slots (a power of two, at least one per region), not yet emptied.
    void reset(std::size_t size);
    // Puts a live record of that hash after the others of its key: nothing is changed where
    // its key is new and its region has no room for it.
    enum class Placed { NewKey, Linked, NoRoom };
    struct Link {
        std::uint32_t record, next;  // a record, and the next of its key
    };
    Placed place(std::uint32_t record, std::uint64_t hash);
    // The same for a record numbered before the others of its key (a build goes from the last
    // record back), the link from it to the one after it written to `link` (for a build on
    // several threads), not made, and the keys counted in `regionUsed`, by region.
    Placed placeFirst(std::uint32_t record, std::uint64_t hash, Link *link, std::uint32_t *regionUsed);
    // Takes an empty slot for the record, where its region (of `used` keys) has room.
    bool claim(Slot &slot, std::uint32_t &used, std::uint32_t record, std::uint64_t hash);
    void link(std::uint32_t record, std::uint32_t next);
    void grow();

    const DbfFile &m_file;
    std::size_t m_field;
    std::size_t m_heldWidth;  // kWhole, or the width of a held index
    mutable std::map<std::size_t, std::unique_ptr<KeyIndex>> m_held;
    std::unique_ptr<Slot[]> m_slots;
    std::size_t m_size = 0;
    unsigned m_homeShift = 0;       // a key's first slot: the top bits of its hash, >> this
    std::size_t m_regions = 1;      // a power of two, fixed when built
    std::size_t m_regionMask = 0;   // slots of a region, less one
    unsigned m_regionShift = 0;     // a slot's region: slot >> m_regionShift
    std::vector<std::uint32_t> m_regionUsed;
    std::vector<std::uint32_t> m_next;  // none until a key has a second record
    // The last record of each key that add() put a record after, by its first record.
    std::unordered_map<std::uint32_t, std::uint32_t> m_lastOf;
    std::size_t m_used = 0;
};

}  // namespace engine

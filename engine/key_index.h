#pragma once
#include <cstdint>
#include <string_view>
#include <vector>

namespace engine {

class DbfFile;

// The records of a table by the bytes of one field (trailing padding ignored): for each
// distinct value the first record in record order, and from each record the next one with
// the same value. Deleted records are left out. It holds record numbers only and reads the
// field bytes through the file, which must outlive it.
class KeyIndex {
public:
    static constexpr std::uint32_t kNone = 0xFFFFFFFFu;

    KeyIndex(const DbfFile &file, std::size_t field);
    std::uint32_t first(std::string_view key) const;  // kNone when no record has the key
    // The same with the key's hash() worked out already, for a key looked at more than once.
    std::uint32_t first(std::string_view key, std::uint64_t hash) const
    {
        return m_slots[find(key, hash)].head;
    }
    static std::uint64_t hash(std::string_view key);
    std::uint32_t next(std::uint32_t record) const { return m_next[record]; }
    // Asks the processor to bring into its cache what first(key, hash) will read for the key of
    // that hash: its slot, and with record (best a little after a call without, once the slot
    // has come) also the bytes of the record the slot names. Changes nothing, never fails.
    void prefetchHashed(std::uint64_t hash, bool record) const;
    // Adds a record numbered after every record already in the index.
    void add(std::uint32_t record);
    std::size_t field() const { return m_field; }

private:
    struct Slot {
        std::uint32_t head = kNone;
        std::uint32_t tail = kNone;
        std::uint64_t hash = 0;
    };
    std::string_view keyOf(std::uint32_t record) const;
    std::size_t find(std::string_view key, std::uint64_t hash) const;  // slot, maybe empty
    void grow();
    // Puts a live record of that key (and its hash) after the others of its key; the room
    // for it is there.
    void place(std::uint32_t record, std::string_view key, std::uint64_t hash);

    const DbfFile &m_file;
    std::size_t m_field;
    std::vector<Slot> m_slots;  // open addressing, a power of two in size
    std::vector<std::uint32_t> m_next;
    std::size_t m_used = 0;
};

}  // namespace engine

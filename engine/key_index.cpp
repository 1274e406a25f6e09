#include "engine/key_index.h"

#include <functional>

#include "engine/dbf_file.h"
#include "engine/field_codec.h"

namespace engine {
namespace {

std::uint64_t hashOf(std::string_view key)
{
    return std::hash<std::string_view>{}(key) | 1;  // never 0, so 0 marks nothing
}

}  // namespace

std::uint64_t KeyIndex::hash(std::string_view key) { return hashOf(key); }

KeyIndex::KeyIndex(const DbfFile &file, std::size_t field) : m_file(file), m_field(field)
{
    const std::size_t count = file.recordCount();
    std::size_t size = 16;
    while (size < count * 2)
        size *= 2;
    m_slots.resize(size);
    m_next.assign(count, kNone);
    // The keys' hashes first, in one pass over the records in file order; then each record
    // goes into its slot while the slot of a record a little further on is being fetched, so
    // that the waits for the scattered slots overlap. 0 marks a deleted record.
    std::vector<std::uint64_t> hashes(count);
    for (std::size_t r = 0; r < count; ++r)
        hashes[r] = file.deleted(r) ? 0 : hashOf(keyOf(std::uint32_t(r)));
    constexpr std::size_t kAhead = 16;
    const std::size_t mask = size - 1;
    for (std::size_t r = 0; r < count; ++r) {
        if (r + kAhead < count)
            __builtin_prefetch(&m_slots[std::size_t(hashes[r + kAhead]) & mask], 1);
        if (hashes[r] != 0)
            place(std::uint32_t(r), keyOf(std::uint32_t(r)), hashes[r]);
    }
}

std::string_view KeyIndex::keyOf(std::uint32_t record) const
{
    return trimPadding(m_file.fieldBytes(record, m_field));
}

std::size_t KeyIndex::find(std::string_view key, std::uint64_t hash) const
{
    const std::size_t mask = m_slots.size() - 1;
    std::size_t i = std::size_t(hash) & mask;
    while (true) {
        const Slot &s = m_slots[i];
        if (s.head == kNone || (s.hash == hash && keyOf(s.head) == key))
            return i;
        i = (i + 1) & mask;
    }
}

std::uint32_t KeyIndex::first(std::string_view key) const
{
    return m_slots[find(key, hashOf(key))].head;
}

void KeyIndex::prefetchHashed(std::uint64_t hash, bool record) const
{
    const Slot &s = m_slots[std::size_t(hash) & (m_slots.size() - 1)];
    if (!record)
        __builtin_prefetch(&s);
    else if (s.head != kNone)
        __builtin_prefetch(m_file.fieldBytes(s.head, m_field).data());
}

void KeyIndex::add(std::uint32_t record)
{
    if (m_next.size() <= record)
        m_next.resize(record + 1, kNone);
    if (m_file.deleted(record))
        return;
    if ((m_used + 1) * 2 > m_slots.size())
        grow();
    const std::string_view key = keyOf(record);
    place(record, key, hashOf(key));
}

void KeyIndex::place(std::uint32_t record, std::string_view key, std::uint64_t hash)
{
    Slot &s = m_slots[find(key, hash)];
    if (s.head == kNone) {
        s.head = s.tail = record;
        s.hash = hash;
        ++m_used;
    } else {
        m_next[s.tail] = record;
        s.tail = record;
    }
}

void KeyIndex::grow()
{
    std::vector<Slot> old(m_slots.size() * 2);
    old.swap(m_slots);
    const std::size_t mask = m_slots.size() - 1;
    for (const Slot &s : old) {
        if (s.head == kNone)
            continue;
        std::size_t i = std::size_t(s.hash) & mask;
        while (m_slots[i].head != kNone)
            i = (i + 1) & mask;
        m_slots[i] = s;
    }
}

}  // namespace engine

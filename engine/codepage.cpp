#include "engine/codepage.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <cctype>

#include "engine/ascii.h"

namespace engine {
namespace {

// Unicode of the bytes 0x80..0xFF.
constexpr std::uint16_t kCp866High[128] = {
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417, 0x0418, 0x0419, 0x041A, 0x041B,
    0x041C, 0x041D, 0x041E, 0x041F, 0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F, 0x0430, 0x0431, 0x0432, 0x0433,
    0x0434, 0x0435, 0x0436, 0x0437, 0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447, 0x0448, 0x0449, 0x044A, 0x044B,
    0x044C, 0x044D, 0x044E, 0x044F, 0x0401, 0x0451, 0x0404, 0x0454, 0x0407, 0x0457, 0x040E, 0x045E,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x2116, 0x00A4, 0x25A0, 0x00A0};
// 0x98 has no character in CP1251; it reads as U+FFFD.
constexpr std::uint16_t kCp1251High[128] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039,
    0x040A, 0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0xFFFD, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0, 0x040E, 0x045E, 0x0408,
    0x00A4, 0x0490, 0x00A6, 0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB,
    0x0458, 0x0405, 0x0455, 0x0457, 0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F, 0x0420, 0x0421, 0x0422, 0x0423,
    0x0424, 0x0425, 0x0426, 0x0427, 0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437, 0x0438, 0x0439, 0x043A, 0x043B,
    0x043C, 0x043D, 0x043E, 0x043F, 0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F};

// UTF-8 of every byte of a single-byte codepage, built once.
struct ByteTable {
    std::array<std::array<char, 4>, 256> utf8{};
    std::array<std::uint8_t, 256> length{};
    explicit ByteTable(const std::uint16_t *high)
    {
        for (int b = 0; b < 256; ++b) {
            const std::uint32_t cp = b < 0x80 ? std::uint32_t(b) : high[b - 0x80];
            auto &u = utf8[b];
            if (cp < 0x80) {
                u[0] = char(cp);
                length[b] = 1;
            } else if (cp < 0x800) {
                u[0] = char(0xC0 | (cp >> 6));
                u[1] = char(0x80 | (cp & 0x3F));
                length[b] = 2;
            } else {
                u[0] = char(0xE0 | (cp >> 12));
                u[1] = char(0x80 | ((cp >> 6) & 0x3F));
                u[2] = char(0x80 | (cp & 0x3F));
                length[b] = 3;
            }
        }
    }
};

const ByteTable &byteTable(Codepage codepage)
{
    static const ByteTable cp866(kCp866High);
    static const ByteTable cp1251(kCp1251High);
    return codepage == Codepage::Cp1251 ? cp1251 : cp866;
}

// The byte of each character of the basic plane in a single-byte codepage, 0 for none.
const std::array<std::uint8_t, 0x10000> &reverseTable(Codepage codepage)
{
    static const auto build = [](const std::uint16_t *high) {
        auto table = std::make_unique<std::array<std::uint8_t, 0x10000>>();
        table->fill(0);
        for (int i = 0; i < 128; ++i)
            if (high[i] != 0xFFFD)
                (*table)[high[i]] = std::uint8_t(0x80 + i);
        return table;
    };
    static const auto cp866 = build(kCp866High);
    static const auto cp1251 = build(kCp1251High);
    return codepage == Codepage::Cp1251 ? *cp1251 : *cp866;
}

// Reads one UTF-8 character at pos; returns -1 (and steps one byte) on a malformed one.
long nextCodePoint(std::string_view s, std::size_t &pos)
{
    const auto b0 = static_cast<unsigned char>(s[pos]);
    if (b0 < 0x80) {
        ++pos;
        return b0;
    }
    int extra = 0;
    long cp = 0;
    if (b0 >= 0xC2 && b0 <= 0xDF) { extra = 1; cp = b0 & 0x1F; }
    else if (b0 >= 0xE0 && b0 <= 0xEF) { extra = 2; cp = b0 & 0x0F; }
    else if (b0 >= 0xF0 && b0 <= 0xF4) { extra = 3; cp = b0 & 0x07; }
    else { ++pos; return -1; }
    if (pos + extra >= s.size()) {
        ++pos;
        return -1;
    }
    for (int i = 1; i <= extra; ++i) {
        const auto b = static_cast<unsigned char>(s[pos + i]);
        if ((b & 0xC0) != 0x80) { ++pos; return -1; }
        cp = (cp << 6) | (b & 0x3F);
    }
    const long minimum = extra == 1 ? 0x80 : extra == 2 ? 0x800 : 0x10000;
    if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++pos;
        return -1;
    }
    pos += extra + 1;
    return cp;
}

// Without blanks, Latin letters in upper case.
std::string upperAscii(std::string_view text)
{
    std::string out;
    for (char c : text)
        if (!std::isspace(static_cast<unsigned char>(c)))
            out += asciiUpper(c);
    return out;
}

}  // namespace

std::optional<Codepage> codepageFromLanguageByte(std::uint8_t byte)
{
    switch (byte) {
    case 0x26: case 0x65: case 0x64: return Codepage::Cp866;
    case 0xC9: return Codepage::Cp1251;
    default: return std::nullopt;
    }
}

std::optional<Codepage> codepageFromName(std::string_view name)
{
    const std::string n = upperAscii(name);
    if (n.find("UTF8") != std::string::npos || n.find("UTF-8") != std::string::npos)
        return Codepage::Utf8;
    if (n.find("1251") != std::string::npos)
        return Codepage::Cp1251;
    if (n.find("866") != std::string::npos)
        return Codepage::Cp866;
    return std::nullopt;
}

std::uint8_t languageByte(Codepage codepage)
{
    switch (codepage) {
    case Codepage::Cp866: return 0x65;
    case Codepage::Cp1251: return 0xC9;
    case Codepage::Utf8: return 0x00;
    }
    return 0;
}

const char *codepageName(Codepage codepage)
{
    switch (codepage) {
    case Codepage::Cp866: return "CP866";
    case Codepage::Cp1251: return "CP1251";
    case Codepage::Utf8: return "UTF-8";
    }
    return "";
}

void CodepageGuess::add(std::string_view bytes)
{
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0x80)
            ++m_histogram[b - 0x80];
    }
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        if (static_cast<unsigned char>(bytes[pos]) < 0x80) {
            ++pos;
            continue;
        }
        if (nextCodePoint(bytes, pos) < 0)
            ++m_utf8Errors;
        else
            ++m_utf8Sequences;
    }
}

namespace {

// How likely a character is in Russian text: about log2 of its frequency per 10,000 letters
// for а..я and ё (either case); characters that are not Russian letters count against.
int letterWeight(std::uint32_t cp)
{
    static constexpr int kLower[32] = {
        // а  б  в  г  д  е  ж  з  и  й  к  л  м  н  о  п
        10, 7, 9, 7, 8, 10, 6, 7, 10, 7, 8, 9, 8, 9, 10, 8,
        // р  с  т  у  ф  х  ц  ч  ш  щ  ъ  ы  ь  э  ю  я
        9, 9, 9, 8, 5, 7, 5, 7, 6, 5, 2, 8, 7, 5, 6, 8};
    if (cp >= 0x430 && cp <= 0x44F)
        return kLower[cp - 0x430];
    if (cp >= 0x410 && cp <= 0x42F)
        return kLower[cp - 0x410];
    if (cp == 0x401 || cp == 0x451)
        return 4;
    if (cp == 0x2116)  // №
        return 4;
    return -10;
}

}  // namespace

Codepage CodepageGuess::result() const
{
    if (m_utf8Sequences > 0 && m_utf8Errors == 0)
        return Codepage::Utf8;
    std::int64_t cp866 = 0, cp1251 = 0;
    for (int i = 0; i < 128; ++i) {
        cp866 += std::int64_t(m_histogram[i]) * letterWeight(kCp866High[i]);
        cp1251 += std::int64_t(m_histogram[i]) * letterWeight(kCp1251High[i]);
    }
    return cp1251 > cp866 ? Codepage::Cp1251 : Codepage::Cp866;
}

void appendDecoded(std::string &out, std::string_view bytes, Codepage codepage)
{
    if (codepage == Codepage::Utf8) {
        std::size_t pos = 0;
        while (pos < bytes.size()) {
            const std::size_t start = pos;
            if (nextCodePoint(bytes, pos) < 0)
                out += "\xEF\xBF\xBD";
            else
                out.append(bytes.data() + start, pos - start);
        }
        return;
    }
    const ByteTable &table = byteTable(codepage);
    // Through a small buffer on the stack: growing out and filling it would clear it first.
    constexpr std::size_t kChunk = 256;
    char buffer[kChunk * 3 + 1];
    for (std::size_t at = 0; at < bytes.size(); at += kChunk) {
        const std::size_t n = std::min(kChunk, bytes.size() - at);
        char *p = buffer;
        // Every byte copies its three-byte slot and steps by its length: no branch to mispredict
        // on text that mixes Latin and Cyrillic letters.
        for (std::size_t i = at; i < at + n; ++i) {
            const auto b = static_cast<unsigned char>(bytes[i]);
            std::memcpy(p, table.utf8[b].data(), 4);
            p += table.length[b];
        }
        out.append(buffer, std::size_t(p - buffer));
    }
}

char *decodeInto(std::string_view bytes, Codepage codepage, char *dest)
{
    if (codepage == Codepage::Utf8) {
        std::size_t pos = 0;
        while (pos < bytes.size()) {
            const std::size_t start = pos;
            if (nextCodePoint(bytes, pos) < 0) {
                std::memcpy(dest, "\xEF\xBF\xBD", 3);
                dest += 3;
            } else {
                std::memcpy(dest, bytes.data() + start, pos - start);
                dest += pos - start;
            }
        }
        return dest;
    }
    const ByteTable &table = byteTable(codepage);
    const char *p = bytes.data();
    const char *const end = p + bytes.size();
    auto one = [&](unsigned char b) {
        std::memcpy(dest, table.utf8[b].data(), 4);
        dest += table.length[b];
    };
    // Eight bytes at a time: a run of Latin bytes (digits, blanks, punctuation) goes over as
    // it is, any other eight byte by byte without looking at them again.
    for (; end - p >= 8; p += 8) {
        std::uint64_t v;
        std::memcpy(&v, p, 8);
        if ((v & 0x8080808080808080ull) == 0) {
            std::memcpy(dest, p, 8);
            dest += 8;
            continue;
        }
        for (int i = 0; i < 8; ++i)
            one(static_cast<unsigned char>(p[i]));
    }
    while (p < end)
        one(static_cast<unsigned char>(*p++));
    return dest;
}

std::string decodeText(std::string_view bytes, Codepage codepage)
{
    std::string out;
    appendDecoded(out, bytes, codepage);
    return out;
}

std::optional<std::string> encodeText(std::string_view utf8, Codepage codepage)
{
    // No character takes more bytes in a codepage than in UTF-8: the text is written into a
    // buffer of its own size, cut to what was written at the end.
    const std::array<std::uint8_t, 0x10000> *table =
        codepage == Codepage::Utf8 ? nullptr : &reverseTable(codepage);
    std::string out(utf8.size(), '\0');
    char *to = out.data();
    std::size_t pos = 0;
    while (pos < utf8.size()) {
        if (static_cast<unsigned char>(utf8[pos]) < 0x80) {
            *to++ = utf8[pos++];
            continue;
        }
        const std::size_t start = pos;
        long cp;
        const auto lead = static_cast<unsigned char>(utf8[pos]);
        if (lead >= 0xC2 && lead <= 0xDF && pos + 1 < utf8.size() &&
            (static_cast<unsigned char>(utf8[pos + 1]) & 0xC0) == 0x80) {
            // Two bytes (every Cyrillic letter): what nextCodePoint reads, without the call.
            cp = long(lead & 0x1F) << 6 | long(static_cast<unsigned char>(utf8[pos + 1]) & 0x3F);
            pos += 2;
        } else {
            cp = nextCodePoint(utf8, pos);
        }
        if (cp < 0)
            return std::nullopt;
        if (!table) {
            std::memcpy(to, utf8.data() + start, pos - start);
            to += pos - start;
            continue;
        }
        const std::uint8_t found = cp < 0x10000 ? (*table)[std::size_t(cp)] : 0;
        if (found == 0)
            return std::nullopt;
        *to++ = char(found);
    }
    out.resize(std::size_t(to - out.data()));
    return out;
}

bool decodesBack(std::string_view bytes, Codepage codepage)
{
    const char *p = bytes.data();
    const char *const end = p + bytes.size();
    auto latinRun = [&] {
        while (end - p >= 8) {
            std::uint64_t v;
            std::memcpy(&v, p, 8);
            if ((v & 0x8080808080808080ull) != 0)
                break;
            p += 8;
        }
    };
    if (codepage == Codepage::Utf8) {
        latinRun();
        std::size_t pos = std::size_t(p - bytes.data());
        while (pos < bytes.size())
            if (nextCodePoint(bytes, pos) < 0)
                return false;
        return true;
    }
    static const auto backTable = [](Codepage page) {
        const std::uint16_t *high = page == Codepage::Cp1251 ? kCp1251High : kCp866High;
        const auto &reverse = reverseTable(page);
        std::array<bool, 256> back{};
        for (int b = 0; b < 256; ++b)
            back[b] = b < 0x80 || reverse[high[b - 0x80]] == b;
        return back;
    };
    static const std::array<bool, 256> cp866 = backTable(Codepage::Cp866);
    static const std::array<bool, 256> cp1251 = backTable(Codepage::Cp1251);
    const std::array<bool, 256> &back = codepage == Codepage::Cp1251 ? cp1251 : cp866;
    while (p < end) {
        latinRun();
        if (p < end && !back[static_cast<unsigned char>(*p++)])
            return false;
    }
    return true;
}

}  // namespace engine

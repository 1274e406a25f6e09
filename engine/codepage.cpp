#include "engine/codepage.h"

#include <errno.h>
#include <iconv.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/ascii.h"
#include "engine/error.h"

namespace engine {

enum class CodepageKind : std::uint8_t { SingleByte, Utf8, MultiByte };

// How one codepage's bytes read. A single-byte codepage keeps a table of each byte's
// character (the converter's answers, or the two built-in tables of the program's own
// codepages, which agree with it); a multi-byte one the converter's pair of descriptors.
struct CodepageTables {
    const char *name = "";
    CodepageKind kind = CodepageKind::SingleByte;
    std::array<std::uint32_t, 256> unicode{};  // U+FFFD: the byte stands for no character
    std::array<std::array<char, 4>, 256> utf8{};
    std::array<std::uint8_t, 256> length{};
    std::array<bool, 256> back{};  // the byte's character encodes to the byte again
    bool allBack = false;          // so does every byte's
    mutable std::once_flag reverseOnce;
    mutable std::unique_ptr<std::array<std::uint8_t, 0x10000>> reverse;  // character -> byte
    mutable std::mutex mutex;  // over the descriptors, which keep a state while converting
    iconv_t toUtf8 = nullptr;
    iconv_t fromUtf8 = nullptr;

    constexpr CodepageTables(const char *n, CodepageKind k) : name(n), kind(k) {}
    constexpr CodepageTables(const char *n, const std::array<std::uint32_t, 256> &characters)
        : name(n), unicode(characters)
    {
        fillFromUnicode();
    }

    constexpr void fillFromUnicode()
    {
        for (int b = 0; b < 256; ++b) {
            const std::uint32_t cp = unicode[b];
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
            // The first byte of a character is the one it encodes to.
            bool first = cp != 0xFFFD;
            for (int e = 0; e < b && first; ++e)
                first = unicode[e] != cp;
            back[b] = first;
        }
        allBack = true;
        for (int b = 0; b < 256; ++b)
            allBack = allBack && back[b];
    }
};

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


constexpr std::array<std::uint32_t, 256> withAscii(const std::uint16_t *high)
{
    std::array<std::uint32_t, 256> all{};
    for (int b = 0; b < 256; ++b)
        all[b] = b < 0x80 ? std::uint32_t(b) : high[b - 0x80];
    return all;
}

constinit CodepageTables gCp866("CP866", withAscii(kCp866High));
constinit CodepageTables gCp1251("CP1251", withAscii(kCp1251High));
constinit CodepageTables gUtf8("UTF-8", CodepageKind::Utf8);

}  // namespace

const Codepage Codepage::Cp866(&gCp866);
const Codepage Codepage::Cp1251(&gCp1251);
const Codepage Codepage::Utf8(&gUtf8);

namespace {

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

bool validUtf8(std::string_view s)
{
    std::size_t pos = 0;
    while (pos < s.size())
        if (nextCodePoint(s, pos) < 0)
            return false;
    return true;
}

const iconv_t kNoConverter = iconv_t(-1);

// The characters that one byte alone reads as through the converter (its state reset before
// and flushed after): the code points, or none with `incomplete` when the byte begins a
// longer sequence, or none when it stands for nothing.
std::vector<std::uint32_t> convertOneByte(iconv_t cd, unsigned char byte, bool &incomplete)
{
    incomplete = false;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char in[1] = {char(byte)};
    char out[64];
    char *inp = in, *outp = out;
    std::size_t inLeft = 1, outLeft = sizeof out;
    if (iconv(cd, &inp, &inLeft, &outp, &outLeft) == std::size_t(-1)) {
        incomplete = errno == EINVAL;
        return {};
    }
    if (iconv(cd, nullptr, nullptr, &outp, &outLeft) == std::size_t(-1))
        return {};
    std::vector<std::uint32_t> cps;
    const std::string_view text(out, std::size_t(outp - out));
    std::size_t pos = 0;
    while (pos < text.size()) {
        const long cp = nextCodePoint(text, pos);
        if (cp < 0)
            return {};
        cps.push_back(std::uint32_t(cp));
    }
    return cps;
}

// The codepages found by name so far, each made once and kept for the process.
struct Registry {
    std::mutex mutex;
    std::deque<std::string> names;
    std::deque<std::unique_ptr<CodepageTables>> made;
    std::vector<std::pair<std::string, const CodepageTables *>> byName;  // nullptr: unknown
};

// Never destroyed: a handle to a codepage stays good to the process's very end, through
// the destructors of other static objects too.
Registry &registry()
{
    static Registry &r = *new Registry;
    return r;
}

// Encodings that are not a byte per ASCII character, or that shift between character sets:
// no dBase table is in them, and their single bytes would mislead the test below.
bool unsuitableName(const std::string &name)
{
    for (const char *part : {"2022", "UTF-7", "UTF7", "UTF-16", "UTF16", "UTF-32", "UTF32", "UCS",
                             "UNICODE", "HZ", "WCHAR", "INTERNAL"})
        if (name.find(part) != std::string::npos)
            return true;
    return false;
}

const CodepageTables *makeTables(const std::string &name, Registry &r)
{
    if (unsuitableName(name))
        return nullptr;
    const iconv_t toUtf8 = iconv_open("UTF-8", name.c_str());
    if (toUtf8 == kNoConverter)
        return nullptr;
    std::array<std::uint32_t, 256> unicode{};
    bool multiByte = false;
    for (int b = 0; b < 256; ++b) {
        bool incomplete = false;
        const auto cps = convertOneByte(toUtf8, static_cast<unsigned char>(b), incomplete);
        if (b < 0x80 && (cps.size() != 1 || cps[0] != std::uint32_t(b))) {
            iconv_close(toUtf8);  // ASCII is not itself: EBCDIC and the like
            return nullptr;
        }
        if (incomplete || cps.size() > 1 || (cps.size() == 1 && cps[0] > 0xFFFF))
            multiByte = true;  // the table keeps one character of the basic plane a byte
        unicode[b] = cps.size() == 1 ? cps[0] : 0xFFFD;
    }
    if (!multiByte) {
        iconv_close(toUtf8);
        for (const CodepageTables *known : {&gCp866, &gCp1251})
            if (known->unicode == unicode)
                return known;
        for (const auto &known : r.made)
            if (known->kind == CodepageKind::SingleByte && known->unicode == unicode)
                return known.get();
        r.names.push_back(name);
        auto tables = std::make_unique<CodepageTables>(r.names.back().c_str(), unicode);
        r.made.push_back(std::move(tables));
        return r.made.back().get();
    }
    const iconv_t fromUtf8 = iconv_open(name.c_str(), "UTF-8");
    if (fromUtf8 == kNoConverter) {
        iconv_close(toUtf8);
        return nullptr;
    }
    r.names.push_back(name);
    auto tables = std::make_unique<CodepageTables>(r.names.back().c_str(), CodepageKind::MultiByte);
    tables->toUtf8 = toUtf8;
    tables->fromUtf8 = fromUtf8;
    r.made.push_back(std::move(tables));
    return r.made.back().get();
}

std::string upperTrimmed(std::string_view text)
{
    if (text.substr(0, 3) == "\xEF\xBB\xBF")  // a byte order mark some editors write
        text.remove_prefix(3);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && (std::isspace(static_cast<unsigned char>(text.back())) || text.back() == '\0'))
        text.remove_suffix(1);
    std::string out;
    for (char c : text)
        out += asciiUpper(c);
    return out;
}

// Multi-byte codepages through the converter. A byte that starts no character reads as
// U+FFFD and the reading goes on after it.
void appendDecodedByConverter(std::string &out, std::string_view bytes, const CodepageTables &t)
{
    std::lock_guard<std::mutex> lock(t.mutex);
    iconv(t.toUtf8, nullptr, nullptr, nullptr, nullptr);
    char *in = const_cast<char *>(bytes.data());
    std::size_t inLeft = bytes.size();
    char buffer[1024];
    while (inLeft > 0) {
        char *o = buffer;
        std::size_t outLeft = sizeof buffer;
        const std::size_t r = iconv(t.toUtf8, &in, &inLeft, &o, &outLeft);
        const int error = errno;
        out.append(buffer, std::size_t(o - buffer));
        if (r == std::size_t(-1) && error != E2BIG) {
            out += "\xEF\xBF\xBD";
            ++in;
            --inLeft;
            iconv(t.toUtf8, nullptr, nullptr, nullptr, nullptr);
        }
    }
    char *o = buffer;
    std::size_t outLeft = sizeof buffer;
    iconv(t.toUtf8, nullptr, nullptr, &o, &outLeft);
    out.append(buffer, std::size_t(o - buffer));
}

std::optional<std::string> encodeByConverter(std::string_view utf8, const CodepageTables &t)
{
    if (!validUtf8(utf8))
        return std::nullopt;
    std::lock_guard<std::mutex> lock(t.mutex);
    iconv(t.fromUtf8, nullptr, nullptr, nullptr, nullptr);
    std::string out;
    char *in = const_cast<char *>(utf8.data());
    std::size_t inLeft = utf8.size();
    char buffer[1024];
    while (true) {
        char *o = buffer;
        std::size_t outLeft = sizeof buffer;
        const std::size_t r = inLeft > 0 ? iconv(t.fromUtf8, &in, &inLeft, &o, &outLeft)
                                         : iconv(t.fromUtf8, nullptr, nullptr, &o, &outLeft);
        const int error = errno;
        out.append(buffer, std::size_t(o - buffer));
        // An irreversible conversion is a stand-in character: refused like a missing one.
        if (r == std::size_t(-1) ? error != E2BIG : r != 0)
            return std::nullopt;
        if (r != std::size_t(-1) && inLeft == 0 && o == buffer)
            break;
    }
    return out;
}

// Whether the bytes end inside a character of a multi-byte codepage.
bool endsInsideCharacter(std::string_view bytes, const CodepageTables &t)
{
    std::lock_guard<std::mutex> lock(t.mutex);
    iconv(t.toUtf8, nullptr, nullptr, nullptr, nullptr);
    char *in = const_cast<char *>(bytes.data());
    std::size_t inLeft = bytes.size();
    char buffer[256];
    while (inLeft > 0) {
        char *o = buffer;
        std::size_t outLeft = sizeof buffer;
        if (iconv(t.toUtf8, &in, &inLeft, &o, &outLeft) != std::size_t(-1))
            break;
        if (errno == EINVAL)
            return true;
        if (errno == EILSEQ) {
            ++in;
            --inLeft;
            iconv(t.toUtf8, nullptr, nullptr, nullptr, nullptr);
        }
    }
    return false;
}

}  // namespace

std::optional<Codepage> Codepage::byConverterName(std::string_view name)
{
    const std::string key = upperTrimmed(name);
    if (key.empty())
        return std::nullopt;
    if (key == "UTF-8" || key == "UTF8")
        return Codepage::Utf8;
    Registry &r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    for (const auto &[known, tables] : r.byName)
        if (known == key)
            return tables ? std::optional<Codepage>(Codepage(tables)) : std::nullopt;
    const CodepageTables *tables = makeTables(key, r);
    r.byName.emplace_back(key, tables);
    return tables ? std::optional<Codepage>(Codepage(tables)) : std::nullopt;
}

const char *Codepage::name() const
{
    return m_tables->name;
}

bool Codepage::singleByte() const
{
    return m_tables->kind == CodepageKind::SingleByte;
}

namespace {

struct MarkEntry {
    std::uint8_t byte;
    const char *converter;  // nullptr: a codepage converters do not know
    const char *title;
    bool stands;  // a Cyrillic codepage, or UTF-8: taken as it stands
    bool written;  // the byte written for its codepage where several mark it
};

// The published language-driver bytes of dBase and FoxPro, by byte. 0xF0 (UTF-8) is
// python3-dbf's, outside the published table.
constexpr MarkEntry kMarks[] = {
    {0x01, "CP437", "CP437, MS-DOS США", false, true},
    {0x02, "CP850", "CP850, MS-DOS международная", false, true},
    {0x03, "CP1252", "CP1252, Windows ANSI", false, true},
    {0x04, "MACINTOSH", "Macintosh, стандартная", false, true},
    {0x08, "CP865", "CP865, датская OEM", false, true},
    {0x09, "CP437", "CP437, голландская OEM", false, false},
    {0x0A, "CP850", "CP850, голландская OEM", false, false},
    {0x0B, "CP437", "CP437, финская OEM", false, false},
    {0x0D, "CP437", "CP437, французская OEM", false, false},
    {0x0E, "CP850", "CP850, французская OEM", false, false},
    {0x0F, "CP437", "CP437, немецкая OEM", false, false},
    {0x10, "CP850", "CP850, немецкая OEM", false, false},
    {0x11, "CP437", "CP437, итальянская OEM", false, false},
    {0x12, "CP850", "CP850, итальянская OEM", false, false},
    {0x13, "CP932", "CP932, японская Shift-JIS", false, false},
    {0x14, "CP850", "CP850, испанская OEM", false, false},
    {0x15, "CP437", "CP437, шведская OEM", false, false},
    {0x16, "CP850", "CP850, шведская OEM", false, false},
    {0x17, "CP865", "CP865, норвежская OEM", false, false},
    {0x18, "CP437", "CP437, испанская OEM", false, false},
    {0x19, "CP437", "CP437, английская OEM (Великобритания)", false, false},
    {0x1A, "CP850", "CP850, английская OEM (Великобритания)", false, false},
    {0x1B, "CP437", "CP437, английская OEM (США)", false, false},
    {0x1C, "CP863", "CP863, французская OEM (Канада)", false, false},
    {0x1D, "CP850", "CP850, французская OEM", false, false},
    {0x1F, "CP852", "CP852, чешская OEM", false, false},
    {0x22, "CP852", "CP852, венгерская OEM", false, false},
    {0x23, "CP852", "CP852, польская OEM", false, false},
    {0x24, "CP860", "CP860, португальская OEM", false, true},
    {0x25, "CP850", "CP850, португальская OEM", false, false},
    {0x26, "CP866", "CP866, русская OEM", true, false},
    {0x37, "CP850", "CP850, английская OEM (США)", false, false},
    {0x40, "CP852", "CP852, румынская OEM", false, false},
    {0x4D, "CP936", "CP936, китайская GBK", false, false},
    {0x4E, "CP949", "CP949, корейская", false, false},
    {0x4F, "CP950", "CP950, китайская Big5", false, false},
    {0x50, "WINDOWS-874", "CP874, тайская", false, false},
    {0x57, "CP1252", "CP1252, ANSI", false, false},
    {0x58, "CP1252", "CP1252, западноевропейская ANSI", false, false},
    {0x59, "CP1252", "CP1252, испанская ANSI", false, false},
    {0x64, "CP852", "CP852, MS-DOS восточноевропейская", false, true},
    {0x65, "CP866", "CP866, MS-DOS русская", true, true},
    {0x66, "CP865", "CP865, MS-DOS северная", false, false},
    {0x67, "CP861", "CP861, MS-DOS исландская", false, true},
    {0x68, nullptr, "Kamenický, MS-DOS чешская", false, false},
    {0x69, nullptr, "Mazovia, MS-DOS польская", false, false},
    {0x6A, "CP737", "CP737, MS-DOS греческая", false, true},
    {0x6B, "CP857", "CP857, MS-DOS турецкая", false, true},
    {0x6C, "CP863", "CP863, MS-DOS французская (Канада)", false, true},
    {0x78, "CP950", "CP950, Windows китайская традиционная", false, true},
    {0x79, "CP949", "CP949, Windows корейская", false, true},
    {0x7A, "CP936", "CP936, Windows китайская упрощённая", false, true},
    {0x7B, "CP932", "CP932, Windows японская", false, true},
    {0x7C, "WINDOWS-874", "CP874, Windows тайская", false, true},
    {0x7D, "CP1255", "CP1255, Windows иврит", false, true},
    {0x7E, "CP1256", "CP1256, Windows арабская", false, true},
    {0x86, "CP737", "CP737, греческая OEM", false, false},
    {0x87, "CP852", "CP852, словенская OEM", false, false},
    {0x88, "CP857", "CP857, турецкая OEM", false, false},
    {0x96, "MAC-CYRILLIC", "Macintosh, русская", true, true},
    {0x97, "MAC-CENTRALEUROPE", "Macintosh, восточноевропейская", false, true},
    {0x98, nullptr, "Macintosh, греческая", false, false},
    {0xC8, "CP1250", "CP1250, Windows восточноевропейская", false, true},
    {0xC9, "CP1251", "CP1251, Windows русская", true, true},
    {0xCA, "CP1254", "CP1254, Windows турецкая", false, true},
    {0xCB, "CP1253", "CP1253, Windows греческая", false, true},
    {0xCC, "CP1257", "CP1257, Windows балтийская", false, true},
    {0xF0, "UTF-8", "UTF-8", true, true},
};

const MarkEntry *markEntry(std::uint8_t byte)
{
    for (const MarkEntry &m : kMarks)
        if (m.byte == byte)
            return &m;
    return nullptr;
}

}  // namespace

LanguageMark languageMark(std::uint8_t byte)
{
    LanguageMark mark;
    mark.byte = byte;
    if (const MarkEntry *m = markEntry(byte)) {
        mark.named = true;
        mark.converterName = m->converter;
        mark.title = m->title;
        mark.stands = m->stands;
    }
    return mark;
}

std::optional<Codepage> codepageFromLanguageByte(std::uint8_t byte)
{
    switch (byte) {  // the program's own, without asking the converter
    case 0x26: case 0x65: return Codepage::Cp866;
    case 0xC9: return Codepage::Cp1251;
    default: break;
    }
    const MarkEntry *m = markEntry(byte);
    if (!m || !m->converter)
        return std::nullopt;
    return Codepage::byConverterName(m->converter);
}

std::optional<Codepage> codepageFromName(std::string_view name)
{
    std::string n = upperTrimmed(name);
    // "ANSI 1251", "OEM 866": the word before the number says only which kind it is.
    for (const char *kind : {"ANSI", "OEM"}) {
        const std::size_t length = std::strlen(kind);
        if (n.size() > length && n.compare(0, length, kind) == 0 &&
            (n[length] == ' ' || n[length] == '-' || n[length] == '_' ||
             std::isdigit(static_cast<unsigned char>(n[length])))) {
            n.erase(0, length);
            while (!n.empty() && (n[0] == ' ' || n[0] == '-' || n[0] == '_'))
                n.erase(0, 1);
        }
    }
    if (n.size() > 3 && n.compare(0, 2, "CP") == 0 && (n[2] == '-' || n[2] == '_' || n[2] == ' '))
        n.erase(2, 1);
    if (n.compare(0, 4, "8859") == 0)  // "88591", "8859-5", "8859_5"
        n = "ISO-8859-" + n.substr(n.size() > 4 && !std::isdigit(static_cast<unsigned char>(n[4])) ? 5 : 4);
    if (!n.empty() && std::all_of(n.begin(), n.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
        // Windows' numbers of codepages: a plain number is CPnnn, a few have other names.
        if (n == "65001")
            return Codepage::Utf8;
        if (n == "20866")
            n = "KOI8-R";
        else if (n == "21866")
            n = "KOI8-U";
        else if (n == "10000")
            n = "MACINTOSH";
        else if (n == "10007")
            n = "MAC-CYRILLIC";
        else if (n == "10029")
            n = "MAC-CENTRALEUROPE";
        else if (n.size() == 5 && n >= "28591" && n <= "28606")
            n = "ISO-8859-" + std::to_string(std::stoi(n) - 28590);
        else if (n == "874")
            n = "WINDOWS-874";
        else
            n = "CP" + n;
    }
    if (n == "CP866" || n == "IBM866" || n == "866")
        return Codepage::Cp866;
    if (n == "CP1251" || n == "WINDOWS-1251")
        return Codepage::Cp1251;
    return Codepage::byConverterName(n);
}

std::uint8_t languageByte(Codepage codepage)
{
    if (codepage == Codepage::Cp866)
        return 0x65;
    if (codepage == Codepage::Cp1251)
        return 0xC9;
    if (codepage == Codepage::Utf8)
        return 0x00;  // the published table has none
    for (const MarkEntry &m : kMarks)
        if (m.written && m.converter)
            if (const auto named = Codepage::byConverterName(m.converter); named && *named == codepage)
                return m.byte;
    return 0x00;
}

const char *codepageName(Codepage codepage)
{
    return codepage.name();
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

// The script of a character above ASCII, as far as the guess needs it.
enum class Script : std::uint8_t { None, Mark, Latin, Greek, Cyrillic, Hebrew, Arabic, Thai, EastAsian };

Script scriptOf(std::uint32_t cp)
{
    if ((cp >= 0xC0 && cp <= 0x24F && cp != 0xD7 && cp != 0xF7) || (cp >= 0x1E00 && cp <= 0x1EFF))
        return Script::Latin;
    if (cp >= 0x300 && cp <= 0x36F)
        return Script::Mark;  // a combining accent (CP1258) goes with any letter
    if (cp >= 0x370 && cp <= 0x3FF)
        return Script::Greek;
    if (cp >= 0x400 && cp <= 0x52F)
        return Script::Cyrillic;
    if ((cp >= 0x590 && cp <= 0x5FF) || (cp >= 0xFB1D && cp <= 0xFB4F))
        return Script::Hebrew;
    if ((cp >= 0x600 && cp <= 0x6FF) || (cp >= 0xFB50 && cp <= 0xFDFF) || (cp >= 0xFE70 && cp <= 0xFEFF))
        return Script::Arabic;
    if (cp >= 0xE00 && cp <= 0xE7F)
        return Script::Thai;
    if ((cp >= 0x3040 && cp <= 0x30FF) || (cp >= 0x3400 && cp <= 0x9FFF) || (cp >= 0xAC00 && cp <= 0xD7AF) ||
        (cp >= 0xF900 && cp <= 0xFAFF) || (cp >= 0xFF10 && cp <= 0xFF9F))
        return Script::EastAsian;
    return Script::None;  // signs, box drawing, U+FFFD
}

// One word of a reading: its ASCII letters and its characters above ASCII.
struct Word {
    std::uint32_t ascii = 0;
    std::uint32_t high = 0;
    Script script = Script::Mark;
    bool mixed = false;  // a sign among its letters, or letters of two scripts

    // weight: the bytes the character took in the table
    void add(std::uint32_t cp, std::uint32_t weight = 1)
    {
        if (cp < 0x80) {
            ++ascii;
            return;
        }
        high += weight;
        const Script s = scriptOf(cp);
        if (s == Script::None)
            mixed = true;
        else if (s != Script::Mark && script == Script::Mark)
            script = s;
        else if (s != Script::Mark && s != script)
            mixed = true;
    }
    // What the word says for the reading: + its characters above ASCII when it is a word of
    // one script (Latin: with a Latin letter of ASCII among them; any other: without ASCII
    // letters), - them otherwise.
    std::int64_t fit() const
    {
        if (high == 0 || (high == 1 && ascii == 0))
            return 0;  // a lone character tells nothing: "£", "в"
        bool fits = !mixed;
        if (fits)
            fits = script == Script::Latin || script == Script::Mark ? ascii > 0 : ascii == 0;
        return fits ? std::int64_t(high) : -std::int64_t(high);
    }
};

bool asciiLetter(std::uint32_t c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The fit of a single-byte reading of bytes: words are runs of ASCII letters and bytes above
// 0x7F; digits, blanks and signs of ASCII end them.
std::int64_t singleByteFit(std::string_view bytes, const CodepageTables &t, std::uint64_t *words)
{
    std::int64_t fit = 0;
    Word word;
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0x80 || asciiLetter(b)) {
            word.add(t.unicode[b]);
            continue;
        }
        if (words && word.high)
            ++*words;
        fit += word.fit();
        word = Word();
    }
    if (words && word.high)
        ++*words;
    return fit + word.fit();
}

// The same over the characters of a multi-byte reading.
std::int64_t multiByteFit(std::string_view bytes, const CodepageTables &t)
{
    std::string text;
    appendDecodedByConverter(text, bytes, t);
    std::int64_t fit = 0;
    Word word;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const long cp = nextCodePoint(text, pos);
        if (cp >= 0x80 || asciiLetter(std::uint32_t(cp))) {
            // Two bytes a character in these codepages, but for the half-width katakana.
            word.add(std::uint32_t(cp), cp >= 0x800 && !(cp >= 0xFF61 && cp <= 0xFF9F) ? 2 : 1);
            continue;
        }
        fit += word.fit();
        word = Word();
    }
    return fit + word.fit();
}

}  // namespace

CodepageGuess::CodepageGuess(std::uint8_t languageByte) : m_mark(languageMark(languageByte))
{
    if (m_mark.named && !m_mark.stands)
        if (const auto marked = codepageFromLanguageByte(languageByte); marked && *marked != Codepage::Utf8)
            m_marked = marked;
}

void CodepageGuess::add(std::string_view bytes)
{
    // Some thousands of words tell the codepage as well as the whole file would.
    constexpr std::uint64_t kEnoughWords = 4096;
    if (m_words >= kEnoughWords)
        return;
    bool high = false;
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0x80) {
            ++m_histogram[b - 0x80];
            high = true;
        }
    }
    if (!high)
        return;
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
    m_fit866 += singleByteFit(bytes, gCp866, &m_words);
    m_fit1251 += singleByteFit(bytes, gCp1251, nullptr);
    if (m_marked)
        m_fitMarked += m_marked->singleByte() ? singleByteFit(bytes, m_marked->tables(), nullptr)
                                              : multiByteFit(bytes, m_marked->tables());
}

Codepage CodepageGuess::result(const std::string &tablePath) const
{
    if (m_utf8Sequences > 0 && m_utf8Errors == 0)
        return Codepage::Utf8;
    std::int64_t cp866 = 0, cp1251 = 0;
    for (int i = 0; i < 128; ++i) {
        cp866 += std::int64_t(m_histogram[i]) * letterWeight(gCp866.unicode[0x80 + i]);
        cp1251 += std::int64_t(m_histogram[i]) * letterWeight(gCp1251.unicode[0x80 + i]);
    }
    const bool is1251 = m_fit1251 > m_fit866 || (m_fit1251 == m_fit866 && cp1251 > cp866);
    const Codepage cyrillic = is1251 ? Codepage::Cp1251 : Codepage::Cp866;
    const std::int64_t cyrillicFit = std::max(m_fit866, m_fit1251);
    if (m_marked) {
        if (m_fitMarked != cyrillicFit)
            return m_fitMarked > cyrillicFit ? *m_marked : cyrillic;
        if (cyrillicFit <= 0)
            return *m_marked;  // nothing tells: the mark stands
        // Words of one script in both readings: the mark names one of another script than
        // Latin (Greek, Hebrew, ...). Russian text averages about 8.7 in the weights of its
        // letters, text of those scripts read as Cyrillic letters 7.3 to 7.7.
        std::uint64_t high = 0;
        for (const std::uint64_t n : m_histogram)
            high += n;
        const std::int64_t russian = is1251 ? cp1251 : cp866;
        return high >= 32 && russian * 10 >= std::int64_t(high) * 81 ? cyrillic : *m_marked;
    }
    if (m_mark.named && m_mark.converterName == nullptr && m_words > 0 && cyrillicFit <= 0) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "0x%02X", unsigned(m_mark.byte));
        throw Error("Таблицу " + tablePath + " нельзя прочитать: её отметка кодировки " + hex + " (" +
                    m_mark.title + ") называет кодировку, которой в системе нет, а текст таблицы " +
                    "не читается ни в CP866, ни в CP1251.");
    }
    return cyrillic;
}

void appendDecoded(std::string &out, std::string_view bytes, Codepage codepage)
{
    const CodepageTables &table = codepage.tables();
    if (table.kind == CodepageKind::MultiByte) {
        appendDecodedByConverter(out, bytes, table);
        return;
    }
    if (table.kind == CodepageKind::Utf8) {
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
    const CodepageTables &table = codepage.tables();
    if (table.kind == CodepageKind::MultiByte) {
        std::string text;
        appendDecodedByConverter(text, bytes, table);
        // Within the room promised: no character of these codepages takes more than three
        // bytes of UTF-8 for each of its own.
        const std::size_t room = 3 * bytes.size() + 4;
        std::memcpy(dest, text.data(), std::min(text.size(), room));
        return dest + std::min(text.size(), room);
    }
    if (table.kind == CodepageKind::Utf8) {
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

namespace {

const std::array<std::uint8_t, 0x10000> &reverseTable(const CodepageTables &t)
{
    std::call_once(t.reverseOnce, [&t] {
        auto table = std::make_unique<std::array<std::uint8_t, 0x10000>>();
        table->fill(0);
        for (int b = 0xFF; b >= 0x80; --b)  // the first byte of a character wins
            if (t.unicode[b] != 0xFFFD && t.unicode[b] < 0x10000)
                (*table)[t.unicode[b]] = std::uint8_t(b);
        t.reverse = std::move(table);
    });
    return *t.reverse;
}

}  // namespace

std::optional<std::string> encodeText(std::string_view utf8, Codepage codepage)
{
    // No character takes more bytes in a codepage than in UTF-8: the text is written into a
    // buffer of its own size, cut to what was written at the end.
    const CodepageTables &tables = codepage.tables();
    if (tables.kind == CodepageKind::MultiByte)
        return encodeByConverter(utf8, tables);
    const std::array<std::uint8_t, 0x10000> *table =
        tables.kind == CodepageKind::Utf8 ? nullptr : &reverseTable(tables);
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
    const CodepageTables &table = codepage.tables();
    if (table.kind == CodepageKind::MultiByte) {
        const auto again = encodeText(decodeText(bytes, codepage), codepage);
        return again && *again == bytes;
    }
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
    if (table.kind == CodepageKind::Utf8) {
        latinRun();
        return validUtf8(bytes.substr(std::size_t(p - bytes.data())));
    }
    if (table.allBack)
        return true;
    while (p < end) {
        latinRun();
        if (p < end && !table.back[static_cast<unsigned char>(*p++)])
            return false;
    }
    return true;
}

std::size_t characterBoundary(std::string_view bytes, std::size_t limit, Codepage codepage)
{
    if (bytes.size() <= limit)
        return bytes.size();
    std::size_t cut = limit;
    const CodepageTables &table = codepage.tables();
    if (table.kind == CodepageKind::Utf8) {
        // Step back over the continuation bytes of a character that would pass the limit.
        while (cut > 0 && (static_cast<unsigned char>(bytes[cut]) & 0xC0) == 0x80)
            --cut;
    } else if (table.kind == CodepageKind::MultiByte) {
        while (cut > 0 && endsInsideCharacter(bytes.substr(0, cut), table))
            --cut;
    }
    return cut;
}

}  // namespace engine

#pragma once
#include <functional>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace engine {

struct CodepageTables;  // how one codepage's bytes read (codepage.cpp)

// The text encoding of a table. Text inside the program is UTF-8; each table keeps its own
// encoding on disk: any the system's converter (iconv) knows that keeps ASCII as it is, one
// byte a character (CP866, CP1252, KOI8-R, ...) or more (UTF-8, CP932, CP936, ...). A
// Codepage is a small handle: two are equal when they read every byte alike, whatever names
// they were found by ("CP1251", "WINDOWS-1251").
class Codepage {
public:
    static const Codepage Cp866;
    static const Codepage Cp1251;
    static const Codepage Utf8;

    // The codepage the converter knows by this name ("CP1252", "KOI8-R", "ISO-8859-5",
    // "CP932"); nullopt when it knows none, or when the codepage does not keep ASCII or
    // depends on shifts (UTF-16, EBCDIC, ISO-2022-JP), which no table is written in.
    static std::optional<Codepage> byConverterName(std::string_view name);

    const char *name() const;  // "CP866", "CP1252", "UTF-8", "KOI8-R"
    // One byte is one character (UTF-8 and the East Asian codepages are not).
    bool singleByte() const;

    bool operator==(const Codepage &other) const { return m_tables == other.m_tables; }
    bool operator!=(const Codepage &other) const { return m_tables != other.m_tables; }
    // Any fixed order, for keeping codepages as keys of an ordered map.
    bool operator<(const Codepage &other) const { return std::less<>()(m_tables, other.m_tables); }

    const CodepageTables &tables() const { return *m_tables; }
    constexpr explicit Codepage(const CodepageTables *tables) : m_tables(tables) {}

private:
    const CodepageTables *m_tables;
};

// What a header's language-driver byte says of the table's text, after the published table
// of dBase and FoxPro marks.
struct LanguageMark {
    std::uint8_t byte = 0;
    bool named = false;  // the byte is in the table (0 and the bytes outside it mark nothing)
    // The converter's name of the codepage the byte marks; nullptr when it marks none or one
    // that converters do not know (Kamenický, Mazovia, Macintosh Greek).
    const char *converterName = nullptr;
    const char *title = "";  // what the byte is published as: "CP1252, Windows ANSI"
    // Taken as it stands: a Cyrillic codepage (0x26, 0x65, 0x96, 0xC9) or UTF-8 (0xF0)
    bool stands = false;
};
LanguageMark languageMark(std::uint8_t byte);
// The codepage the byte marks, when it marks one the converter knows.
std::optional<Codepage> codepageFromLanguageByte(std::uint8_t byte);
// The codepage named by the text of a .cpg file, as other programs write it ("1252",
// "UTF-8", "KOI8-R", "ISO-8859-5", "CP1251", "ANSI 1251", "OEM 866", "88591", in any case,
// blanks and line ends around it), when the converter knows it.
std::optional<Codepage> codepageFromName(std::string_view name);
// The language-driver byte the engine writes for a codepage: 0x65 for CP866, 0xC9 for
// CP1251, the published byte of any other; 0 for one without (UTF-8, KOI8-R, ...), which a
// .cpg file beside the table names.
std::uint8_t languageByte(Codepage codepage);
const char *codepageName(Codepage codepage);

// Decides the codepage of a table without a .cpg file the converter knows and without a
// language byte that stands, from the bytes of its text: valid UTF-8 with multi-byte sequences is UTF-8; otherwise each
// word with bytes above 0x7F is read in every candidate (the marked codepage when the mark
// names one the converter knows, CP866 and CP1251) and counts for a reading where it is a
// word of one script: Latin letters with a few accented ones in a Latin codepage (Western
// "Föryngringsskog", Polish "gęślą"), a run of Cyrillic (Greek, ...) letters in the others.
// The best reading wins. The marked codepage wins a tie (text without a byte above 0x7F
// included), but for a tie of two readings of words of one script each (a Greek or Hebrew
// mark on Russian text), where the frequency of Russian letters decides; it decides CP866
// against CP1251 too. With no mark CP866 is taken where nothing tells. The first few thousand
// such words are enough.
class CodepageGuess {
public:
    explicit CodepageGuess(std::uint8_t languageByte = 0);
    void add(std::string_view bytes);
    // Throws Error naming the table and its mark when the mark names a codepage the converter
    // lacks (Kamenický, Mazovia) and the text reads as neither CP866 nor CP1251.
    Codepage result(const std::string &tablePath) const;

private:
    LanguageMark m_mark;
    std::optional<Codepage> m_marked;  // the mark's codepage, a candidate
    std::uint64_t m_utf8Sequences = 0;
    std::uint64_t m_utf8Errors = 0;
    std::uint64_t m_histogram[128] = {};  // bytes 0x80..0xFF
    std::uint64_t m_words = 0;            // words with a byte above 0x7F
    std::int64_t m_fitMarked = 0, m_fit866 = 0, m_fit1251 = 0;
};

// Appends the UTF-8 form of bytes in the codepage. A byte (sequence) that stands for no
// character becomes U+FFFD.
void appendDecoded(std::string &out, std::string_view bytes, Codepage codepage);
std::string decodeText(std::string_view bytes, Codepage codepage);
// Writes the UTF-8 form of bytes at dest, which has room for 3 * bytes.size() + 4 bytes;
// returns the end of what it wrote.
char *decodeInto(std::string_view bytes, Codepage codepage, char *dest);
// The bytes of UTF-8 text in the codepage; nullopt when a character has no place in it
// (or the text is not valid UTF-8). Never a '?' in place of a character.
std::optional<std::string> encodeText(std::string_view utf8, Codepage codepage);
// Whether encodeText(decodeText(bytes)) gives the same bytes back: false for malformed bytes
// and for a byte that stands for no character (CP1251 0x98). Where it is true, text stored in
// one table looks up in another of the same codepage by its bytes alone.
bool decodesBack(std::string_view bytes, Codepage codepage);
// The longest leading part of bytes (text in the codepage) of at most `limit` bytes that
// ends between two characters.
std::size_t characterBoundary(std::string_view bytes, std::size_t limit, Codepage codepage);

// The codepage of an existing table file, as the engine reads it. Throws Error.
Codepage codepageOfTable(const std::string &path);

}  // namespace engine

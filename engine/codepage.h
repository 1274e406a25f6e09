#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace engine {

// The text encodings of the tables the program meets. Text inside the program is UTF-8;
// each table keeps its own encoding on disk.
enum class Codepage { Cp866, Cp1251, Utf8 };

// The codepage named by a header's language-driver byte, when it names a Cyrillic one.
std::optional<Codepage> codepageFromLanguageByte(std::uint8_t byte);
// The codepage named by the text of a .cpg file ("CP866", "1251", "UTF-8", ...).
std::optional<Codepage> codepageFromName(std::string_view name);
// The language-driver byte the engine writes for a codepage (0 for UTF-8, which has none
// and is named by a .cpg file beside the table).
std::uint8_t languageByte(Codepage codepage);
const char *codepageName(Codepage codepage);

// Guesses the codepage of Cyrillic text from its bytes: valid UTF-8 with multi-byte
// sequences, else whichever of CP866 and CP1251 reads the bytes as the more likely Russian
// letters (by letter frequency, box-drawing and punctuation counting against).
// Text without a byte above 0x7F gives CP866.
class CodepageGuess {
public:
    void add(std::string_view bytes);
    Codepage result() const;
private:
    std::uint64_t m_utf8Sequences = 0;
    std::uint64_t m_utf8Errors = 0;
    std::uint64_t m_histogram[128] = {};  // bytes 0x80..0xFF
};

// Appends the UTF-8 form of bytes in the codepage. Malformed UTF-8 becomes U+FFFD.
void appendDecoded(std::string &out, std::string_view bytes, Codepage codepage);
std::string decodeText(std::string_view bytes, Codepage codepage);
// Writes the UTF-8 form of bytes at dest, which has room for 3 * bytes.size() + 4 bytes;
// returns the end of what it wrote.
char *decodeInto(std::string_view bytes, Codepage codepage, char *dest);
// The bytes of UTF-8 text in the codepage; nullopt when a character has no place in it
// (or the text is not valid UTF-8).
std::optional<std::string> encodeText(std::string_view utf8, Codepage codepage);
// Whether encodeText(decodeText(bytes)) gives the same bytes back: false for malformed UTF-8
// and for a byte that stands for no character (CP1251 0x98). Where it is true, text stored in
// one table looks up in another of the same codepage by its bytes alone.
bool decodesBack(std::string_view bytes, Codepage codepage);

// The codepage of an existing table file, as the engine reads it. Throws Error.
Codepage codepageOfTable(const std::string &path);

}  // namespace engine

#include "engine/field_text.h"

#include <algorithm>

namespace engine {

std::string_view heldBytes(std::string_view encoded, std::size_t width, Codepage codepage)
{
    return encoded.substr(0, characterBoundary(encoded, width, codepage));
}

std::string heldText(std::string_view text, const FieldInfo &field, Codepage codepage)
{
    // A text that fits and ends in no blank is held as it is: a character the codepage lacks
    // leaves it as it is too, and every other one reads back as itself. Only where a
    // character is one byte can the characters be counted for the bytes.
    const std::size_t width = std::size_t(field.width < 0 ? 0 : field.width);
    if (!text.empty() && text.back() != ' ' && (codepage == Codepage::Utf8 || codepage.singleByte())) {
        std::size_t characters = text.size();
        if (codepage != Codepage::Utf8)
            characters = std::size_t(std::count_if(text.begin(), text.end(), [](char c) {
                return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
            }));
        if (characters <= width)
            return std::string(text);
    }
    const auto encoded = encodeText(text, codepage);
    if (!encoded)
        return std::string(text);
    std::string_view held = heldBytes(*encoded, std::size_t(field.width < 0 ? 0 : field.width),
                                      codepage);
    while (!held.empty() && held.back() == ' ')
        held.remove_suffix(1);
    return decodeText(held, codepage);
}

}  // namespace engine

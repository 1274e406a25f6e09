#include "engine/field_text.h"

namespace engine {

std::string_view heldBytes(std::string_view encoded, std::size_t width, Codepage codepage)
{
    if (encoded.size() <= width)
        return encoded;
    std::size_t cut = width;
    // One byte is one character in CP866 and CP1251; in UTF-8 step back over the continuation
    // bytes of a character that would pass the width.
    if (codepage == Codepage::Utf8)
        while (cut > 0 && (static_cast<unsigned char>(encoded[cut]) & 0xC0) == 0x80)
            --cut;
    return encoded.substr(0, cut);
}

std::string heldText(std::string_view text, const FieldInfo &field, Codepage codepage)
{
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

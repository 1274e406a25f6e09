#include "engine/field_text.h"

namespace engine {

std::string_view heldBytes(std::string_view encoded, std::size_t width, Codepage codepage)
{
    return encoded.substr(0, characterBoundary(encoded, width, codepage));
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

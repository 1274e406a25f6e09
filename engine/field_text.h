#pragma once
#include <cstddef>
#include <string>
#include <string_view>

#include "engine/codepage.h"
#include "engine/value.h"

namespace engine {

// What a text field holds of a longer text: the text cut to the field's width in the table's
// codepage, never inside a character. The width counts bytes, so a UTF-8 field of 50 holds
// 25 Cyrillic letters and a CP866 or CP1251 one 50. This is the one rule for a text that the
// program copies from one table into a narrower field of another, and for matching the copy
// back to its source.

// The leading bytes of `encoded` (text already in `codepage`) that a field of `width` bytes
// holds: the longest run of whole characters no longer than the width.
std::string_view heldBytes(std::string_view encoded, std::size_t width, Codepage codepage);

// The UTF-8 text that a C field like `field` in a table of `codepage` holds of the UTF-8
// `text`, without the trailing blanks the field pads with. A text with a character the
// codepage lacks comes back whole: setting it into the field gives the field's own error.
std::string heldText(std::string_view text, const FieldInfo &field, Codepage codepage);

}  // namespace engine

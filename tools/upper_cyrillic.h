#pragma once
#include <string>

// UTF-8 text with its Latin and Russian lower-case letters in upper case, byte by byte: the
// tools' generated and demo texts hold no other letters. (The program itself upper-cases with
// toolkit::locale::upper.)
inline std::string upperCyrillic(const std::string &utf8)
{
    // Lower-case а..п is D0 B0..BF, р..я is D1 80..8F, ё is D1 91; Latin a..z.
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        const auto d = i + 1 < utf8.size() ? static_cast<unsigned char>(utf8[i + 1]) : 0;
        if (c >= 'a' && c <= 'z') {
            out += char(c - 32);
        } else if (c == 0xD0 && d >= 0xB0 && d <= 0xBF) {
            out += char(0xD0);
            out += char(d - 0x20);
            ++i;
        } else if (c == 0xD1 && d >= 0x80 && d <= 0x8F) {
            out += char(0xD0);
            out += char(d + 0x20);
            ++i;
        } else if (c == 0xD1 && d == 0x91) {
            out += "\xD0\x81";
            ++i;
        } else {
            out += char(c);
        }
    }
    return out;
}

#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace engine {

// A LIKE pattern over the bytes of one codepage: '%' any run, '_' one character (one byte,
// or one UTF-8 sequence when utf8), everything else itself, letter case counting.
class LikePattern {
public:
    LikePattern(std::string pattern, bool utf8);
    bool matches(std::string_view text) const;
    // For a pattern '%text%' (text not empty, no '_' or '%' in it): the text, which a scan may
    // search for over many records at once; otherwise empty.
    std::string_view containedText() const;

private:
    bool matchesGeneral(std::string_view text) const;
    std::string m_pattern;
    bool m_utf8;
    bool m_percentOnly;                  // no '_': matched by searching its pieces in order
    std::vector<std::string> m_pieces;   // the texts between the '%'s
};

// The first place of `text` in [from, end), or nullptr: memmem, with the 16-byte blocks
// compared on the text's first and last byte at once where the processor has them.
const char *findText(const char *from, const char *end, std::string_view text);

}  // namespace engine

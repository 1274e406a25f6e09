/*
 * Matches texts against LIKE patterns and searches raw bytes for a fixed string. The constructor
 * settles the way once: a pattern without '_' is cut at its '%'s into pieces, which matches() then
 * looks for in order, while one with '_' goes to the backtracking in matchesGeneral().
 * containedText() reads the same pieces to tell a caller when a plain substring search, such as
 * findText() does, is enough.
 */
#include "engine/like_pattern.h"

#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace engine {
namespace {

// Takes the byte at `at` whatever it is, then the continuation bytes (10xxxxxx) after it: C3 A9
// gives 2. Malformed UTF-8 therefore still moves on by at least one byte and never past the end.
std::size_t characterLength(std::string_view text, std::size_t at, bool utf8)
{
    if (!utf8)
        return 1;
    std::size_t n = 1;
    while (at + n < text.size() && (static_cast<unsigned char>(text[at + n]) & 0xC0) == 0x80)
        ++n;
    return n;
}

}  // namespace

const char *findText(const char *from, const char *end, std::string_view text)
{
    const std::size_t n = text.size();
    if (n == 0)
        return from;
    if (from >= end || std::size_t(end - from) < n)
        return nullptr;
#if defined(__SSE2__)
    if (n >= 2) {
        // A place is a candidate where its first byte and the byte n-1 further on both fit;
        // sixteen places are tried at once, only candidates are compared whole.
        const __m128i first = _mm_set1_epi8(text[0]);
        const __m128i last = _mm_set1_epi8(text[n - 1]);
        // The second load reads up to byte n + 14, so n - 1 + 16 bytes must be left: 20 for a text
        // of 5.
        for (; std::size_t(end - from) >= n - 1 + 16; from += 16) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(from));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(from + n - 1));
            unsigned mask = unsigned(_mm_movemask_epi8(
                _mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, last))));
            while (mask != 0) {
                const int at = __builtin_ctz(mask);
                // The first and last bytes already fit, so only the n - 2 between them are
                // compared, none when n is 2.
                if (std::memcmp(from + at + 1, text.data() + 1, n - 2) == 0)
                    return from + at;
                // Clears the lowest set bit, so candidates are tried from left to right and the
                // earliest is returned.
                mask &= mask - 1;
            }
        }
        if (std::size_t(end - from) < n)
            return nullptr;
    }
#endif
    return static_cast<const char *>(memmem(from, std::size_t(end - from), text.data(), n));
}

LikePattern::LikePattern(std::string pattern, bool utf8)
    : m_pattern(std::move(pattern)), m_utf8(utf8),
      m_percentOnly(m_pattern.find('_') == std::string::npos)
{
    if (!m_percentOnly)
        return;
    std::size_t start = 0;
    while (true) {
        const std::size_t percent = m_pattern.find('%', start);
        // At the last piece `percent` is npos and substr() stops at the end by itself. "a%b%"
        // gives "a", "b" and "": one piece more than there are '%'s.
        m_pieces.push_back(m_pattern.substr(start, percent - start));
        if (percent == std::string::npos)
            break;
        start = percent + 1;
    }
}

bool LikePattern::matches(std::string_view text) const
{
    if (!m_percentOnly)
        return matchesGeneral(text);
    if (m_pieces.size() == 1)
        return text == m_pieces[0];
    // The first piece is anchored at the start, the last at the end; those between are found
    // left to right, each as early as it occurs, which finds a match whenever there is one.
    const std::string &head = m_pieces.front();
    const std::string &tail = m_pieces.back();
    // The size test keeps head and tail from sharing bytes: "ab%ba" must not match "aba" (3 < 4).
    if (text.size() < head.size() + tail.size() || text.substr(0, head.size()) != head ||
        text.substr(text.size() - tail.size()) != tail)
        return false;
    std::string_view middle = text.substr(head.size(), text.size() - head.size() - tail.size());
    for (std::size_t i = 1; i + 1 < m_pieces.size(); ++i) {
        const std::string &piece = m_pieces[i];
        if (piece.empty())
            continue;
        const std::size_t at = middle.find(piece);
        if (at == std::string_view::npos)
            return false;
        middle.remove_prefix(at + piece.size());
    }
    return true;
}

std::string_view LikePattern::containedText() const
{
    if (m_percentOnly && m_pieces.size() == 3 && m_pieces[0].empty() && m_pieces[2].empty())
        return m_pieces[1];
    return {};
}

bool LikePattern::matchesGeneral(std::string_view text) const
{
    // Greedy match with a return to the last '%' on a mismatch.
    std::size_t t = 0, p = 0;
    std::size_t starP = std::string::npos, starT = 0;
    const std::string_view pattern = m_pattern;
    while (t < text.size()) {
        // Tested before the literal case, or a '%' in the text would use up the wildcard as an
        // ordinary character.
        if (p < pattern.size() && pattern[p] == '%') {
            starP = p++;
            starT = t;
        } else if (p < pattern.size() && pattern[p] == '_') {
            ++p;
            t += characterLength(text, t, m_utf8);
        } else if (p < pattern.size() && pattern[p] == text[t]) {
            ++p;
            ++t;
        } else if (starP != std::string::npos) {
            // The last '%' takes one character more and the rest is tried again: "%a_" on "aab"
            // fails with "b" left over, then matches from the second "a". Stepping by whole
            // characters keeps '_' from starting inside a UTF-8 sequence.
            p = starP + 1;
            starT += characterLength(text, starT, m_utf8);
            t = starT;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '%')
        ++p;
    return p == pattern.size();
}

}  // namespace engine

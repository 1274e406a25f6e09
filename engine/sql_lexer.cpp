/*
 * Cuts a statement's text into tokens, one per call of next(), which moves m_pos past blanks and
 * then past the token that the first character decides. Quoted text is handed to quoted(), which
 * advances the same m_pos. Tokens carry the byte offset where they began, and positionText() turns
 * such an offset into a character position for error messages.
 */
#include "engine/sql_lexer.h"

#include "engine/error.h"

namespace engine {
namespace {

// ASCII letters only: a Cyrillic letter outside quotes starts no word and ends in the error at the
// bottom of next().
bool isWordStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool isWordChar(char c) { return isWordStart(c) || (c >= '0' && c <= '9'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string SqlLexer::positionText(std::size_t offset) const
{
    // Counts from 1 and skips UTF-8 continuation bytes, so after one two-byte letter offset 2
    // reads as position 2.
    std::size_t characters = 1;
    for (std::size_t i = 0; i < offset && i < m_statement.size(); ++i)
        if ((static_cast<unsigned char>(m_statement[i]) & 0xC0) != 0x80)
            ++characters;
    return "позиция " + std::to_string(characters);
}

// Expects m_pos on the opening quote and leaves it after the closing one. A doubled quote stands
// for one: 'a''b' gives a'b. An unclosed text is reported at its opening quote, not at the end.
Token SqlLexer::quoted(char quote, TokenKind kind)
{
    const std::size_t start = m_pos;
    std::string text;
    ++m_pos;
    while (true) {
        if (m_pos >= m_statement.size())
            throw Error("Ошибка в запросе, " + positionText(start) + ": не закрыта кавычка.");
        const char c = m_statement[m_pos++];
        if (c == quote) {
            if (m_pos < m_statement.size() && m_statement[m_pos] == quote) {
                text += quote;
                ++m_pos;
                continue;
            }
            return {kind, std::move(text), start};
        }
        text += c;
    }
}

Token SqlLexer::next()
{
    while (m_pos < m_statement.size() &&
           (m_statement[m_pos] == ' ' || m_statement[m_pos] == '\t' || m_statement[m_pos] == '\n' ||
            m_statement[m_pos] == '\r'))
        ++m_pos;
    // m_pos stays at the end, so further calls give End again.
    if (m_pos >= m_statement.size())
        return {TokenKind::End, "", m_statement.size()};
    const std::size_t start = m_pos;
    const char c = m_statement[m_pos];
    if (isWordStart(c)) {
        while (m_pos < m_statement.size() && isWordChar(m_statement[m_pos]))
            ++m_pos;
        return {TokenKind::Word, std::string(m_statement.substr(start, m_pos - start)), start};
    }
    // Digits only, without sign or fraction: 12.5 gives the number 12, and the next call throws at
    // the dot.
    if (isDigit(c)) {
        while (m_pos < m_statement.size() && isDigit(m_statement[m_pos]))
            ++m_pos;
        return {TokenKind::Number, std::string(m_statement.substr(start, m_pos - start)), start};
    }
    if (c == '\'')
        return quoted('\'', TokenKind::String);
    if (c == '"')
        return quoted('"', TokenKind::QuotedName);
    if (c == ':') {
        ++m_pos;
        while (m_pos < m_statement.size() && isWordChar(m_statement[m_pos]))
            ++m_pos;
        // Only the colon was consumed, so there is no name.
        if (m_pos == start + 1)
            throw Error("Ошибка в запросе, " + positionText(start) + ": после «:» нет имени параметра.");
        return {TokenKind::Parameter, std::string(m_statement.substr(start + 1, m_pos - start - 1)),
                start};
    }
    if (c == '(' || c == ')' || c == ',' || c == '*' || c == '=') {
        ++m_pos;
        return {TokenKind::Symbol, std::string(1, c), start};
    }
    // Show the whole character, even when it takes several bytes.
    std::size_t end = m_pos + 1;
    while (end < m_statement.size() && (static_cast<unsigned char>(m_statement[end]) & 0xC0) == 0x80)
        ++end;
    throw Error("Ошибка в запросе, " + positionText(start) + ": непонятный символ «" +
                std::string(m_statement.substr(start, end - start)) + "».");
}

}  // namespace engine

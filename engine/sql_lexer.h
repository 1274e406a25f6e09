#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace engine {

enum class TokenKind { Word, String, QuotedName, Parameter, Number, Symbol, End };

struct Token {
    TokenKind kind = TokenKind::End;
    std::string text;          // a word as written; a string's or name's content unquoted;
                               // a parameter's name without ':'; the symbol itself
    std::size_t offset = 0;    // byte offset in the statement
};

// Splits one statement into tokens. Throws engine::Error naming the position of the first
// text it cannot read (an unknown character, an unclosed quote).
class SqlLexer {
public:
    explicit SqlLexer(std::string_view statement) : m_statement(statement) {}
    Token next();
    // "позиция N" of a byte offset, counted in characters from 1.
    std::string positionText(std::size_t offset) const;

private:
    Token quoted(char quote, TokenKind kind);
    std::string_view m_statement;
    std::size_t m_pos = 0;
};

}  // namespace engine

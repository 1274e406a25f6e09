/*
 * Turns one SQL statement into a Statement by recursive descent, looking one token ahead.
 * parseStatement() builds a short-lived Parser, whose first keyword picks the SELECT or the CREATE
 * TABLE branch; each branch fills its result as it consumes tokens and insists that nothing
 * follows. The methods share the current token, so a check has to come before the advance that
 * replaces it. The first mismatch throws Error with a position, and no partial statement is
 * returned.
 */
#include "engine/sql_parser.h"

#include "engine/ascii.h"
#include "engine/error.h"
#include "engine/russian_count.h"
#include "engine/sql_lexer.h"

namespace engine {
namespace {

constexpr int kMaxCharacterWidth = 254;
constexpr int kMaxNumericWidth = 20;
constexpr std::size_t kMaxNameLength = 10;

class Parser {
public:
    // Reads the first token at once, so m_token is filled before any check; an error of the lexer
    // can therefore already leave the constructor.
    explicit Parser(std::string_view sql) : m_lexer(sql) { advance(); }

    Statement statement()
    {
        if (isKeyword("SELECT"))
            return select();
        if (isKeyword("CREATE"))
            return create();
        fail("ожидается SELECT или CREATE TABLE");
    }

private:
    void advance() { m_token = m_lexer.next(); }

    // Describes the current token as the one found, so it must be called before advancing past it.
    // Being [[noreturn]], it lets statement() end without returning a value.
    [[noreturn]] void fail(const std::string &what) const
    {
        std::string found;
        switch (m_token.kind) {
        case TokenKind::End: found = "конец запроса"; break;
        case TokenKind::String: found = "«'" + m_token.text + "'»"; break;
        case TokenKind::QuotedName: found = "«\"" + m_token.text + "\"»"; break;
        case TokenKind::Parameter: found = "«:" + m_token.text + "»"; break;
        default: found = "«" + m_token.text + "»"; break;
        }
        throw Error("Ошибка в запросе, " + m_lexer.positionText(m_token.offset) + ": " + what +
                    ", а стоит " + found + ".");
    }

    // For a broken rule rather than an unexpected token: gives the position but does not quote
    // what stands there.
    [[noreturn]] void failHere(const std::string &what) const
    {
        throw Error("Ошибка в запросе, " + m_lexer.positionText(m_token.offset) + ": " + what + ".");
    }

    // The word must be passed in upper case, as only the token is folded: select matches SELECT. A
    // quoted 'select' does not, being a token of another kind.
    bool isKeyword(const char *word) const
    {
        return m_token.kind == TokenKind::Word && asciiUpper(m_token.text) == word;
    }
    bool isSymbol(char symbol) const
    {
        return m_token.kind == TokenKind::Symbol && m_token.text[0] == symbol;
    }
    void expectKeyword(const char *word)
    {
        if (!isKeyword(word))
            fail(std::string("ожидается ") + word);
        advance();
    }
    void expectSymbol(char symbol)
    {
        if (!isSymbol(symbol))
            fail(std::string("ожидается «") + symbol + "»");
        advance();
    }
    void expectEnd()
    {
        if (m_token.kind != TokenKind::End)
            fail("ожидается конец запроса");
    }

    // The type words are left out, so a column may be called DATE: in DATE DATE the first is taken
    // as the name and the second as the type.
    bool isReserved() const
    {
        for (const char *word : {"SELECT", "FROM", "WHERE", "AND", "LIKE", "CREATE", "TABLE"})
            if (isKeyword(word))
                return true;
        return false;
    }
    std::string fieldName()
    {
        if (m_token.kind != TokenKind::Word || isReserved())
            fail("ожидается имя поля");
        std::string name = asciiUpper(m_token.text);
        advance();
        return name;
    }
    int number(int low, int high, const char *what)
    {
        if (m_token.kind != TokenKind::Number)
            fail(std::string("ожидается ") + what);
        // The length test goes first: at most six characters reach std::stoi, so a long run of
        // digits gets the range message and not std::out_of_range.
        if (m_token.text.size() > 6 || std::stoi(m_token.text) < low || std::stoi(m_token.text) > high)
            fail(std::string(what) + " должна быть от " + std::to_string(low) + " до " +
                 std::to_string(high));
        const int n = std::stoi(m_token.text);
        advance();
        return n;
    }

    SelectStatement select()
    {
        SelectStatement s;
        advance();
        if (isSymbol('*')) {
            advance();
        } else {
            s.fields.push_back(fieldName());
            while (isSymbol(',')) {
                advance();
                s.fields.push_back(fieldName());
            }
        }
        expectKeyword("FROM");
        if (m_token.kind != TokenKind::String)
            fail("ожидается имя таблицы в апострофах");
        if (m_token.text.empty())
            fail("ожидается непустое имя таблицы");
        s.file = m_token.text;
        advance();
        if (isKeyword("WHERE")) {
            advance();
            s.conditions.push_back(condition());
            while (isKeyword("AND")) {
                advance();
                s.conditions.push_back(condition());
            }
        }
        // An OR after a condition ends the loop above and is refused here; without this check the
        // rest of the filter would be dropped unnoticed.
        expectEnd();
        return s;
    }

    SqlCondition condition()
    {
        SqlCondition c;
        c.field = fieldName();
        if (isSymbol('=')) {
            c.op = CompareOp::Equal;
        } else if (isKeyword("LIKE")) {
            c.op = CompareOp::Like;
        } else {
            fail("ожидается «=» или LIKE");
        }
        advance();
        if (m_token.kind == TokenKind::String) {
            c.value = {false, m_token.text};
        } else if (m_token.kind == TokenKind::Parameter) {
            // Folded to upper case, so :id and :ID are one parameter; a literal keeps its case.
            c.value = {true, asciiUpper(m_token.text)};
        } else {
            fail("ожидается значение в апострофах или параметр");
        }
        advance();
        return c;
    }

    CreateStatement create()
    {
        CreateStatement s;
        advance();
        expectKeyword("TABLE");
        if (m_token.kind != TokenKind::QuotedName)
            fail("ожидается имя таблицы в кавычках");
        if (m_token.text.empty())
            fail("ожидается непустое имя таблицы");
        s.file = m_token.text;
        advance();
        expectSymbol('(');
        // column() is given the fields gathered so far to find a repeated name; the new field is
        // added only after it returns.
        s.fields.push_back(column(s));
        while (isSymbol(',')) {
            advance();
            s.fields.push_back(column(s));
        }
        expectSymbol(')');
        expectEnd();
        return s;
    }

    FieldInfo column(const CreateStatement &s)
    {
        // Kept because fieldName() moves on to the type: the name checks put this token back so
        // that the error points at the name. The lexer is not rewound and need not be, as
        // failHere() throws.
        const Token nameToken = m_token;
        FieldInfo f;
        f.name = fieldName();
        if (f.name.size() > kMaxNameLength || (f.name[0] >= '0' && f.name[0] <= '9')) {
            m_token = nameToken;
            failHere("имя поля «" + f.name + "» длиннее " +
                     countOf(static_cast<long long>(kMaxNameLength), kCharacters) +
                     " или начинается с цифры");
        }
        // Both names are already in upper case, so a plain comparison catches Code after CODE.
        for (const FieldInfo &other : s.fields) {
            if (other.name == f.name) {
                m_token = nameToken;
                failHere("поле " + f.name + " описано дважды");
            }
        }
        // Tested before the new field is added: the 255th column arrives with 254 stored and
        // passes, the 256th with 255 and is refused.
        if (s.fields.size() == 255)
            failHere("в таблице может быть не больше 255 полей");
        if (isKeyword("CHARACTER")) {
            advance();
            expectSymbol('(');
            f.type = FieldType::Character;
            f.typeLetter = 'C';
            f.width = number(1, kMaxCharacterWidth, "ширина поля");
            expectSymbol(')');
        } else if (isKeyword("DATE")) {
            advance();
            f.type = FieldType::Date;
            f.typeLetter = 'D';
            f.width = 8;
        } else if (isKeyword("DECIMAL")) {
            advance();
            expectSymbol('(');
            f.type = FieldType::Numeric;
            f.typeLetter = 'N';
            f.width = number(1, kMaxNumericWidth, "ширина числа");
            if (isSymbol(',')) {
                advance();
                // A fraction needs its point and at least one digit before it.
                f.decimals = number(0, f.width >= 3 ? f.width - 2 : 0, "дробная часть");
            }
            expectSymbol(')');
        } else {
            fail("ожидается тип поля CHARACTER(n), DATE или DECIMAL(p[,s])");
        }
        return f;
    }

    SqlLexer m_lexer;
    Token m_token;
};

}  // namespace

Statement parseStatement(std::string_view sql)
{
    // The lexer only views sql, but the result holds its own strings, so it may outlive both the
    // parser and the text.
    return Parser(sql).statement();
}

}  // namespace engine

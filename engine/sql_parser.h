#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "engine/value.h"

namespace engine {

// A value in a condition: a literal text or a bound parameter (upper-case name).
struct SqlValue {
    bool isParameter = false;
    std::string text;
};

enum class CompareOp { Equal, Like };

struct SqlCondition {
    std::string field;  // upper case
    CompareOp op = CompareOp::Equal;
    SqlValue value;
};

struct SelectStatement {
    std::vector<std::string> fields;  // upper case; empty for *
    std::string file;
    std::vector<SqlCondition> conditions;  // joined by AND
};

struct CreateStatement {
    std::string file;
    std::vector<FieldInfo> fields;
};

using Statement = std::variant<SelectStatement, CreateStatement>;

// Parses the one statement of the small SQL:
//   SELECT * | field {, field} FROM 'file' [WHERE cond {AND cond}]
//   cond := field = value | field LIKE value;  value := 'literal' | :name
//   CREATE TABLE "file" (field CHARACTER(n) | DATE | DECIMAL(p[,s]) {, ...})
// Throws Error naming the position of anything else.
Statement parseStatement(std::string_view sql);

}  // namespace engine

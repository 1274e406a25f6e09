#pragma once
#include <string>

namespace engine {

// A count with its noun in the Russian form the count takes: "1 символ", "2 символа",
// "5 символов", "11 символов", "21 символ", "111 символов".
struct NounForms {
    const char *one;   // 1, 21, 101 ...
    const char *few;   // 2-4, 22-24 ...
    const char *many;  // 0, 5-20, 25-30, 111-114 ...
};
std::string countOf(long long count, const NounForms &noun);

inline constexpr NounForms kCharacters{"символ", "символа", "символов"};
inline constexpr NounForms kBytes{"байт", "байта", "байт"};
inline constexpr NounForms kRecords{"запись", "записи", "записей"};

}  // namespace engine

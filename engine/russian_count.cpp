/*
 * Puts a count before the noun form picked by its last two digits.
 */
#include "engine/russian_count.h"

namespace engine {

std::string countOf(long long count, const NounForms &noun)
{
    // Negated as unsigned, so the lowest long long does not overflow.
    const unsigned long long n = count < 0 ? 0ull - static_cast<unsigned long long>(count)
                                           : static_cast<unsigned long long>(count);
    const unsigned long long lastTwo = n % 100, last = n % 10;
    const char *form = noun.many;
    // 112 ends in 2 but falls in 11-14, so it keeps many.
    if (lastTwo < 11 || lastTwo > 14) {
        if (last == 1)
            form = noun.one;
        else if (last >= 2 && last <= 4)
            form = noun.few;
    }
    return std::to_string(count) + " " + form;
}

}  // namespace engine

#pragma once
#include <functional>
#include <string>

#include "engine/error.h"

namespace testsupport {

// The text of the engine::Error the action throws, "(no error)" when it throws none.
inline std::string errorOf(const std::function<void()> &action)
{
    try {
        action();
    } catch (const engine::Error &error) {
        return error.what();
    }
    return "(no error)";
}

}  // namespace testsupport

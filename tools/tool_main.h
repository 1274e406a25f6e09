#pragma once
// The start every developer tool shares.
#include <cstdio>
#include <cstdlib>
#include <exception>

namespace tools {

// Runs the tool's work; an error that escapes it is printed on stderr and ends it with status 1.
template <typename Work>
int runReportingErrors(Work work)
{
    try {
        return work();
    } catch (const std::exception &error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
}

// The window tools run offscreen unless the caller names a window system platform.
inline void offscreenUnlessAPlatformIsNamed()
{
    if (std::getenv("QT_QPA_PLATFORM") == nullptr || *std::getenv("QT_QPA_PLATFORM") == '\0')
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
}

}  // namespace tools

#pragma once
// The start of a benchmark over the program's windows: its options, its application object.
#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QStringList>
#include <cstdio>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>
#include <unistd.h>
#include <vector>

#include "toolkit/application.h"
#include "toolkit/message.h"

namespace windowbench {

// An option "--name=value" of the command line: its prefix with the '=' and where its value goes.
struct Option {
    const char *prefix;
    std::string *value;
};

// Takes the options out of the command line; the rest (the program's name first) is left for
// the benchmark library.
inline std::vector<char *> takeOptions(int argc, char **argv, std::initializer_list<Option> options)
{
    std::vector<char *> rest;
    for (int i = 0; i < argc; ++i) {
        bool taken = false;
        for (const Option &option : options) {
            const std::size_t length = std::strlen(option.prefix);
            if (std::strncmp(argv[i], option.prefix, length) == 0) {
                *option.value = argv[i] + length;
                taken = true;
                break;
            }
        }
        if (!taken)
            rest.push_back(argv[i]);
    }
    return rest;
}

// The process's resident set now, in megabytes (10^6 bytes), from /proc/self/statm.
inline double residentMegabytes()
{
    std::FILE *statm = std::fopen("/proc/self/statm", "r");
    if (!statm)
        return 0;
    unsigned long long size = 0, resident = 0;
    const int read = std::fscanf(statm, "%llu %llu", &size, &resident);
    std::fclose(statm);
    return read == 2 ? double(resident) * double(sysconf(_SC_PAGESIZE)) / 1e6 : 0;
}

// Counters of a benchmark's memory: the resident set after it ("resident MB") and its growth
// over the resident set before it ("resident +MB").
inline void countResident(benchmark::State &state, double before)
{
    const double after = residentMegabytes();
    state.counters["resident MB"] = after;
    state.counters["resident +MB"] = after - before;
}

// Runs the benchmarks under the program's application object, off screen unless a platform is
// set, with every message the program shows added to `messages`: `setUp` first, `tearDown`
// last. Returns the program's exit status.
inline int runUnderApplication(std::vector<char *> rest, QStringList &messages,
                               const std::function<void()> &setUp,
                               const std::function<void()> &tearDown)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    int restCount = static_cast<int>(rest.size());
    rest.push_back(nullptr);
    toolkit::Application application(restCount, rest.data());
    toolkit::setMessageHook([&messages](const QString &text) { messages << text; });
    setUp();
    benchmark::Initialize(&restCount, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    tearDown();
    return 0;
}

}  // namespace windowbench

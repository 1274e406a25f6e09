#pragma once
#include <cstddef>
#include <string>
#include <sys/types.h>
#include <vector>

namespace testsupport {

// Starts a program (argv[0] its path) as a process of its own; its stdin and stdout are the
// given descriptors when not -1, else the test's own. Returns its id; fails the test and
// returns -1 when it cannot start.
pid_t startProgram(const std::vector<std::string> &argv, int in = -1, int out = -1);
// Waits for it: its exit status, or -1 when it did not exit (killed by a signal).
int waitProgram(pid_t pid);
// Both: runs the program to its end.
int runProgram(const std::vector<std::string> &argv);
// Runs the program with its address space limited to `limit` bytes (RLIMIT_AS, set in the
// child before the program starts), its stdout collected into `output`; a program still
// running after a minute is killed. Its exit status, or -1 when it did not exit.
int runProgramWithAddressSpace(const std::vector<std::string> &argv, std::size_t limit,
                               std::string &output);

}  // namespace testsupport

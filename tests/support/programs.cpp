#include "tests/support/programs.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace testsupport {

pid_t startProgram(const std::vector<std::string> &argv, int in, int out)
{
    std::vector<char *> args;
    for (const std::string &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (in >= 0)
        posix_spawn_file_actions_adddup2(&actions, in, 0);
    if (out >= 0)
        posix_spawn_file_actions_adddup2(&actions, out, 1);
    pid_t pid = -1;
    const int error = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        ADD_FAILURE() << "cannot start " << argv[0] << ": " << strerror(error);
        return -1;
    }
    return pid;
}

int waitProgram(pid_t pid)
{
    if (pid < 0)
        return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int runProgram(const std::vector<std::string> &argv)
{
    return waitProgram(startProgram(argv));
}

namespace {

// A font configuration of the system's fonts whose cache files go to a folder of the tests'
// own. A program short of address space cannot map the system's font caches, takes them for
// stale and writes new ones from fonts it could not open either: written into the system's
// cache (as root), they would leave every later program of the machine without those fonts.
const std::string &fontConfigurationOfOurOwn()
{
    static const std::string file = [] {
        const std::filesystem::path folder =
            std::filesystem::temp_directory_path() /
            ("warehouse-fontconfig-" + std::to_string(getuid()));
        std::filesystem::create_directories(folder / "cache");
        const std::filesystem::path conf = folder / "fonts.conf";
        std::ofstream(conf, std::ios::trunc)
            << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n"
            << "<fontconfig>\n  <cachedir>" << (folder / "cache").string() << "</cachedir>\n"
            << "  <include ignore_missing=\"yes\">/etc/fonts/fonts.conf</include>\n"
            << "</fontconfig>\n";
        return conf.string();
    }();
    return file;
}

}  // namespace

int runProgramWithAddressSpace(const std::vector<std::string> &argv, std::size_t limit,
                               std::string &output)
{
    std::vector<char *> args;
    for (const std::string &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    // The environment as it is, but for the font configuration (made before the fork: only
    // calls that are safe between fork and exec are made there).
    std::vector<std::string> variables;
    for (char **v = environ; *v; ++v)
        if (std::string_view(*v).substr(0, 16) != "FONTCONFIG_FILE=")
            variables.emplace_back(*v);
    variables.push_back("FONTCONFIG_FILE=" + fontConfigurationOfOurOwn());
    std::vector<char *> environment;
    for (std::string &v : variables)
        environment.push_back(v.data());
    environment.push_back(nullptr);
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) {
        ADD_FAILURE() << "no pipe for " << argv[0];
        return -1;
    }
    const pid_t pid = fork();
    if (pid == 0) {  // only calls that are safe between fork and exec
        const rlimit space{limit, limit};
        dup2(pipeEnds[1], 1);
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        alarm(60);  // kept across exec
        if (setrlimit(RLIMIT_AS, &space) == 0)
            execve(args[0], args.data(), environment.data());
        _exit(127);
    }
    close(pipeEnds[1]);
    if (pid < 0) {
        close(pipeEnds[0]);
        ADD_FAILURE() << "cannot start " << argv[0];
        return -1;
    }
    output.clear();
    char buffer[4096];
    for (ssize_t n; (n = read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
        output.append(buffer, std::size_t(n));
    close(pipeEnds[0]);
    return waitProgram(pid);
}

}  // namespace testsupport

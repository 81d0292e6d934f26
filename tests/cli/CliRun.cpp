/*
 * Runs the command-line program as a child process and hands back its exit code and both outputs.
 * The outputs go to files, not pipes, so the child can't stall on a full pipe while the parent
 * only waits; they are read once it has ended.
 */
#include "CliRun.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "tests/support/Files.h"
#include "tests/support/TempDir.h"

extern char** environ;

CliRun RunCli(const std::vector<std::string>& args,
              const std::map<std::string, std::optional<std::string>>& env) {
    TempDir outputs;
    std::string outPath = outputs.File("out");
    std::string errPath = outputs.File("err");

    std::vector<std::string> argStrings{MORVELLAN_CLI};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    // These pointers lead into argStrings, which must stay unchanged until the spawn.
    std::vector<char*> argv;
    for (std::string& arg : argStrings) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);

    std::vector<std::string> envStrings;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        std::string variable = *entry;
        // Inherited variables that env names are dropped, so a new value never stands beside the
        // old one and a name without a value stays unset.
        if (env.count(variable.substr(0, variable.find('='))) == 0) {
            envStrings.push_back(variable);
        }
    }
    for (const auto& [name, value] : env) {
        if (value) {
            envStrings.push_back(name + "=" + *value);
        }
    }
    std::vector<char*> envp;
    for (std::string& variable : envStrings) {
        envp.push_back(variable.data());
    }
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Reads of standard input meet end of file at once, so no question can wait for a terminal.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT, 0600);
    pid_t child = 0;
    int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns its error number.
    if (spawned != 0) {
        throw std::runtime_error(std::string("Can't start ") + MORVELLAN_CLI);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }

    CliRun run;
    // A child ended by a signal gets the shell's number: SIGKILL, 9, gives 137.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.out = ReadFile(outPath);
    run.err = ReadFile(errPath);
    return run;
}

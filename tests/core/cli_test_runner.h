#pragma once
// Runs sorivanta-cli with arguments and collects its exit code, stdout and stderr.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>

#include "support/MidiBuilder.h"

namespace sorivanta::test {

struct CliOutput {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Arguments are quoted for the shell one by one; shellPrefix runs before the program (a ulimit).
inline CliOutput runCliWithArguments(const std::vector<std::string>& arguments,
                                     const std::string& shellPrefix = "") {
    TempDir scratch("sorivanta-cli");
    const auto errPath = scratch.path() / "stderr";
    std::string command = shellPrefix + SORIVANTA_CLI_PATH;
    for (const auto& argument : arguments) {
        std::string quoted = "'";
        for (char c : argument) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
        command += " " + quoted + "'";
    }
    command += " 2>'" + errPath.string() + "'";
    CliOutput output;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return output;
    std::array<char, 4096> buffer{};
    size_t n = 0;
    while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) output.out.append(buffer.data(), n);
    const int status = pclose(pipe);
    output.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    output.err = readText(errPath);
    return output;
}

// Starts sorivanta-cli without waiting, its stdout and stderr into files; returns its process id.
inline pid_t startCli(const std::vector<std::string>& arguments, const std::filesystem::path& outPath,
                      const std::filesystem::path& errPath) {
    std::vector<std::string> words = {SORIVANTA_CLI_PATH};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    if (posix_spawn(&pid, SORIVANTA_CLI_PATH, &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Waits for a started sorivanta-cli; its exit code, or -1 when a signal ended it.
inline int waitForCli(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace sorivanta::test

#pragma once
// Runs sorivanta-cli with arguments and collects its exit code, stdout and stderr.

#include <sys/wait.h>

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

// Arguments are quoted for the shell one by one.
inline CliOutput runCliWithArguments(const std::vector<std::string>& arguments) {
    TempDir scratch("sorivanta-cli");
    const auto errPath = scratch.path() / "stderr";
    std::string command = SORIVANTA_CLI_PATH;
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

}  // namespace sorivanta::test

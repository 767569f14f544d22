// Running a command through /bin/sh with popen; standard error goes through
// a scratch file.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "command.h"

namespace host {
namespace {

std::string shell_word(const std::string &word) {
    std::string out = "'";
    for (char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

}  // namespace

Outcome run_command(const std::vector<std::string> &environment, const std::vector<std::string> &words) {
    char scratch[] = "/tmp/rcw-command-XXXXXX";
    int fd = mkstemp(scratch);
    if (fd >= 0) close(fd);
    std::string line = "env";
    for (const std::string &setting : environment) line += " " + shell_word(setting);
    for (const std::string &word : words) line += " " + shell_word(word);
    line += " 2>" + std::string(scratch);

    Outcome outcome;
    FILE *pipe = popen(line.c_str(), "r");
    if (pipe == nullptr) return outcome;
    char chunk[4096];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0) outcome.out.append(chunk, n);
    int status = pclose(pipe);
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream err(scratch);
    std::stringstream text;
    text << err.rdbuf();
    outcome.err = text.str();
    std::remove(scratch);
    return outcome;
}

}  // namespace host

// Running a program as its own process: standard output through a pipe,
// standard error through a scratch file (read once it has ended, so neither
// stream can fill up while the other is read).
#include "command.h"

#include <cstdio>
#include <fstream>
#include <sstream>

#include "platform/os.h"

namespace host {

Outcome run_command(const std::vector<std::string> &environment, const std::vector<std::string> &words) {
    Outcome outcome;
    if (words.empty()) return outcome;
    static int count = 0;
    const std::string scratch = "command-" + std::to_string(rcw::os::process_id()) + "-" + std::to_string(++count) + ".err";
    rcw::os::ChildOptions options;
    options.environment = environment;
    options.pipe_input = false;
    options.error_file = scratch;
    std::string error;
    std::unique_ptr<rcw::os::Child> child =
        rcw::os::Child::start(words[0], std::vector<std::string>(words.begin() + 1, words.end()), options, error);
    if (child == nullptr) {
        outcome.err = error;
        return outcome;
    }
    char chunk[4096];
    for (long n; (n = rcw::os::read_some(child->output(), chunk, sizeof chunk)) > 0;)
        outcome.out.append(chunk, static_cast<std::size_t>(n));
    if (child->wait() && child->exited_normally()) outcome.status = child->exit_status();
    std::ifstream err(scratch);
    std::stringstream text;
    text << err.rdbuf();
    outcome.err = text.str();
    err.close();
    std::remove(scratch.c_str());
    return outcome;
}

}  // namespace host

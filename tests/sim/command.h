// Runs a program as its own process and collects what it printed.
#pragma once

#include <string>
#include <vector>

namespace host {

struct Outcome {
    int status = -1;  // exit status; -1 when it did not exit normally
    std::string out, err;
};

// Each word is handed to the program as one argument, whatever it holds.
// Environment settings ("NAME=value") may come first.
Outcome run_command(const std::vector<std::string> &environment, const std::vector<std::string> &words);

}  // namespace host

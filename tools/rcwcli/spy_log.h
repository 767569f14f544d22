// `rcwcli spy-log LOG`, `rcwcli spy-scenario LOG [--pid PID] [--out FILE]`
// and `rcwcli spy-diff A B`: a desk recording (the spy backends' JSON Lines
// log, docs/spy.md) as a readable transcript, as a simulator scenario that
// answers as one recorded process's backends did, and compared with another
// call by call. All read the log line by line, in constant memory.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace rcwcli {

// words: the command and its arguments. Exit status: 0, 1 for a log that
// cannot be read (spy-diff: for recordings that differ; 2 when one cannot be
// read), 2 for a wrong command line (thrown as UsageError).
int spy_command(const std::vector<std::string> &words, std::ostream &out);

}  // namespace rcwcli

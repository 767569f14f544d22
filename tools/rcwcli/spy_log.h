// `rcwcli spy-log LOG` and `rcwcli spy-scenario LOG`: a desk recording (the
// spy backends' JSON Lines log) as a readable transcript, and as a simulator
// scenario that answers as the recorded backends did.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace rcwcli {

// words: the command and its arguments. Exit status: 0, 1 for a log that
// cannot be read, 2 for a wrong command line (thrown as UsageError).
int spy_command(const std::vector<std::string> &words, std::ostream &out);

}  // namespace rcwcli

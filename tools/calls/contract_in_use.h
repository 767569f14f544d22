// The desk contract the calls are checked against: the built-in copy, or a
// site's own (--contract FILE, or RCW_CONTRACT).
#pragma once

#include <string>

#include "desk_contract.h"

namespace rcwcalls {

const rcwcontract::Contract &contract();

// Reads the site's copy at `path` (empty: RCW_CONTRACT, if set) in place of
// the built-in one, and holds it against the header's exports; false with
// the reason when it cannot be read or does not describe them. Called once,
// before the first call is prepared.
bool use_contract(const std::string &path, std::string &error);

}  // namespace rcwcalls

// The 44 exports as the hosts know them: made from the header's export list.
#pragma once

#include <string>
#include <nlohmann/json.hpp>
#include <vector>

#include "rcwclient.h"

namespace rcwcalls {

enum class ParamKind { Word, Integer, Pointer };

struct Export {
    const char *name;
    std::string params;  // the parameter list as the header writes it
    std::vector<ParamKind> kinds;
    std::vector<std::string> param_names;
    // Calls the export at `address` with one word per parameter.
    int (*invoke)(void *address, const rcw_word *words);
};

const std::vector<Export> &exports();
const Export *find_export(const std::string &name);

// [{"name", "params": [...]}, ...], in the header's order.
nlohmann::json exports_json();

}  // namespace rcwcalls

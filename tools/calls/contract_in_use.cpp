#include "contract_in_use.h"

#include <cstdlib>
#include <memory>

#include "exports.h"

namespace rcwcalls {
namespace {

std::unique_ptr<rcwcontract::Contract> site_copy;

}  // namespace

const rcwcontract::Contract &contract() { return site_copy ? *site_copy : rcwcontract::builtin(); }

bool use_contract(const std::string &path, std::string &error) {
    std::string file = path;
    if (file.empty()) {
        const char *named = std::getenv("RCW_CONTRACT");
        if (named == nullptr || *named == '\0') return true;
        file = named;
    }
    std::unique_ptr<rcwcontract::Contract> read;
    try {
        read = std::make_unique<rcwcontract::Contract>(rcwcontract::load(file));
    } catch (const rcwcontract::ContractError &e) {
        error = e.what;
        return false;
    }
    // The checks trust the contract's shape of every export: a copy that
    // gives one another number of parameters would hand on the wrong words.
    for (const Export &e : exports()) {
        const rcwcontract::Function *f = read->find_export(e.name);
        if (f == nullptr) {
            error = file + ": no description of " + e.name;
            return false;
        }
        if (f->params.size() != e.kinds.size()) {
            error = file + ": " + e.name + " has " + std::to_string(e.kinds.size()) + " parameters, not " +
                    std::to_string(f->params.size());
            return false;
        }
    }
    site_copy = std::move(read);
    return true;
}

}  // namespace rcwcalls

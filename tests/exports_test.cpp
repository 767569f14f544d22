// The library exports the header's functions and nothing else.
#include <set>
#include <string>

#include "host.h"

namespace {

#define RCW_NAME_(conv, name, params) #name,
const std::set<std::string> declared = {RCWCLIENT_EXPORTS(RCW_NAME_)};
#undef RCW_NAME_

}  // namespace

TEST(Exports, TheHeaderDeclaresFortyFour) { EXPECT_EQ(declared.size(), 44u); }

TEST(Exports, EveryDeclaredExportIsFound) {
    host::Library lib("ok");
    for (const std::string &name : declared) EXPECT_NE(lib.find(name.c_str()), nullptr) << name;
}

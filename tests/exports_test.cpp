// What the compiler makes of the header's export list: the names it expands
// to are the list that the build read from the header (which every check of
// an export table uses: the .def, the file and install checks), and a host
// finds each of them in the loaded library by its plain name. That the
// library exports nothing else is checked on its file (library_exports).
#include <fstream>
#include <set>
#include <string>

#include "host.h"

namespace {

#define RCW_NAME_(conv, name, params) #name,
const std::set<std::string> declared = {RCWCLIENT_EXPORTS(RCW_NAME_)};
#undef RCW_NAME_

std::set<std::string> read_by_the_build() {
    std::ifstream in(RCW_EXPORT_NAMES_FILE);
    std::set<std::string> names;
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) names.insert(line);
    return names;
}

}  // namespace

TEST(Exports, TheBuildReadTheNamesTheCompilerSees) {
    EXPECT_EQ(declared.size(), 44u);
    EXPECT_EQ(read_by_the_build(), declared);
}

TEST(Exports, EveryDeclaredExportIsFoundByItsPlainName) {
    host::Library lib("ok");
    for (const std::string &name : declared) EXPECT_NE(lib.find(name.c_str()), nullptr) << name;
}

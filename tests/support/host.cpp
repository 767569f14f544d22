#include "host.h"

#include <map>

#include "../fakes/recorder.h"
#include "platform/os.h"

namespace host {

Library::Library(const std::string &rig)
    : handle_(load_from_folder("rigs/" + rig, RCW_LIBRARY_FILE, &load_error_)) {}

Library::~Library() { unload(); }

void Library::unload() {
    if (handle_ != nullptr) rcw::os::release_library(handle_);
    handle_ = nullptr;
}

void *Library::find(const char *name) const {
    void *found = handle_ == nullptr ? nullptr : rcw::os::find_symbol(handle_, name);
    if (found == nullptr) ADD_FAILURE() << "no export " << name;
    return found;
}

namespace {

const std::map<std::string, std::string> &texts() {
    static const std::map<std::string, std::string> table = {
#define EXPECTED_TEXT(id, bytes) {#id, std::string(bytes, sizeof bytes)},
#include "expected_cp936.inc"
#undef EXPECTED_TEXT
    };
    return table;
}

const std::map<std::string, std::string> &utf8_texts() {
    static const std::map<std::string, std::string> table = {
#define EXPECTED_TEXT(id, bytes) {#id, std::string(bytes)},
#include "expected_utf8.inc"
#undef EXPECTED_TEXT
    };
    return table;
}

}  // namespace

std::string expected(const std::string &id) { return texts().at(id); }
std::string expected_utf8(const std::string &id) { return utf8_texts().at(id); }

BoundTest::BoundTest() : lib((fake::reset(), "ok")) {}

}  // namespace host

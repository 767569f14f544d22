#include "core/library_instance.h"

#include <cstring>

#include "core/catalogue.h"

namespace rcw {
namespace {

// Looks up every entry point of the list into the table, then tells whether
// all the required ones were found.
bool bind(os::Library library, void *table, const EntryPointList &list) {
    for (unsigned i = 0; i < list.count; ++i) {
        void *found = os::find_symbol(library, list.entries[i].name);
        std::memcpy(static_cast<char *>(table) + list.entries[i].offset, &found, sizeof found);
    }
    for (unsigned i = 0; i < list.count; ++i) {
        void *found = nullptr;
        std::memcpy(&found, static_cast<char *>(table) + list.entries[i].offset, sizeof found);
        if (list.entries[i].required && found == nullptr) return false;
    }
    return true;
}

}  // namespace

LibraryInstance the_library_instance;

bool LibraryInstance::attach() {
    if (!platform::start_sockets()) return false;

    struct Backend {
        const char *file;
        os::Library *library;
        void *table;
        const EntryPointList &entry_points;
        Message unbound;  // told when a required entry point is missing
    };
    const Backend backends[] = {
        {platform::reader_driver_file, &reader_library_, &reader_, reader_driver_entry_points,
         MSG_READER_LIB_LOAD_FAILED},
        {platform::card_service_file, &service_library_, &service_, card_service_entry_points,
         MSG_SERVICE_LIB_LOAD_FAILED},
    };
    for (const Backend &backend : backends) {
        os::LoadFailure failure;
        *backend.library = os::load_library(backend.file, &failure);
        if (*backend.library == nullptr) {
            platform::report_load_failure(backend.file, failure);
            return fail();
        }
        if (!bind(*backend.library, backend.table, backend.entry_points)) {
            platform::show_error_box(text(backend.unbound).bytes);
            return fail();
        }
    }
    return true;
}

void LibraryInstance::detach() {
    if (reader_library_ != nullptr) {
        reader_.IC_Close();
        release_reader();
    }
    if (service_library_ != nullptr) release_service();
}

// A failed binding keeps nothing: no library, and no address in either table.
bool LibraryInstance::fail() {
    if (reader_library_ != nullptr) release_reader();
    if (service_library_ != nullptr) release_service();
    reader_ = {};
    service_ = {};
    return false;
}

void LibraryInstance::release_reader() {
    os::release_library(reader_library_);
    reader_library_ = nullptr;
}

void LibraryInstance::release_service() {
    os::release_library(service_library_);
    service_library_ = nullptr;
}

}  // namespace rcw

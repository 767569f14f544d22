#include "core/application.h"

#include <cstring>

#include "core/catalogue.h"

namespace rcw {
namespace {

// Looks up every entry point of the list into the table, then tells whether
// all the required ones were found.
bool bind(platform::Library library, void *table, const EntryPointList &list) {
    for (unsigned i = 0; i < list.count; ++i) {
        void *found = platform::find_entry_point(library, list.entries[i].name);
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

Application the_application;

bool Application::attach() {
    if (!platform::start_sockets()) return false;

    reader_library_ = platform::load_library(platform::reader_driver_file);
    if (reader_library_ == nullptr) return false;
    if (!bind(reader_library_, &reader_, reader_driver_entry_points)) {
        platform::show_error_box(text(MSG_READER_LIB_LOAD_FAILED).bytes);
        release_reader();
        return false;
    }

    service_library_ = platform::load_library(platform::card_service_file);
    if (service_library_ == nullptr) {
        release_reader();
        return false;
    }
    if (!bind(service_library_, &service_, card_service_entry_points)) {
        platform::show_error_box(text(MSG_SERVICE_LIB_LOAD_FAILED).bytes);
        release_reader();
        release_service();
        return false;
    }
    return true;
}

void Application::detach() {
    if (reader_library_ != nullptr) {
        reader_.IC_Close();
        release_reader();
    }
    if (service_library_ != nullptr) release_service();
}

void Application::release_reader() {
    platform::release_library(reader_library_);
    reader_library_ = nullptr;
}

void Application::release_service() {
    platform::release_library(service_library_);
    service_library_ = nullptr;
}

}  // namespace rcw

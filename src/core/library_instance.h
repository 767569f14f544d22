// The library's one instance: it owns the two backend libraries and their
// entry-point tables, binds them when the library is loaded and releases
// them when it is unloaded.
#pragma once

#include "backends/entry_points.h"
#include "platform/platform.h"

namespace rcw {

class LibraryInstance {
public:
    // Load-time hook: binds both backends all or nothing. True when bound;
    // otherwise both tables are empty and nothing stays loaded.
    bool attach();
    // Teardown: closes the reader once more and releases both backends.
    void detach();

    // Both libraries are held exactly while the library is bound.
    bool bound() const { return reader_library_ != nullptr && service_library_ != nullptr; }

    const ReaderDriverApi &reader() const { return reader_; }
    const CardServiceApi &service() const { return service_; }

private:
    bool fail();
    void release_reader();
    void release_service();

    os::Library service_library_ = nullptr;
    os::Library reader_library_ = nullptr;
    ReaderDriverApi reader_{};
    CardServiceApi service_{};
};

// The one object; inline, since every export asks it whether it is bound.
extern LibraryInstance the_library_instance;
inline LibraryInstance &library_instance() { return the_library_instance; }

}  // namespace rcw

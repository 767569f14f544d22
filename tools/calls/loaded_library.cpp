#include "loaded_library.h"

#include <fstream>
#include <utility>

#include "cp936.h"
#include "platform/os.h"

namespace rcwcalls {
namespace os = rcw::os;
namespace {

// The files of the library and the two backends on this platform (given by
// the build).
constexpr char library_file[] = RCW_LIBRARY_FILE;
constexpr char reader_driver_file[] = RCW_READER_DRIVER_FILE;
constexpr char card_service_file[] = RCW_CARD_SERVICE_FILE;

bool exists(const std::string &path) { return std::ifstream(path).good(); }

// The first folder, of the program's installed place and its build-tree
// place, that holds the file.
std::string beside_program(const std::string &file) {
    std::string here = os::executable_folder();
    for (const std::string &folder : {here + "/" RCW_LIBRARY_FOLDER, here}) {
        if (exists(folder + "/" + file)) return folder;
    }
    return "";
}

}  // namespace

const char backend_usage[] = "--system  --library FILE  --sim FOLDER  --scenario FILE  --contract FILE";

bool take_backend_option(int argc, char **argv, int &i, BackendOptions &options, std::string &error) {
    std::string option = argv[i];
    if (option == "--system") {
        options.system = true;
        return true;
    }
    std::string *value = option == "--library"    ? &options.library
                         : option == "--sim"      ? &options.sim
                         : option == "--scenario" ? &options.scenario
                         : option == "--contract" ? &options.contract
                                                  : nullptr;
    if (value == nullptr) return false;
    if (i + 1 >= argc)
        error = option + " needs a value";
    else
        *value = argv[++i];
    return true;
}

std::vector<std::string> backend_arguments(const BackendOptions &options) {
    std::vector<std::string> args;
    if (options.system) args.push_back("--system");
    for (auto [option, value] : {std::pair<const char *, const std::string *>{"--library", &options.library},
                                 {"--sim", &options.sim},
                                 {"--scenario", &options.scenario},
                                 {"--contract", &options.contract}})
        if (!value->empty()) args.insert(args.end(), {option, *value});
    return args;
}

LoadedLibrary::~LoadedLibrary() {
    if (library_ != nullptr) os::release_library(library_);
    for (auto it = preloaded_.rbegin(); it != preloaded_.rend(); ++it) os::release_library(*it);
}

bool LoadedLibrary::open(const BackendOptions &options, std::string &error) {
    if (!options.scenario.empty()) os::set_environment("RCW_SIM_SCENARIO", options.scenario);

    std::string library = options.library;
    if (library.empty()) {
        std::string folder = beside_program(library_file);
        if (folder.empty()) {
            error = std::string(library_file) + " not found beside " + options.host + "; give it with --library";
            return false;
        }
        library = folder + "/" + library_file;
    }

    if (options.system) {
        backends_ = "the platform's library search";
    } else {
        // The simulated backends are loaded first, by path. The library asks
        // for them by bare name, and the loader hands it the ones already
        // loaded under that name, whatever LD_LIBRARY_PATH or PATH say.
        std::string sim = options.sim;
        if (sim.empty()) {
            std::string folder = beside_program("rcwclient-sim/" + std::string(reader_driver_file));
            if (folder.empty()) {
                error = "the simulated backends (rcwclient-sim/) were not found beside " + options.host + "; give their folder "
                        "with --sim, or use --system";
                return false;
            }
            sim = folder + "/rcwclient-sim";
        }
        // Windows: the libraries loaded next find their dependencies there too
        // (after the program's own folder, where the library and DesAlgo lie).
        os::search_also(sim.c_str());
        for (const char *file : {reader_driver_file, card_service_file}) {
            std::string why;
            void *backend = os::load_library(sim + "/" + file, why);
            if (backend == nullptr) {
                error = sim + "/" + file + ": " + why;
                return false;
            }
            preloaded_.push_back(backend);
        }
        backends_ = "the simulated backends in " + sim;
    }

    std::string why;
    library_ = os::load_library(library, why);
    if (library_ == nullptr) {
        error = library + ": " + why;
        return false;
    }
    return true;
}

void *LoadedLibrary::address(const char *name) const { return os::find_symbol(library_, name); }

std::string to_desk(const std::string &utf8, bool &ok) {
    std::string out;
    ok = cp936::from_utf8(utf8, out);
    return out;
}

std::string from_desk(const std::string &text, bool &ok) {
    std::string out;
    ok = cp936::to_utf8(text, out);
    return out;
}

}  // namespace rcwcalls

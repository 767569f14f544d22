// rcwd: the desk's local bridge. The front serves HTTP and WebSocket on the
// loopback; `rcwd --worker` (started by the front) loads the library.
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iostream>
#include <random>
#include <string>

#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>

#include "contract_in_use.h"
#include "platform/os.h"
#include "worker_process.h"
#include "server.h"
#include "settings.h"
#include "worker.h"
#include "worker_link.h"

int main(int argc, char **argv) {
    // The version the packages carry.
    if (argc == 2 && std::string(argv[1]) == "--version") {
        std::cout << "rcwd " << RCWD_VERSION << "\n";
        return 0;
    }
    rcwd::Settings settings;
    try {
        settings = rcwd::read_settings(argc, argv);
    } catch (const rcwd::SettingsError &e) {
        if (e.what.empty()) {
            std::cout << rcwd::usage;
            return 0;
        }
        std::cerr << "rcwd: " << e.what << "\n" << rcwd::usage;
        return 2;
    }
    // Front and worker check the calls against the same contract.
    std::string contract_error;
    if (!rcwcalls::use_contract(settings.backends.contract, contract_error)) {
        std::cerr << "rcwd: " << contract_error << "\n";
        return 2;
    }
    if (settings.worker) return rcwd::run_worker(settings.backends);

    rcwd::platform::prepare_front();
    // Each log line reaches standard error as it is written, whatever that is.
    std::setvbuf(stderr, nullptr, _IONBF, 0);
    for (const std::string &warning : rcwd::warnings(settings)) std::fprintf(stderr, "rcwd: warning: %s\n", warning.c_str());
    // The simulated desk keeps its state (account, injections) in a private
    // folder of this rcwd's, so that a replaced worker's successor goes on
    // from it.
    std::filesystem::path kept;
    if (!settings.backends.system) {
        std::error_code ec;
        kept = std::filesystem::temp_directory_path(ec) / ("rcwd-" + std::to_string(std::random_device{}()));
        if (!ec && std::filesystem::create_directory(kept, ec) && !ec) {
            std::filesystem::permissions(kept, std::filesystem::perms::owner_all, ec);
            rcw::os::set_environment("RCW_SIM_STATE", (kept / "desk.json").string());
        } else {
            kept.clear();
        }
    }
    struct Remove {
        std::filesystem::path &folder;
        ~Remove() {
            std::error_code ignored;
            if (!folder.empty()) std::filesystem::remove_all(folder, ignored);
        }
    } remove{kept};
    boost::asio::io_context io;
    std::vector<std::string> command = {rcwd::platform::own_executable()};
    for (const std::string &a : rcwd::worker_arguments(settings)) command.push_back(a);
    // Payments, as the desk contract marks them: an origin may be kept from
    // them, and their outcome is unknown when a worker fails while one runs.
    std::function<bool(const std::string &)> payment = [](const std::string &name) {
        const rcwcontract::Function *f = rcwcalls::contract().find_export(name);
        return f != nullptr && f->has_effect("payment");
    };
    rcwd::WorkerLink worker(io, command, settings.deadline, payment);
    rcwd::Server server(io, settings, worker, payment);

    // The stop signals are caught from the start: whoever read the port line
    // may stop rcwd at once.
    bool stopping = false;
    boost::asio::signal_set signals(io, SIGINT, SIGTERM);
    boost::asio::steady_timer grace(io);
    signals.async_wait([&](boost::system::error_code ec, int) {
        if (ec) return;
        std::fputs("rcwd: stopping\n", stderr);
        stopping = true;
        server.stop();
        worker.stop([&] {
            // The last replies are on their way out.
            grace.expires_after(std::chrono::milliseconds(200));
            grace.async_wait([&](boost::system::error_code) { io.stop(); });
        });
    });

    // Serving starts once the library is loaded (or known not to be).
    worker.start();
    while (!worker.started() && !stopping) io.run_one();
    io.restart();  // run_one stops the context when it runs out of work
    if (!stopping) {
        std::string error;
        if (!server.listen(error)) {
            std::cerr << "rcwd: cannot listen on " << error << "\n";
            return 1;
        }
        // Tests and scripts read the port from this line (--port 0: any free one).
        std::printf("rcwd listening on 127.0.0.1:%u\n", server.port());
        std::fflush(stdout);
    }
    io.run();
    std::fputs("rcwd: stopped\n", stderr);
    return 0;
}

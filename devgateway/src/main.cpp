// vantorel-devgateway: parses the command line, starts the gateway and stops
// it cleanly on SIGINT or SIGTERM.

#include <signal.h>

#include <iostream>
#include <mutex>
#include <thread>

#include "options.hpp"
#include "server.hpp"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    auto parsed = devgw::parse_args(args);
    if (!parsed) {
        std::cerr << "vantorel-devgateway: " << parsed.error().detail << "\n";
        return 2;
    }
    if (parsed->show_help) {
        std::cout << devgw::usage_text();
        return 0;
    }

    // Signals are taken by one waiting thread instead of a handler, so the
    // shutdown runs as ordinary code.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    signal(SIGPIPE, SIG_IGN);

    std::mutex log_mutex;
    devgw::LogSink log = [&log_mutex](const std::string& line) {
        std::lock_guard lock(log_mutex);
        std::cerr << line << std::endl;
    };
    const std::string data_dir = parsed->settings.data_dir.string();
    auto gateway = devgw::Gateway::create(std::move(parsed->settings), devgw::system_clock(), log);
    if (!gateway) {
        std::cerr << "vantorel-devgateway: " << gateway.error().detail << "\n";
        return 1;
    }
    auto port = (*gateway)->bind();
    if (!port) {
        std::cerr << "vantorel-devgateway: " << port.error().detail << "\n";
        return 1;
    }
    log("vantorel-devgateway listening on " + (*gateway)->context().base_url() + " (data: " + data_dir + ")");

    devgw::Gateway& server = **gateway;
    std::thread waiter([&server, signals] {
        int received = 0;
        sigwait(&signals, &received);
        server.stop();
    });
    server.run();
    // run() also returns when the listener fails; wake the waiter either way.
    pthread_kill(waiter.native_handle(), SIGTERM);
    waiter.join();
    log("vantorel-devgateway stopped");
    return 0;
}

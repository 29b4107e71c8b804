// Uploads one file through the relay exactly as the host's upload command
// does, and reports the wall time of the call and how far the process's
// resident memory rose above where it stood just before the call.
//
// usage: vantorel-bench-upload <gateway url> <access token> <file> <asset kind>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "platform/posix/file_system.hpp"
#include "relay/relay.hpp"

namespace {

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM"); -1 when absent.
long status_kib(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
    }
    return -1;
}

// Makes VmHWM start again from the current resident size, so that it
// measures the call and not the start-up before it.
bool reset_peak() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return static_cast<bool>(clear);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::cerr << "usage: " << argv[0] << " <gateway url> <access token> <file> <asset kind>\n";
        return 2;
    }
    const std::string file = argv[3];
    const vantorel::relay::UploadAssetArgs args{argv[1], argv[2], file,
                                                std::filesystem::path(file).filename().string(), argv[4]};
    const auto files = vantorel::platform::posix::make_file_system();
    const vantorel::platform::RelayHosts hosts(args.gateway_url);
    const vantorel::relay::Relay relay(*files, hosts);
    const bool peak_reset = reset_peak();
    const long before = status_kib("VmRSS");
    const auto start = std::chrono::steady_clock::now();
    const auto answer = relay.upload_asset(args);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    const long peak = status_kib("VmHWM");

    if (!answer.ok()) {
        std::cerr << "relay upload failed: " << answer.error() << "\n";
        return 1;
    }
    if (answer->status < 200 || answer->status > 299) {
        std::cerr << "gateway answered " << answer->status << ": " << answer->body << "\n";
        return 1;
    }
    std::printf("bytes=%llu seconds=%.6f peak_rss_growth_kib=%ld peak_reset=%d\n",
                static_cast<unsigned long long>(answer->size_bytes), elapsed.count(), peak - before,
                peak_reset ? 1 : 0);
    return 0;
}

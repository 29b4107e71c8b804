// Watching and stopping an upload: progress up to the whole file, a cancel
// that takes effect at once even when the peer has stopped reading, and a
// multi-gigabyte file sent with flat memory.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include "platform/posix/file_system.hpp"
#include "relay/relay.hpp"
#include "relay/transfer_control.hpp"
#include "sink_server.hpp"

namespace vantorel::relay {
namespace {

using namespace std::chrono_literals;
using testing::SinkServer;
using Clock = std::chrono::steady_clock;

// Finds no variable at all, so the lookups a relay makes through it don't depend on the machine
// running the tests.
const Environment no_environment = [](std::string_view) { return std::nullopt; };

// A temporary file of a given size, removed on destruction. It is grown without writing data, so
// it reads as zeros and, where the file system supports holes, takes almost no disk space.
class SparseFile {
public:
    explicit SparseFile(std::uint64_t size) {
        // mkstemp replaces the six X characters in place, so the string must be writable and holds
        // the real name afterwards.
        std::string pattern = (std::filesystem::temp_directory_path() / "relay-sparse-XXXXXX").string();
        const int fd = ::mkstemp(pattern.data());
        if (fd < 0) throw std::runtime_error("mkstemp failed");
        ::close(fd);
        path_ = pattern;
        std::filesystem::resize_file(path_, size);
    }
    ~SparseFile() { std::filesystem::remove(path_); }
    std::string path() const { return path_.string(); }

private:
    std::filesystem::path path_;
};

// Bundles a relay with what it is built from. Members are initialised in declaration order, so
// files and hosts must stay above relay, whose initialiser uses both.
struct Upload {
    std::unique_ptr<platform::FileSystem> files = platform::posix::make_file_system();
    // Nothing is redirected here.
    platform::RelayHosts hosts{"http://127.0.0.1"};
    Relay relay{*files, hosts, no_environment};

    Result<RelayUploadResponse> run(const std::string& gateway, const std::string& file,
                                    const TransferControl& control) const {
        return relay.upload_asset({gateway, "token", file, "clip.mp4", "video"}, control);
    }
};

TEST(ProgressThrottle, AtMostOnePerIntervalWhileBytesMoveAndTheLastAlways) {
    ProgressThrottle throttle(100ms);
    // Time is advanced by hand from a fixed point, so the result doesn't depend on how fast the
    // test runs.
    const auto t0 = Clock::time_point{} + 1h;
    struct Step {
        std::uint64_t sent;
        Clock::duration at;
        bool reported;
    };
    // The rows share one throttle and must stay in order. After the report at 1 ms, 100 ms is too
    // soon and 101 ms is exactly one interval later, so the limit is inclusive. The row at 303 ms
    // is reported only 1 ms after the last because 100 of 100 bytes are sent.
    const std::vector<Step> steps{
        {0, 0ms, false},     // nothing sent yet
        {10, 1ms, true},     // the first bytes
        {20, 50ms, false},   // too soon
        {30, 100ms, false},  // 99 ms after the last report
        {40, 101ms, true},   // an interval later
        {40, 300ms, false},  // nothing moved
        {50, 302ms, true},
        {100, 303ms, true},  // all sent: reported at once
        {100, 900ms, false}, // and only once
    };
    for (const auto& step : steps) {
        EXPECT_EQ(throttle.should_report(step.sent, 100, t0 + step.at), step.reported) << step.sent << " at "
                                                                                       << step.at.count();
    }
    ProgressThrottle empty;
    EXPECT_TRUE(empty.should_report(0, 0, t0)) << "an empty body is all sent at once";
    EXPECT_FALSE(empty.should_report(0, 0, t0 + 1s));
}

TEST(RelayUpload, ReportsProgressUpToTheWholeFile) {
    constexpr std::uint64_t kSize = 8 << 20;
    SparseFile file(kSize);
    SinkServer gateway;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> seen;
    const auto answer = Upload{}.run(gateway.url(), file.path(),
                                     {[&](std::uint64_t sent, std::uint64_t total) { seen.emplace_back(sent, total); }});
    ASSERT_TRUE(answer.ok()) << answer.error();
    EXPECT_EQ(answer->status, 200);
    // The sink counts bytes after the request head, so equality means the body is exactly as long
    // as the file.
    EXPECT_EQ(gateway.received(), kSize);
    ASSERT_FALSE(seen.empty());
    for (std::size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].second, kSize);
        // Repeated values are allowed; progress just must not go backwards.
        if (i > 0) {
            EXPECT_GE(seen[i].first, seen[i - 1].first);
        }
    }
    EXPECT_EQ(seen.back().first, kSize);
}

TEST(RelayUpload, ACancelStopsAStalledUploadAtOnce) {
    SparseFile file(std::uint64_t{2} << 30);
    // The sink stops after 1 MiB of a 2 GiB body, far more than socket buffers hold, so the upload
    // can't finish by itself.
    SinkServer gateway(1 << 20);
    CancelSignal cancel;
    // Atomic because the upload may write it from another thread than the one that checks it at
    // the end.
    std::atomic<std::uint64_t> sent{0};
    auto running = std::async(std::launch::async, [&] {
        return Upload{}.run(gateway.url(), file.path(),
                            {[&](std::uint64_t now, std::uint64_t) { sent = now; }, &cancel});
    });
    const auto deadline = Clock::now() + 10s;
    while (gateway.received() < (1 << 20) && Clock::now() < deadline) std::this_thread::sleep_for(5ms);
    // Equality is exact because the sink caps each body read at what is left of its limit.
    ASSERT_EQ(gateway.received(), std::uint64_t{1} << 20) << "the peer read what it was willing to";
    // The peer now reads nothing: the relay waits on a full socket.
    std::this_thread::sleep_for(300ms);
    // Taken before the cancel so that the measured time includes the call itself.
    const auto cancelled_at = Clock::now();
    cancel.cancel();
    ASSERT_EQ(running.wait_for(5s), std::future_status::ready);
    const auto took = Clock::now() - cancelled_at;
    const auto answer = running.get();
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error(), "upload_cancelled");
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(took).count(), 250);
    // Shows that the upload was under way when it was cancelled, not refused at the start.
    EXPECT_GT(sent.load(), 0u);
}

TEST(RelayUpload, CancelledBeforeItStartsSendsNothing) {
    SparseFile file(1024);
    SinkServer gateway;
    CancelSignal cancel;
    cancel.cancel();
    const auto answer = Upload{}.run(gateway.url(), file.path(), {nullptr, &cancel});
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error(), "upload_cancelled");
    // Gives the sink's thread time to accept a connection, had one been made; checking at once
    // could pass too early.
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(gateway.connected());
}

// The sanitizers keep freed memory aside for a while, which is growth of
// their own, not the relay's.
#if defined(__SANITIZE_ADDRESS__)
TEST(RelayUpload, DISABLED_AMultiGigabyteFileIsSentWithFlatMemory) {}
#else
// Reads one number from a line such as "VmRSS:   1234 kB". The colon keeps a longer field name
// from matching, and stol skips the blanks and stops before the unit. Returns -1 when the field is
// absent.
long status_kib(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
    }
    return -1;
}

TEST(RelayUpload, AMultiGigabyteFileIsSentWithFlatMemory) {
    constexpr std::uint64_t kSize = std::uint64_t{2} << 30;
    SparseFile file(kSize);
    SinkServer gateway;
    // Built before the baseline is taken, so its own set-up doesn't count as growth.
    Upload upload;
    {
        // Writing 5 resets the process's peak resident size to its current one; otherwise a peak
        // from an earlier test would count here. The block closes the stream, so the write is
        // flushed before the measurement.
        std::ofstream clear("/proc/self/clear_refs");
        clear << "5";
    }
    const long before = status_kib("VmRSS");
    const auto answer = upload.run(gateway.url(), file.path(), {});
    // VmHWM is the peak, so memory freed before the upload ended still counts. The sink runs in
    // the same process and is included too, which works because it discards the body.
    const long peak = status_kib("VmHWM");
    ASSERT_TRUE(answer.ok()) << answer.error();
    EXPECT_EQ(answer->size_bytes, kSize);
    EXPECT_EQ(gateway.received(), kSize);
    // The limit is 32 MiB, one sixty-fourth of the file, so holding the whole body in memory would
    // fail.
    EXPECT_LT(peak - before, 32 * 1024) << "KiB above the resident size before the upload";
}
#endif

}  // namespace
}  // namespace vantorel::relay
